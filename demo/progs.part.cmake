# The demo's game programs, assembled with the engine's fixed layout.
#  - demo/progs/game.qasm: the playable game (doors, weapon, pickups, level exits): vo1/progs.dat.
#  - demo/progs/test.qasm: the small program some engine tests run with the demo maps. It goes into
#    its own game directory "test" beside vo1, which the engine takes with "-game test"; vo1's
#    maps, models and sounds stay on the search path beneath it.
set(PROGS_LAYOUT ${CMAKE_SOURCE_DIR}/tools/progs/engine.qasm)
set(PROGS_SOURCE ${CMAKE_SOURCE_DIR}/demo/progs/game.qasm)
add_custom_command(OUTPUT ${DEMO_DIR}/progs.dat
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DEMO_DIR}
  COMMAND sardovin-progasm -I ${CMAKE_SOURCE_DIR}/tools/progs ${PROGS_SOURCE} ${DEMO_DIR}/progs.dat
  DEPENDS sardovin-progasm ${PROGS_SOURCE} ${PROGS_LAYOUT}
  COMMENT "Assembling the demo game's progs.dat"
  VERBATIM)
list(APPEND DEMO_OUTPUTS ${DEMO_DIR}/progs.dat)

set(TEST_PROGS_SOURCE ${CMAKE_SOURCE_DIR}/demo/progs/test.qasm)
set(TEST_PROGS_OUTPUT ${DEMO_ROOT}/test/progs.dat)
add_custom_command(OUTPUT ${TEST_PROGS_OUTPUT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DEMO_ROOT}/test
  COMMAND sardovin-progasm -I ${CMAKE_SOURCE_DIR}/tools/progs ${TEST_PROGS_SOURCE} ${TEST_PROGS_OUTPUT}
  DEPENDS sardovin-progasm ${TEST_PROGS_SOURCE} ${PROGS_LAYOUT}
  COMMENT "Assembling the engine tests' progs.dat"
  VERBATIM)
list(APPEND DEMO_OUTPUTS ${TEST_PROGS_OUTPUT})
