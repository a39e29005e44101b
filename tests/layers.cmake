# The core is laid out in layers, from the top down: the run, search,
# criteria and console side by side, then the run's settings and the
# edition tables. tools/circles.py fails when files of these directories
# call each other round, when their headers need each other round, or when
# a call or a variable use goes up a layer. A directory laid out one way
# too joins the list (as its own "DIR", or "DIR+DIR" for a level shared).
set(LUPOR_CORE_LAYERS src/run src/search src/criteria+src/console src/settings+src/lang)
find_program(LUPOR_PYTHON NAMES python3 REQUIRED)
add_test(NAME layers.CoreCallsGoDownOnly
  COMMAND ${LUPOR_PYTHON} ${PROJECT_SOURCE_DIR}/tools/circles.py --check --includes --down
          ${PROJECT_SOURCE_DIR} ${LUPOR_CORE_LAYERS})
# The host platform is laid out in layers of files, from the top down (the
# map at the top of src/platform/posix/main.cc): the start; the services,
# each handing a call to the volume of its path; that one choice of volume;
# the volumes; the host volume's rooms; the terminal; paths and names; the
# leaves (any file not named here counts as one). No call goes up a layer, and none goes round.
set(P src/platform/posix)
set(LUPOR_HOST_LAYERS
  ${P}/main+${P}/mounts
  ${P}/process+${P}/drives+${P}/find+${P}/files+${P}/attributes
  ${P}/path_volume
  ${P}/host_volume+${P}/host_files+${P}/host_find+${P}/image_drives+${P}/cd_drives+${P}/container_volume
  ${P}/completion+${P}/directories+${P}/host_attributes+${P}/read_ahead
  ${P}/keyboard+${P}/console+${P}/clock
  ${P}/dos_paths+${P}/short_names+${P}/stored_directories
  ${P}/drive_table+${P}/signals+${P}/code_page+${P}/stamps+${P}/engine+${P}/hostfs+${P})
unset(P)
add_test(NAME layers.HostCallsGoDownOnly
  COMMAND ${LUPOR_PYTHON} ${PROJECT_SOURCE_DIR}/tools/circles.py --check --down ${PROJECT_SOURCE_DIR}
          ${LUPOR_HOST_LAYERS})
