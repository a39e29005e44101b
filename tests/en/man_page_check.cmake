cmake_minimum_required(VERSION 3.25)
# Formats the manual page PAGE with GROFF and fails on any warning or error.
execute_process(COMMAND ${GROFF} -ww -z -man -Tutf8 ${PAGE}
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "${PAGE} does not format cleanly (exit ${result}):\n${errors}")
endif()
