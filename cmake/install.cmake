# Installation: the two host programs, lupor (German edition) and lupor-en
# (English edition), go to bin/ (see posix.cmake); a manual page for each
# goes to share/man/man1/, compressed as Debian keeps them (gzip -9, no
# name or time stamp in the header, so the same page gives the same bytes).
include(GNUInstallDirs)
find_program(LUPOR_GZIP gzip REQUIRED)
set(LUPOR_MAN_PAGES)
foreach(page lupor lupor-en)
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1
    COMMAND ${LUPOR_GZIP} -9nf ${CMAKE_BINARY_DIR}/man/${page}.1
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1
    COMMENT "Compressing the manual page ${page}.1" VERBATIM)
  list(APPEND LUPOR_MAN_PAGES ${compressed})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${LUPOR_MAN_PAGES})
install(FILES ${LUPOR_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(LUPOR_TESTS AND TARGET lupor AND TARGET lupor-en)
  # Installs the finished build into a prefix of its own and runs the
  # installed programs there.
  add_test(NAME install_into_prefix
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
      -DPREFIX=${CMAKE_BINARY_DIR}/install-check -DLUPOR_DE=$<TARGET_FILE:lupor> -DLUPOR_EN=$<TARGET_FILE:lupor-en>
      -P ${PROJECT_SOURCE_DIR}/tests/en/install_check.cmake)
  # cmake --install writes the build's install_manifest.txt, as the
  # package's own installation does: the two never run at once.
  set_tests_properties(install_into_prefix PROPERTIES RESOURCE_LOCK build_installation)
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

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
