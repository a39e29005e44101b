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
# The host platform's files call each other one way: no circle of calls
# among src/platform/posix and its engine.
add_test(NAME layers.HostCallsGoOneWay
  COMMAND ${LUPOR_PYTHON} ${PROJECT_SOURCE_DIR}/tools/circles.py --check ${PROJECT_SOURCE_DIR} src/platform/posix)
