# Read by cpack while it writes a package. Without dpkg-shlibdeps, CPack
# would write the Debian package with no dependencies at all and report
# success; refuse instead.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(LUPOR_SHLIBDEPS dpkg-shlibdeps)
  if(NOT LUPOR_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps (Debian package dpkg-dev) is needed to compute the "
      "package's dependencies; tools/install-deps installs it")
  endif()
endif()
