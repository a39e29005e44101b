cmake_minimum_required(VERSION 3.25)
# Installs the build BUILD_DIR into PREFIX, checks that both programs and
# both manual pages are there, and runs the installed programs without
# words, with --help and with empty input: each shows the usage screen of
# its edition as built (LUPOR_DE, LUPOR_EN), without the pause (the output
# is a file), and ends with exit status 0.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${errors}")
endif()

foreach(file bin/lupor bin/lupor-en share/man/man1/lupor.1.gz share/man/man1/lupor-en.1.gz)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${PREFIX}/${file}")
  endif()
endforeach()

# Runs `program` with the words that follow it and empty standard input;
# its output goes to the file `output` (a variable would not hold its bytes
# exactly). Fails unless it ends with exit status 0.
function(run_program program output)
  file(WRITE ${PREFIX}/empty-input "")
  execute_process(COMMAND ${program} ${ARGN}
    INPUT_FILE ${PREFIX}/empty-input OUTPUT_FILE ${output}
    RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${program} ${ARGN} ended with ${status}: ${errors}")
  endif()
endfunction()

# The installed program `name` started with the words given shows the
# usage screen of the edition built as `built` (whose text the edition
# tests hold): as plain text into a file, without the pause.
function(check_usage name built)
  run_program(${PREFIX}/bin/${name} ${PREFIX}/${name}.output ${ARGN})
  run_program(${built} ${PREFIX}/${name}.expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
    ${PREFIX}/${name}.output ${PREFIX}/${name}.expected RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${name} ${ARGN} did not show the usage screen ${built} shows; compare "
      "${PREFIX}/${name}.output with ${PREFIX}/${name}.expected")
  endif()
endfunction()
check_usage(lupor-en ${LUPOR_EN})
check_usage(lupor-en ${LUPOR_EN} --help)
check_usage(lupor ${LUPOR_DE})

# The installed English program searches a host directory as drive C: and
# reads and writes dates month first.
file(MAKE_DIRECTORY ${PREFIX}/tree)
file(WRITE ${PREFIX}/tree/readme.txt "hello\r\n")
file(WRITE ${PREFIX}/tree/other.txt "hello\r\n")
execute_process(COMMAND touch -d "1994-03-05 09:05:00" ${PREFIX}/tree/readme.txt)
execute_process(COMMAND touch -d "1994-05-03 09:05:00" ${PREFIX}/tree/other.txt)
execute_process(COMMAND ${CMAKE_COMMAND} -E env LUPOR_DRIVES=C=${PREFIX}/tree
    ${PREFIX}/bin/lupor-en C: *.TXT -A3/4/1994 -B3/6/1994
  OUTPUT_FILE ${PREFIX}/search.output RESULT_VARIABLE status)
file(READ ${PREFIX}/search.output text)
string(FIND "${text}" "  C:\\README.TXT [A] 7 Byte - 3/5/1994 - 9:05:00" line)
string(FIND "${text}" "OTHER.TXT" other)
string(FIND "${text}" "1 File found." report)
if(NOT status STREQUAL "1" OR line EQUAL -1 OR NOT other EQUAL -1 OR report EQUAL -1)
  message(FATAL_ERROR "lupor-en on ${PREFIX}/tree ended with ${status}; see ${PREFIX}/search.output")
endif()
