cmake_minimum_required(VERSION 3.25)
# Builds the Debian package of a finished build with CPACK and CONFIG into
# WORK, checks its control fields and its file list, has lintian check it
# when there is a lintian, unpacks it into a
# scratch root and runs the programs and manual pages found there.
# SOURCE_DIR is the source tree (for the manual pages as written); MAN,
# GROFF and LINTIAN may be empty.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(fail text)
  message(FATAL_ERROR "${text}")
endfunction()

# Runs a command that must succeed; its standard output goes to `out`.
function(run out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status
    OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    fail("${ARGN}\nended with ${status}:\n${output}${errors}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

run(ignored ${CPACK} --config ${CONFIG} -B ${WORK} -G DEB)
run(arch dpkg --print-architecture)
string(STRIP "${arch}" arch)
file(GLOB debs ${WORK}/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  fail("expected one package in ${WORK}, found: ${debs}")
endif()
get_filename_component(deb_name ${debs} NAME)
if(NOT deb_name MATCHES "^lupor_([0-9]+\\.[0-9]+)-1_${arch}\\.deb$")
  fail("package name ${deb_name} is not lupor_<version>-1_${arch}.deb")
endif()
set(name_version ${CMAKE_MATCH_1})

# The control fields.
function(field name out)
  run(value dpkg-deb --field ${debs} ${name})
  string(STRIP "${value}" value)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
field(Package package)
field(Version version)
field(Architecture architecture)
field(Maintainer maintainer)
field(Section section)
field(Description description)
field(Depends depends)
if(NOT package STREQUAL "lupor" OR NOT version STREQUAL "${name_version}-1"
    OR NOT architecture STREQUAL arch OR NOT section STREQUAL "utils"
    OR NOT maintainer MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  run(info dpkg-deb --info ${debs})
  fail("wrong control fields:\n${info}")
endif()
# A summary line, then the long description: every line of it starts with
# a blank, an empty line is " .".
if(NOT description MATCHES "^DOS command-line file finder[^\n]*\n .*lupor-en the English edition"
    OR description MATCHES "\n[^ ]" OR description MATCHES "\n \n")
  fail("malformed Description:\n${description}")
endif()

# Depends names, with a least version, the package of every library the
# programs load.
file(MAKE_DIRECTORY ${WORK}/root)
run(ignored dpkg-deb --extract ${debs} ${WORK}/root)
set(needed)
foreach(exe lupor lupor-en)
  run(dynamic readelf --dynamic ${WORK}/root/usr/bin/${exe})
  string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]+\\]" lines "${dynamic}")
  foreach(line ${lines})
    string(REGEX REPLACE ".*\\[(.+)\\]" "\\1" soname "${line}")
    list(APPEND needed ${soname})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES needed)
# The C++ runtime is linked in: the programs load the C library (and its
# dynamic loader, for thread-local data) and the archive decoders.
if(NOT needed MATCHES "(^|;)libc\\.so\\.[0-9]+(;|$)")
  fail("unexpected libraries needed: ${needed}")
endif()
foreach(soname ${needed})
  if(NOT soname MATCHES "^(libc|libz|liblzma|libbz2)\\.so\\.[0-9.]+$" AND NOT soname MATCHES "^ld-linux-[a-z0-9_-]+\\.so\\.[0-9]+$")
    fail("unexpected libraries needed: ${needed}")
  endif()
endforeach()
string(REPLACE ", " ";" depends_list "${depends}")
foreach(soname ${needed})
  run(owners dpkg --search "*/${soname}")
  string(REGEX MATCHALL "(^|\n)[^:\n]+" owners "${owners}")
  set(found FALSE)
  foreach(owner ${owners})
    string(STRIP "${owner}" owner)
    string(REPLACE "+" "\\+" owner_regex "${owner}")
    if(depends_list MATCHES "(^|;)${owner_regex} \\(>= [^)]+\\)(;|$)")
      set(found TRUE)
    endif()
  endforeach()
  if(NOT found)
    fail("Depends \"${depends}\" names none of the packages that hold ${soname}: ${owners}")
  endif()
endforeach()

# Exactly the two programs, the two compressed pages, the copyright file,
# the changelog and the lintian overrides, owned by root.
run(listing dpkg-deb --contents ${debs})
string(REGEX MATCHALL "(^|\n)-[^\n]+" files "${listing}")
set(seen)
foreach(entry ${files})
  string(STRIP "${entry}" entry)
  if(NOT entry MATCHES "^(-[rwx-]+) root/root +[0-9]+ [0-9-]+ [0-9:]+ \\./(.+)$")
    fail("unexpected entry in the package: ${entry}")
  endif()
  set(mode ${CMAKE_MATCH_1})
  set(path ${CMAKE_MATCH_2})
  list(APPEND seen ${path})
  if(path MATCHES "^usr/bin/" AND NOT mode STREQUAL "-rwxr-xr-x"
      OR path MATCHES "^usr/share/" AND NOT mode STREQUAL "-rw-r--r--")
    fail("wrong mode in the package: ${entry}")
  endif()
endforeach()
list(SORT seen)
set(expected usr/bin/lupor usr/bin/lupor-en usr/share/doc/lupor/changelog.Debian.gz usr/share/doc/lupor/copyright
  usr/share/lintian/overrides/lupor usr/share/man/man1/lupor-en.1.gz usr/share/man/man1/lupor.1.gz)
if(NOT seen STREQUAL expected)
  fail("package files are\n  ${seen}\nexpected\n  ${expected}\n${listing}")
endif()
foreach(exe lupor lupor-en)
  run(sections readelf --section-headers ${WORK}/root/usr/bin/${exe})
  if(sections MATCHES "\\.debug_info" OR sections MATCHES "\\.comment")
    fail("/usr/bin/${exe} in the package is not stripped of .debug_info and .comment")
  endif()
endforeach()
# The changelog names the package's version.
run(changelog gzip --decompress --stdout ${WORK}/root/usr/share/doc/lupor/changelog.Debian.gz)
if(NOT changelog MATCHES "^lupor \\(${name_version}-1\\) ")
  fail("the changelog does not start with lupor (${name_version}-1):\n${changelog}")
endif()

# lintian, Debian's package checker, finds no error and no warning.
if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} --fail-on error,warning --tag-display-limit 0 ${debs}
    RESULT_VARIABLE status OUTPUT_VARIABLE tags ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    fail("lintian found errors or warnings in ${deb_name} (exit ${status}):\n${tags}${errors}")
  endif()
