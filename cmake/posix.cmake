# The host build: the core over the POSIX platform, one executable per
# edition: lupor (German) and lupor-en (English). The platform's objects
# (everything but main.cc) are also linked into the host tests.
file(GLOB LUPOR_POSIX_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/posix/*.cc
  ${PROJECT_SOURCE_DIR}/src/platform/fat/*.cc ${PROJECT_SOURCE_DIR}/src/platform/iso/*.cc)
set(LUPOR_POSIX_MAIN ${PROJECT_SOURCE_DIR}/src/platform/posix/main.cc)
list(REMOVE_ITEM LUPOR_POSIX_SOURCES ${LUPOR_POSIX_MAIN})
# The read-ahead engine is a library of its own: it needs nothing of the
# rest but the host's listing and extended attribute helpers (hostfs/) and
# the core's search of contents (search/block_search.cc, pure),
# and its tests (also under ThreadSanitizer) link it alone.
file(GLOB LUPOR_READAHEAD_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/posix/engine/*.cc)
file(GLOB LUPOR_HOSTFS_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/posix/hostfs/*.cc)
if(LUPOR_POSIX_SOURCES)
  find_package(Threads REQUIRED)
  add_library(lupor_hostfs STATIC ${LUPOR_HOSTFS_SOURCES})
  target_include_directories(lupor_hostfs PUBLIC ${PROJECT_SOURCE_DIR}/src)
  add_library(lupor_readahead STATIC ${LUPOR_READAHEAD_SOURCES})
  target_include_directories(lupor_readahead PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(lupor_readahead PUBLIC lupor_hostfs Threads::Threads lupor_core)
  add_library(lupor_posix OBJECT ${LUPOR_POSIX_SOURCES})
  target_include_directories(lupor_posix PUBLIC ${PROJECT_SOURCE_DIR}/src)
  foreach(lang de en)
    if(lang STREQUAL "de")
      set(exe lupor)
    else()
      set(exe lupor-en)
    endif()
    add_executable(${exe} ${LUPOR_POSIX_MAIN} $<TARGET_OBJECTS:lupor_posix>)
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${exe} PRIVATE lupor_core lupor_lang_${lang} lupor_readahead)
    # The C++ runtime is linked in: a start then maps and relocates the C
    # library and the decoders the archive readers take, not libstdc++,
    # libm and libgcc_s too (a listing of a small CD image: 1.31 -> 0.81 ms
    # of processor time, 173 -> 121 page faults). The decoders stay shared,
    # so that their security updates reach the programs. Sanitized builds
    # keep the shared runtime their sanitizer expects.
    if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
      target_link_options(${exe} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
    install(TARGETS ${exe} RUNTIME DESTINATION bin)
  endforeach()
endif()

# Containers read as directories (ZIP; 7z, LZH and CAB through libarchive):
# a leaf library of its own, linked into the executables for the containers
# a walk enters. It uses the host's 8.3 names, code page and stamps, which
# whoever links it links.
file(GLOB LUPOR_ARCHIVE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/archive/*.cc)
if(LUPOR_ARCHIVE_SOURCES)
  find_package(ZLIB REQUIRED)
  find_package(LibArchive REQUIRED)
  add_library(lupor_archive STATIC ${LUPOR_ARCHIVE_SOURCES})
  target_include_directories(lupor_archive PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(lupor_archive PUBLIC lupor_core ZLIB::ZLIB LibArchive::LibArchive)
  # The executables take libarchive's static library: only the readers of
  # the three formats come along, with the decoders they need (zlib, LZMA,
  # bzip2), and not what the shared library loads for its other formats
  # (libxml2 and ICU, some 30 MB of address space at every start).
  if(TARGET lupor)
    find_library(LUPOR_STATIC_LIBARCHIVE NAMES libarchive.a REQUIRED)
    find_package(LibLZMA REQUIRED)
    find_package(BZip2 REQUIRED)
    add_library(lupor_archive_static STATIC ${LUPOR_ARCHIVE_SOURCES})
    target_include_directories(lupor_archive_static PUBLIC ${PROJECT_SOURCE_DIR}/src ${LibArchive_INCLUDE_DIRS})
    target_link_libraries(lupor_archive_static PUBLIC lupor_core ${LUPOR_STATIC_LIBARCHIVE} ZLIB::ZLIB
                          LibLZMA::LibLZMA BZip2::BZip2)
    target_link_libraries(lupor PRIVATE lupor_archive_static)
    target_link_libraries(lupor-en PRIVATE lupor_archive_static)
  endif()
endif()
