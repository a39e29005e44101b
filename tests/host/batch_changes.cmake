# End-to-end tests of the host executable: the batch file on disk, and
# stamps and attributes checked with the host's own calls.
if(TARGET lupor)
  add_executable(lupor_host_batch_changes_test
    ${CMAKE_CURRENT_LIST_DIR}/batch_changes_e2e_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/host_fixture.cc
    ${PROJECT_SOURCE_DIR}/src/platform/posix/code_page.cc)
  target_include_directories(lupor_host_batch_changes_test PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(lupor_host_batch_changes_test PRIVATE LUPOR_EXE="$<TARGET_FILE:lupor>")
  target_link_libraries(lupor_host_batch_changes_test PRIVATE GTest::gtest GTest::gtest_main)
  add_dependencies(lupor_host_batch_changes_test lupor)
  gtest_discover_tests(lupor_host_batch_changes_test TEST_PREFIX "host." DISCOVERY_TIMEOUT 60)
endif()
