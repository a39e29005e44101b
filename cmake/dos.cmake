# The DOS build: LUPOR.EXE for real-mode MS-DOS on a 386 or later, one per
# edition (build/dos/de/LUPOR.EXE, build/dos/en/LUPOR.EXE).
#
# clang's 16-bit code generation compiles the core and src/platform/dos;
# ld.lld links them by tools/dos/lupor.ld into the small model (one code
# segment, one data segment holding data, heap and stack), and
# tools/dos/mzwrap.py puts the MZ header in front. Without clang, ld.lld or
# python3 the DOS build is skipped and the host build goes on.
find_program(LUPOR_DOS_CLANGXX NAMES clang++-14 clang++)
find_program(LUPOR_DOS_LLD NAMES ld.lld-14 ld.lld)
find_program(LUPOR_DOS_PYTHON NAMES python3)
if(NOT LUPOR_DOS_CLANGXX OR NOT LUPOR_DOS_LLD OR NOT LUPOR_DOS_PYTHON)
  message(STATUS "DOS build skipped: clang++, ld.lld or python3 not found")
  return()
endif()

set(LUPOR_DOS_DIR ${CMAKE_BINARY_DIR}/dos)
set(LUPOR_DOS_FLAGS --target=i386-unknown-none-code16 -march=i386 -ffreestanding
  -fno-exceptions -fno-rtti -nostdlib -std=c++17 -Os -fno-pic
  -fno-asynchronous-unwind-tables -ffunction-sections -fdata-sections
  -Wall -Wextra -Wno-missing-field-initializers -DLUPOR_MACHINE_DOS -I${PROJECT_SOURCE_DIR}/src)

file(GLOB LUPOR_DOS_PLATFORM_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/dos/*.cc
  ${PROJECT_SOURCE_DIR}/src/platform/dos/*.S)
# The entry code carries the edition's message for a processor below the 386.
list(REMOVE_ITEM LUPOR_DOS_PLATFORM_SOURCES ${PROJECT_SOURCE_DIR}/src/platform/dos/startup.S)
set(LUPOR_DOS_COMMON_SOURCES ${LUPOR_CORE_SOURCES} ${LUPOR_PLATFORM_SHARED_SOURCES} ${LUPOR_DOS_PLATFORM_SOURCES})

# Compiles one source into the DOS object directory and appends the object
# to the list named by `out`.
function(lupor_dos_compile source subdir extra out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
  string(REPLACE "/" "_" stem ${rel})
  set(object ${LUPOR_DOS_DIR}/${subdir}/${stem}.o)
  set(flags ${LUPOR_DOS_FLAGS} ${extra})
  # The compiler's own helpers must not be turned back into calls of
  # themselves.
  if(source MATCHES "/runtime\\.cc$")
    list(APPEND flags -fno-builtin)
  endif()
  add_custom_command(OUTPUT ${object}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LUPOR_DOS_DIR}/${subdir}
    COMMAND ${LUPOR_DOS_CLANGXX} ${flags} -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "DOS compile of ${rel}"
    VERBATIM)
  set(${out} ${${out}} ${object} PARENT_SCOPE)
endfunction()

set(LUPOR_DOS_COMMON_OBJECTS)
foreach(source ${LUPOR_DOS_COMMON_SOURCES})
  lupor_dos_compile(${source} obj "" LUPOR_DOS_COMMON_OBJECTS)
endforeach()

set(LUPOR_DOS_EXECUTABLES)
foreach(lang de en)
  string(TOUPPER ${lang} LANG)
  set(LUPOR_DOS_EDITION_OBJECTS)
  lupor_dos_compile(${PROJECT_SOURCE_DIR}/src/lang/edition_${lang}.cc ${lang} "" LUPOR_DOS_EDITION_OBJECTS)
  lupor_dos_compile(${PROJECT_SOURCE_DIR}/src/platform/dos/startup.S ${lang} "-DLUPOR_EDITION_${LANG}"
    LUPOR_DOS_EDITION_OBJECTS)
  list(GET LUPOR_DOS_EDITION_OBJECTS 1 startup)
  list(GET LUPOR_DOS_EDITION_OBJECTS 0 edition)
  set(elf ${LUPOR_DOS_DIR}/${lang}/lupor.elf)
  set(exe ${LUPOR_DOS_DIR}/${lang}/LUPOR.EXE)
  add_custom_command(OUTPUT ${exe}
    COMMAND ${LUPOR_DOS_LLD} -m elf_i386 --no-check-sections --gc-sections -static -nostdlib
            -T ${PROJECT_SOURCE_DIR}/tools/dos/lupor.ld -Map=${LUPOR_DOS_DIR}/${lang}/lupor.map
            -o ${elf} ${startup} ${LUPOR_DOS_COMMON_OBJECTS} ${edition}
    COMMAND ${LUPOR_DOS_PYTHON} ${PROJECT_SOURCE_DIR}/tools/dos/mzwrap.py ${elf} ${exe}
    DEPENDS ${startup} ${LUPOR_DOS_COMMON_OBJECTS} ${edition}
            ${PROJECT_SOURCE_DIR}/tools/dos/lupor.ld ${PROJECT_SOURCE_DIR}/tools/dos/mzwrap.py
    COMMENT "Linking the DOS program, ${lang} edition"
    VERBATIM)
  list(APPEND LUPOR_DOS_EXECUTABLES ${exe})
endforeach()
add_custom_target(lupor_dos ALL DEPENDS ${LUPOR_DOS_EXECUTABLES})

# Whole-program cases in DOSBox (tests/dos/dosbox_cases.py), one test each.
# They run headless and each DOSBox run is bounded in time by the script.
if(LUPOR_TESTS)
  find_program(LUPOR_DOSBOX NAMES dosbox)
  find_program(LUPOR_MFORMAT NAMES mformat)
  if(NOT LUPOR_DOSBOX OR NOT LUPOR_MFORMAT)
    message(STATUS "DOSBox cases skipped: dosbox or mtools not found (tools/install-deps installs them)")
    return()
  endif()
  set(LUPOR_DOS_CASES_SCRIPT ${PROJECT_SOURCE_DIR}/tests/dos/dosbox_cases.py)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUPOR_DOS_CASES_SCRIPT})
  execute_process(COMMAND ${LUPOR_DOS_PYTHON} ${LUPOR_DOS_CASES_SCRIPT} --list
    OUTPUT_VARIABLE LUPOR_DOS_CASES OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE listed)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "tests/dos/dosbox_cases.py --list failed")
  endif()
  string(REPLACE "\n" ";" LUPOR_DOS_CASES "${LUPOR_DOS_CASES}")
  set(host_option)
  if(TARGET lupor)
    set(host_option --host $<TARGET_FILE:lupor>)
  endif()
  enable_testing()
  foreach(case ${LUPOR_DOS_CASES})
    add_test(NAME dos.${case}
      COMMAND ${LUPOR_DOS_PYTHON} ${LUPOR_DOS_CASES_SCRIPT}
              --exe-de ${LUPOR_DOS_DIR}/de/LUPOR.EXE --exe-en ${LUPOR_DOS_DIR}/en/LUPOR.EXE
              ${host_option} ${case})
    set_tests_properties(dos.${case} PROPERTIES TIMEOUT 180)
  endforeach()
endif()
