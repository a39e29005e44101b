# The host build: the core over the POSIX platform, one executable per
# edition: lupor (German) and lupor-en (English). The platform's objects
# (everything but main.cc) are also linked into the host tests.
file(GLOB LUPOR_POSIX_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/posix/*.cc
  ${PROJECT_SOURCE_DIR}/src/platform/fat/*.cc ${PROJECT_SOURCE_DIR}/src/platform/iso/*.cc)
set(LUPOR_POSIX_MAIN ${PROJECT_SOURCE_DIR}/src/platform/posix/main.cc)
list(REMOVE_ITEM LUPOR_POSIX_SOURCES ${LUPOR_POSIX_MAIN})
# The read-ahead engine is a library of its own: it needs nothing of the
# rest but the core's search of contents (search/block_search.cc, pure),
# and its tests (also under ThreadSanitizer) link it alone.
file(GLOB LUPOR_READAHEAD_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/posix/engine/*.cc)
if(LUPOR_POSIX_SOURCES)
  find_package(Threads REQUIRED)
  add_library(lupor_readahead STATIC ${LUPOR_READAHEAD_SOURCES})
  target_include_directories(lupor_readahead PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(lupor_readahead PUBLIC Threads::Threads lupor_core)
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
    install(TARGETS ${exe} RUNTIME DESTINATION bin)
  endforeach()
endif()
