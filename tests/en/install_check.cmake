cmake_minimum_required(VERSION 3.25)
# Installs the build BUILD_DIR into PREFIX, checks that both programs and
# both manual pages are there, and runs the installed programs without
# words, with --help and with empty input: each shows its edition's usage
# screen without the pause (the output is a file) and ends with exit
# status 0.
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

# The banner and the English usage screen, as plain text into a file:
# every line ends with a line feed alone, and the row that asks for Enter
# is left out, as nothing waits for it.
set(q "\"")
string(CONCAT usage_en
  "\n"
  "Lupor Version 4.1\n"
  "\n"
  "Usage:     LUPOR {Parameters} [L:][Path][Mask] {Parameters} [L:][Path][Mask]\n"
  "possible Parameters :\n"
  "\n"
  "-rRhHsSvVdDaAnN  - only Files with/WITHOUT Attributes\n"
  "-[B|A]mo/da/year - only Files with specified Date stamp\n"
  "-[B|A]ho:mi:se   - only Files with specified Time stamp\n"
  "           [B|A] - before/after the Day/this Day or Time\n"
  "-gL|=|GSize      - only Files with specified Size\n"
  "\n"
  "/[N][A][S][D][T] - show Name/Attributes/Size/Date/Time\n"
  "/                - show no Information\n"
  "/PAUSE           - pause after each Page\n"
  "/1               - show only first File\n"
  "/THIS            - search only in actual Directory\n"
  "/ADR             - search in all Drives\n"
  "/FIRSTSUB        - show Contents of Directory first\n"
  "/SIZE            - calculate sum of Sizes of the found Files\n"
  "/USES[FD|HD]     - calculate used physical Space of Files\n"
  "/DISKxxx         - calculate Number of Diskettes for the Files\n"
  "             xxx - may be: 360,720,800,120,144,172\n"
  "/DUP             - search for Files with identical Name\n"
  "+rRhHsSvVdDaAnN  - set/CLEAR Attributes for found Files\n"
  "+mo/da/ye        - set Date stamp for found Files\n"
  "+ho:mi:se        - set Time stamp for found Files\n"
  "for mo/da/year   : also TODAY|YESTERDAY|WEEK|MONTH|YEAR\n"
  "for ho:mi:se     : also HOUR\n"
  "\n"
  "=file.bat:'B'A'  - create Batchfile with Text before (B) & after (A) Filenames\n"
  "==file.bat:'B'A' - append Batchfile with Text before (B) & after (A) Filenames\n"
  "\n"
  "${q}Text${q}           - search for Text in Files\n"
  "$HexNumber       - search for Bytes in Files\n")

# Runs the installed program `name` with the words that follow it and
# empty standard input; its output goes to PREFIX/name.output (a variable
# would not hold its bytes exactly). Fails unless it ends with exit status 0.
function(run_installed name)
  file(WRITE ${PREFIX}/empty-input "")
  execute_process(COMMAND ${PREFIX}/bin/${name} ${ARGN}
    INPUT_FILE ${PREFIX}/empty-input OUTPUT_FILE ${PREFIX}/${name}.output
    RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${name} ${ARGN} ended with ${status}: ${errors}")
  endif()
endfunction()

file(WRITE ${PREFIX}/lupor-en.expected "${usage_en}")
# The English usage screen from the installed program started with the
# words given.
function(check_usage_en)
  run_installed(lupor-en ${ARGN})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
    ${PREFIX}/lupor-en.output ${PREFIX}/lupor-en.expected RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "lupor-en ${ARGN} did not show the English usage screen; compare "
      "${PREFIX}/lupor-en.output with ${PREFIX}/lupor-en.expected")
  endif()
endfunction()
check_usage_en()
check_usage_en(--help)

# The German program is the other edition: its screen has its own first
# lines (the umlaut arrives in UTF-8).
run_installed(lupor)
file(READ ${PREFIX}/lupor.output text)
string(FIND "${text}" "Lupor Version 4.1" banner)
string(FIND "${text}" "Aufruf mit LUPOR {Parameter} [L:][Pfad][Maske]" usage)
string(FIND "${text}" "mögliche Parameter :" umlaut)
if(banner EQUAL -1 OR usage EQUAL -1 OR umlaut EQUAL -1)
  message(FATAL_ERROR "lupor did not show the German usage screen; see ${PREFIX}/lupor.output")
endif()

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
