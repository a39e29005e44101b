# The CD image reader (src/platform/iso): unit tests on discs built in
# memory, and cases on images made by genisoimage and xorriso with isoinfo
# as the oracle. The reader is a leaf: its tests link it alone.
add_executable(lupor_iso_tests
  ${CMAKE_CURRENT_LIST_DIR}/iso_volume_test.cc
  ${PROJECT_SOURCE_DIR}/src/platform/iso/iso_volume.cc)
target_include_directories(lupor_iso_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(lupor_iso_tests PRIVATE GTest::gtest GTest::gtest_main)
find_program(LUPOR_GENISOIMAGE NAMES genisoimage)
find_program(LUPOR_ISOINFO NAMES isoinfo)
if(LUPOR_GENISOIMAGE AND LUPOR_ISOINFO)
  target_sources(lupor_iso_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/iso_oracle_test.cc)
  target_compile_definitions(lupor_iso_tests PRIVATE
    LUPOR_GENISOIMAGE="${LUPOR_GENISOIMAGE}" LUPOR_ISOINFO="${LUPOR_ISOINFO}")
else()
  message(STATUS "CD image cases skipped: genisoimage or isoinfo not found (tools/install-deps installs them)")
endif()
gtest_discover_tests(lupor_iso_tests TEST_PREFIX "iso." DISCOVERY_TIMEOUT 60)
