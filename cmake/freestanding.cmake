# Every core source must also compile for real-mode DOS with no C++ library
# at all. The check runs as a test so that CI fails when something hosted
# creeps into the core.
find_program(LUPOR_CLANGXX NAMES clang++-14 clang++)
if(LUPOR_CLANGXX)
  file(GLOB LUPOR_FREESTANDING_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/run/*.cc
    ${PROJECT_SOURCE_DIR}/src/settings/*.cc
    ${PROJECT_SOURCE_DIR}/src/criteria/*.cc
    ${PROJECT_SOURCE_DIR}/src/search/*.cc
    ${PROJECT_SOURCE_DIR}/src/console/*.cc
    ${PROJECT_SOURCE_DIR}/src/lang/*.cc
    ${PROJECT_SOURCE_DIR}/src/platform/*.cc
    ${PROJECT_SOURCE_DIR}/src/platform/fat/*.cc
    ${PROJECT_SOURCE_DIR}/src/platform/iso/*.cc)
  set(LUPOR_FREESTANDING_STAMPS)
  foreach(source ${LUPOR_FREESTANDING_SOURCES})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
    string(REPLACE "/" "_" stem ${rel})
    set(stamp ${CMAKE_BINARY_DIR}/freestanding/${stem}.o)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/freestanding
      COMMAND ${LUPOR_CLANGXX} --target=i386-unknown-none-code16 -ffreestanding
              -fno-exceptions -fno-rtti -nostdlib -std=c++17 -Os -Wall -Werror
              -DLUPOR_MACHINE_DOS -I${PROJECT_SOURCE_DIR}/src -MD -MF ${stamp}.d
              -c ${source} -o ${stamp}
      DEPENDS ${source}
      DEPFILE ${stamp}.d
      COMMENT "Freestanding 16-bit compile of ${rel}"
      VERBATIM)
    list(APPEND LUPOR_FREESTANDING_STAMPS ${stamp})
  endforeach()
  add_custom_target(freestanding_check ALL DEPENDS ${LUPOR_FREESTANDING_STAMPS})
else()
  message(WARNING "clang++ not found: the freestanding check of the core is skipped")
endif()
