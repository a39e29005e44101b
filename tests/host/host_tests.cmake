# Tests of the host platform: unit tests of its pieces (linked with the
# platform's objects and the core, never the fake machine) and end-to-end
# runs of the real executables on temporary trees.
if(TARGET lupor_posix)
  set(LUPOR_HOST_DIR ${CMAKE_CURRENT_LIST_DIR})

  add_executable(lupor_host_unit_tests
    ${LUPOR_HOST_DIR}/short_names_test.cc
    ${LUPOR_HOST_DIR}/attributes_test.cc
    ${LUPOR_HOST_DIR}/text_test.cc
    ${LUPOR_HOST_DIR}/services_test.cc
    ${LUPOR_HOST_DIR}/console_test.cc
    ${LUPOR_HOST_DIR}/fat_volume_test.cc
    ${LUPOR_HOST_DIR}/partitions_test.cc
    ${LUPOR_HOST_DIR}/read_ahead_engine_test.cc
    ${LUPOR_HOST_DIR}/worker_search_test.cc
    ${LUPOR_HOST_DIR}/zip_archive_test.cc
    ${LUPOR_HOST_DIR}/lib_archive_test.cc
    ${LUPOR_HOST_DIR}/host_fixture.cc
    $<TARGET_OBJECTS:lupor_posix>)
  target_include_directories(lupor_host_unit_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(lupor_host_unit_tests PRIVATE lupor_archive lupor_core lupor_lang_de lupor_readahead GTest::gtest
                        GTest::gtest_main)
  # The engine's thread starts pass through the tests' wrapper, which can
  # fail them as the process's limits do.
  target_link_options(lupor_host_unit_tests PRIVATE -Wl,--wrap=pthread_create)
  gtest_discover_tests(lupor_host_unit_tests TEST_PREFIX "posix." DISCOVERY_TIMEOUT 60)

  add_executable(lupor_host_e2e_tests
    ${LUPOR_HOST_DIR}/host_e2e_test.cc
    ${LUPOR_HOST_DIR}/pager_e2e_test.cc
    ${LUPOR_HOST_DIR}/golden_tree_test.cc
    ${LUPOR_HOST_DIR}/read_ahead_e2e_test.cc
    ${LUPOR_HOST_DIR}/read_ahead_stop_e2e_test.cc
    ${LUPOR_HOST_DIR}/read_ahead_limits_e2e_test.cc
    ${LUPOR_HOST_DIR}/screen_e2e_test.cc
    ${LUPOR_HOST_DIR}/safety_e2e_test.cc
    ${LUPOR_HOST_DIR}/host_fixture.cc
    ${LUPOR_HOST_DIR}/terminal_run.cc
    ${PROJECT_SOURCE_DIR}/tests/screen_model.cc
    ${PROJECT_SOURCE_DIR}/src/platform/posix/code_page.cc)
  target_include_directories(lupor_host_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(lupor_host_e2e_tests PRIVATE
    LUPOR_EXE="$<TARGET_FILE:lupor>" LUPOR_EN_EXE="$<TARGET_FILE:lupor-en>"
    LUPOR_GOLDEN_DIR="${LUPOR_HOST_DIR}/golden" LUPOR_GOLDEN_ACTUAL_DIR="${CMAKE_CURRENT_BINARY_DIR}/golden-actual")
  target_link_libraries(lupor_host_e2e_tests PRIVATE lupor_lang_de GTest::gtest GTest::gtest_main util)
  add_dependencies(lupor_host_e2e_tests lupor lupor-en)
  gtest_discover_tests(lupor_host_e2e_tests TEST_PREFIX "posix." DISCOVERY_TIMEOUT 60)
endif()

# Image drives: FAT images made with mtools and dosfstools, given to the host
# build as drives, with mtools as the oracle (tests/host/image_drive_cases.py).
if(TARGET lupor)
  find_program(LUPOR_IMAGE_PYTHON NAMES python3)
  find_program(LUPOR_IMAGE_MFORMAT NAMES mformat)
  find_program(LUPOR_IMAGE_MKFS NAMES mkfs.fat PATHS /usr/sbin /sbin)
  find_program(LUPOR_IMAGE_SFDISK NAMES sfdisk PATHS /usr/sbin /sbin)
  if(LUPOR_IMAGE_PYTHON AND LUPOR_IMAGE_MFORMAT AND LUPOR_IMAGE_MKFS AND LUPOR_IMAGE_SFDISK)
    set(LUPOR_IMAGE_CASES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/image_drive_cases.py)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUPOR_IMAGE_CASES_SCRIPT})
    execute_process(COMMAND ${LUPOR_IMAGE_PYTHON} ${LUPOR_IMAGE_CASES_SCRIPT} --list
      OUTPUT_VARIABLE LUPOR_IMAGE_CASES OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" LUPOR_IMAGE_CASES "${LUPOR_IMAGE_CASES}")
    foreach(case ${LUPOR_IMAGE_CASES})
      add_test(NAME posix.image.${case}
        COMMAND ${LUPOR_IMAGE_PYTHON} ${LUPOR_IMAGE_CASES_SCRIPT} --host $<TARGET_FILE:lupor> ${case})
      set_tests_properties(posix.image.${case} PROPERTIES TIMEOUT 300)
    endforeach()
    # Partitioned disks (MBR with logical drives, GPT), laid out by sfdisk:
    # tests/host/partition_cases.py, which uses the helpers of the first.
    set(LUPOR_PARTITION_CASES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/partition_cases.py)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUPOR_PARTITION_CASES_SCRIPT})
    execute_process(COMMAND ${LUPOR_IMAGE_PYTHON} ${LUPOR_PARTITION_CASES_SCRIPT} --list
      OUTPUT_VARIABLE LUPOR_PARTITION_CASES OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" LUPOR_PARTITION_CASES "${LUPOR_PARTITION_CASES}")
    foreach(case ${LUPOR_PARTITION_CASES})
      add_test(NAME posix.partitions.${case}
        COMMAND ${LUPOR_IMAGE_PYTHON} ${LUPOR_PARTITION_CASES_SCRIPT} --host $<TARGET_FILE:lupor> ${case})
      set_tests_properties(posix.partitions.${case} PROPERTIES TIMEOUT 300)
    endforeach()
  else()
    message(STATUS "Image drive cases skipped: python3, mtools, mkfs.fat or sfdisk not found (tools/install-deps installs them)")
  endif()
  # CD drives: ISO 9660 images made by genisoimage, with isoinfo as the
  # oracle (tests/host/cd_drive_cases.py, using the helpers of the FAT cases).
  find_program(LUPOR_CD_GENISOIMAGE NAMES genisoimage)
  find_program(LUPOR_CD_ISOINFO NAMES isoinfo)
  if(LUPOR_IMAGE_PYTHON AND LUPOR_IMAGE_MFORMAT AND LUPOR_CD_GENISOIMAGE AND LUPOR_CD_ISOINFO)
    set(LUPOR_CD_CASES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/cd_drive_cases.py)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUPOR_CD_CASES_SCRIPT})
    execute_process(COMMAND ${LUPOR_IMAGE_PYTHON} ${LUPOR_CD_CASES_SCRIPT} --list
      OUTPUT_VARIABLE LUPOR_CD_CASES OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" LUPOR_CD_CASES "${LUPOR_CD_CASES}")
    foreach(case ${LUPOR_CD_CASES})
      add_test(NAME posix.cd.${case}
        COMMAND ${LUPOR_IMAGE_PYTHON} ${LUPOR_CD_CASES_SCRIPT} --host $<TARGET_FILE:lupor> ${case})
      set_tests_properties(posix.cd.${case} PROPERTIES TIMEOUT 300)
    endforeach()
  else()
    message(STATUS "CD drive cases skipped: python3, mtools, genisoimage or isoinfo not found (tools/install-deps installs them)")
  endif()
endif()

# Containers entered with /INSIDE: archives made by zip, Python's zipfile,
# 7z and gcab in a host tree, with those tools, zipinfo, unzip and bsdtar
# as the oracle (tests/host/container_cases.py).
if(TARGET lupor-en)
  find_program(LUPOR_CONTAINER_PYTHON NAMES python3)
  find_program(LUPOR_CONTAINER_ZIP NAMES zip)
  find_program(LUPOR_CONTAINER_ZIPINFO NAMES zipinfo)
  find_program(LUPOR_CONTAINER_BSDTAR NAMES bsdtar)
  if(LUPOR_CONTAINER_PYTHON AND LUPOR_CONTAINER_ZIP AND LUPOR_CONTAINER_ZIPINFO AND LUPOR_CONTAINER_BSDTAR)
    set(LUPOR_CONTAINER_CASES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/container_cases.py)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUPOR_CONTAINER_CASES_SCRIPT})
    execute_process(COMMAND ${LUPOR_CONTAINER_PYTHON} ${LUPOR_CONTAINER_CASES_SCRIPT} --list
      OUTPUT_VARIABLE LUPOR_CONTAINER_CASES OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" LUPOR_CONTAINER_CASES "${LUPOR_CONTAINER_CASES}")
    foreach(case ${LUPOR_CONTAINER_CASES})
      add_test(NAME posix.inside.${case}
        COMMAND ${LUPOR_CONTAINER_PYTHON} ${LUPOR_CONTAINER_CASES_SCRIPT} --host $<TARGET_FILE:lupor-en> ${case})
      set_tests_properties(posix.inside.${case} PROPERTIES TIMEOUT 300)
    endforeach()
  else()
    message(STATUS "Container cases skipped: python3, zip, zipinfo or bsdtar not found (tools/install-deps installs them)")
  endif()
endif()