endif()

# The programs from the scratch root on a small tree as drive C:. Each
# edition lists the two files dated in March 1994, reads and shows dates
# its own way, and ends with the count found; the banner states the
# package's version.
set(tree ${WORK}/tree)
file(MAKE_DIRECTORY ${tree}/DOCS)
file(WRITE ${tree}/README.TXT "hello\r\n")
file(WRITE ${tree}/DOCS/NOTES.TXT "notes, 21 bytes long\n")
file(WRITE ${tree}/DOCS/LATER.TXT "later\n")
execute_process(COMMAND touch -d "1994-03-05 09:05:00" ${tree}/README.TXT)
execute_process(COMMAND touch -d "1994-03-20 14:30:10" ${tree}/DOCS/NOTES.TXT)
execute_process(COMMAND touch -d "1994-05-03 09:05:00" ${tree}/DOCS/LATER.TXT)
foreach(case
    "lupor|-N1.3.1994|-V1.4.1994|5.3.1994 - 9:05:00|20.3.1994 - 14:30:10|2 Dateien gefunden."
    "lupor-en|-A3/1/1994|-B4/1/1994|3/5/1994 - 9:05:00|3/20/1994 - 14:30:10|2 Files found.")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 exe)
  list(GET case 1 after)
  list(GET case 2 before)
  list(GET case 3 readme_stamp)
  list(GET case 4 notes_stamp)
  list(GET case 5 report)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LUPOR_DRIVES=C=${tree}
      ${WORK}/root/usr/bin/${exe} C: *.TXT ${after} ${before}
    OUTPUT_FILE ${WORK}/${exe}.output ERROR_VARIABLE errors RESULT_VARIABLE status)
  file(READ ${WORK}/${exe}.output text)
  foreach(want "Lupor Version ${name_version}" "C:\\README.TXT [A] 7 Byte - ${readme_stamp}"
      "C:\\DOCS\\NOTES.TXT [A] 21 Byte - ${notes_stamp}" "${report}")
    string(FIND "${text}" "${want}" at)
    if(at EQUAL -1)
      fail("${exe} from the package did not write \"${want}\"; see ${WORK}/${exe}.output")
    endif()
  endforeach()
  string(FIND "${text}" "LATER.TXT" later)
  if(NOT status STREQUAL "2" OR NOT later EQUAL -1 OR NOT errors STREQUAL "")
    fail("${exe} from the package ended with ${status} (2 expected) ${errors}; see ${WORK}/${exe}.output")
  endif()
endforeach()

# The pages decompress to the pages as written, and format.
foreach(page lupor lupor-en)
  set(installed ${WORK}/root/usr/share/man/man1/${page}.1.gz)
  run(text gzip --decompress --stdout ${installed})
  file(READ ${SOURCE_DIR}/man/${page}.1 written)
  if(NOT text STREQUAL written)
    fail("${installed} is not man/${page}.1")
  endif()
  if(MAN)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80
        ${MAN} --warnings --local-file ${installed}
      RESULT_VARIABLE status OUTPUT_VARIABLE shown ERROR_VARIABLE errors)
  elseif(GROFF)
    file(WRITE ${WORK}/${page}.1 "${text}")
    execute_process(COMMAND ${GROFF} -ww -man -Tutf8 -P-cbou ${WORK}/${page}.1
      RESULT_VARIABLE status OUTPUT_VARIABLE shown ERROR_VARIABLE errors)
  else()
    continue()
  endif()
  string(TOUPPER "${page}" title)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "" OR NOT shown MATCHES "^${title}\\(1\\)"
      OR NOT shown MATCHES "\nNAME\n +${page} ")
    fail("${installed} did not format cleanly (exit ${status}):\n${errors}")
  endif()
  # Every line fits 80 columns, the examples' too (they are not filled);
  # wc counts the UTF-8 text in characters.
  file(WRITE ${WORK}/${page}.shown "${shown}")
  run(widest ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 wc -L ${WORK}/${page}.shown)
  string(REGEX MATCH "^[0-9]+" widest "${widest}")
  if(widest GREATER 80)
    fail("${installed} has lines of ${widest} columns at 80; see ${WORK}/${page}.shown")
  endif()
endforeach()
