# The Debian package: lupor_<version>-1_<arch>.deb holds what install.cmake
# installs, under /usr. `cpack --preset release` (or the whole `cmake
# --workflow --preset release`) writes it into build-release/. It is not
# part of the ordinary build: CPack stages, strips, asks dpkg-shlibdeps and
# compresses anew every time, which ./lupor.sh has no use for.

# The version is the one the programs' banner states.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/run/run_program.cc LUPOR_BANNER_LINE
  REGEX "Lupor Version [0-9]+\\.[0-9]+" LIMIT_COUNT 1)
if(NOT LUPOR_BANNER_LINE MATCHES "Lupor Version ([0-9]+\\.[0-9]+)")
  message(FATAL_ERROR "no \"Lupor Version N.N\" banner in src/run/run_program.cc")
endif()
set(LUPOR_VERSION ${CMAKE_MATCH_1})

set(LUPOR_PACKAGE_MAINTAINER "Lupor maintainers <maintainers@lupor.invalid>" CACHE STRING
  "Maintainer field of the Debian package: Name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lupor)
set(CPACK_PACKAGE_VERSION ${LUPOR_VERSION})
set(CPACK_PACKAGE_CONTACT ${LUPOR_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DOS command-line file finder (German and English editions)")
set(CPACK_PACKAGE_DESCRIPTION
"Lupor finds files by DOS-style words: drive letters, name masks,
attribute, date, time and size criteria, texts or bytes to look for. It
walks the directory trees, lists every match under a live progress line,
can change the attributes and stamps of the files found, write a batch
file for them and report their totals, and ends with an exit code that
tells how many entries it found.

The host's directories are seen as DOS drives through LUPOR_DRIVES.
lupor is the German edition, lupor-en the English edition.")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is computed from the libraries the programs load.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# bzip2's library states no least version of its own; the archive readers
# are built against Debian 12's.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libbz2-1.0 (>= 1.0.8)")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_time.cmake)
# The package's own files (copyright, changelog.Debian.gz) and the
# programs without their .comment section: installed only when cpack
# installs for the package. The changelog's date is the build's
# (SOURCE_DATE_EPOCH when set, so a rebuild gives the same bytes).
set(CPACK_CUSTOM_INSTALL_VARIABLES "LUPOR_DEBIAN_PACKAGE=1")
string(TIMESTAMP LUPOR_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
install(CODE "
  if(LUPOR_DEBIAN_PACKAGE)
    set(LUPOR_PACKAGE_SOURCE_DIR [[${PROJECT_SOURCE_DIR}]])
    set(LUPOR_PACKAGE_VERSION [[${LUPOR_VERSION}]])
    set(LUPOR_PACKAGE_MAINTAINER [[${LUPOR_PACKAGE_MAINTAINER}]])
    set(LUPOR_PACKAGE_DATE [[${LUPOR_PACKAGE_DATE}]])
    set(LUPOR_PACKAGE_GZIP [[${LUPOR_GZIP}]])
    set(LUPOR_PACKAGE_OBJCOPY [[${CMAKE_OBJCOPY}]])
    include([[${CMAKE_CURRENT_LIST_DIR}/debian/package_files.cmake]])
  endif()")
include(CPack)

find_program(LUPOR_DPKG_DEB dpkg-deb)
if(LUPOR_TESTS AND LUPOR_DPKG_DEB AND TARGET lupor AND TARGET lupor-en)
  # Builds the package from this build, has lintian check it, unpacks it
  # into a scratch root and runs the programs found there.
  find_program(LUPOR_MAN man)
  find_program(LUPOR_GROFF groff)
  find_program(LUPOR_LINTIAN lintian)
  add_test(NAME debian_package
    COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND}
      -DCONFIG=${CMAKE_BINARY_DIR}/CPackConfig.cmake
      -DWORK=${CMAKE_BINARY_DIR}/package-check -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DMAN=${LUPOR_MAN} -DGROFF=${LUPOR_GROFF} -DLINTIAN=${LUPOR_LINTIAN}
      -P ${PROJECT_SOURCE_DIR}/tests/en/package_check.cmake)
  set_tests_properties(debian_package PROPERTIES RESOURCE_LOCK build_installation)
endif()
