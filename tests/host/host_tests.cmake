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
    ${LUPOR_HOST_DIR}/host_fixture.cc
    $<TARGET_OBJECTS:lupor_posix>)
  target_include_directories(lupor_host_unit_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(lupor_host_unit_tests PRIVATE lupor_core lupor_lang_de GTest::gtest GTest::gtest_main)
  gtest_discover_tests(lupor_host_unit_tests TEST_PREFIX "posix." DISCOVERY_TIMEOUT 60)

  add_executable(lupor_host_e2e_tests
    ${LUPOR_HOST_DIR}/host_e2e_test.cc
    ${LUPOR_HOST_DIR}/pager_e2e_test.cc
    ${LUPOR_HOST_DIR}/golden_tree_test.cc
    ${LUPOR_HOST_DIR}/screen_e2e_test.cc
    ${LUPOR_HOST_DIR}/safety_e2e_test.cc
    ${LUPOR_HOST_DIR}/host_fixture.cc
    ${LUPOR_HOST_DIR}/terminal_run.cc
    ${PROJECT_SOURCE_DIR}/tests/screen_model.cc
    ${PROJECT_SOURCE_DIR}/src/platform/posix/code_page.cc)
  target_include_directories(lupor_host_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(lupor_host_e2e_tests PRIVATE
    LUPOR_EXE="$<TARGET_FILE:lupor>" LUPOR_EN_EXE="$<TARGET_FILE:lupor-en>")
  target_link_libraries(lupor_host_e2e_tests PRIVATE GTest::gtest GTest::gtest_main util)
  add_dependencies(lupor_host_e2e_tests lupor lupor-en)
  gtest_discover_tests(lupor_host_e2e_tests TEST_PREFIX "posix." DISCOVERY_TIMEOUT 60)
endif()
