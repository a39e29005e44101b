# Installation: the two host programs, lupor (German edition) and lupor-en
# (English edition), go to bin/ (see posix.cmake); a manual page for each
# goes to share/man/man1/.
include(GNUInstallDirs)
install(FILES ${PROJECT_SOURCE_DIR}/man/lupor.1 ${PROJECT_SOURCE_DIR}/man/lupor-en.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(LUPOR_TESTS AND TARGET lupor AND TARGET lupor-en)
  # Installs the finished build into a prefix of its own and runs the
  # installed programs there.
  add_test(NAME install_into_prefix
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
      -DPREFIX=${CMAKE_BINARY_DIR}/install-check -P ${PROJECT_SOURCE_DIR}/tests/en/install_check.cmake)
endif()

# The manual pages render without a warning.
find_program(LUPOR_GROFF groff)
if(LUPOR_TESTS AND LUPOR_GROFF)
  foreach(page lupor lupor-en)
    add_test(NAME man_page_${page}
      COMMAND ${CMAKE_COMMAND} -DGROFF=${LUPOR_GROFF} -DPAGE=${PROJECT_SOURCE_DIR}/man/${page}.1
        -P ${PROJECT_SOURCE_DIR}/tests/en/man_page_check.cmake)
  endforeach()
endif()
