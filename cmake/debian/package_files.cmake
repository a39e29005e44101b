# Run by the installation that cpack makes for the Debian package (never by
# an ordinary install): adds the files Debian asks of every binary package,
# /usr/share/doc/lupor/copyright and changelog.Debian.gz, the package's
# lintian overrides (what lintian asks of uploads to Debian), and takes the
# .comment section (the compilers' names) out of the programs, as Debian's
# own packaging does. Set before it: LUPOR_PACKAGE_SOURCE_DIR,
# LUPOR_PACKAGE_VERSION, LUPOR_PACKAGE_MAINTAINER, LUPOR_PACKAGE_DATE,
# LUPOR_PACKAGE_GZIP, LUPOR_PACKAGE_OBJCOPY.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(doc "${root}/share/doc/lupor")
file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${LUPOR_PACKAGE_SOURCE_DIR}/cmake/debian/copyright" "${doc}/copyright")
file(WRITE "${doc}/changelog.Debian"
"lupor (${LUPOR_PACKAGE_VERSION}-1) unstable; urgency=medium

  * Lupor ${LUPOR_PACKAGE_VERSION}, packaged from its own build.

 -- ${LUPOR_PACKAGE_MAINTAINER}  ${LUPOR_PACKAGE_DATE}
")
execute_process(COMMAND "${LUPOR_PACKAGE_GZIP}" -9nf "${doc}/changelog.Debian" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${doc}/changelog.Debian")
endif()
set(overrides "${root}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(COPY_FILE "${LUPOR_PACKAGE_SOURCE_DIR}/cmake/debian/lintian-overrides" "${overrides}/lupor")
file(CHMOD "${doc}/copyright" "${doc}/changelog.Debian.gz" "${overrides}/lupor"
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
foreach(exe lupor lupor-en)
  execute_process(COMMAND "${LUPOR_PACKAGE_OBJCOPY}" --remove-section=.comment "${root}/bin/${exe}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objcopy could not take .comment out of ${root}/bin/${exe}")
  endif()
endforeach()
