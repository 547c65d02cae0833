# The demo's game programs, assembled with the engine's fixed layout.
#  - demo/progs/test.qasm: the small program the engine tests run with the demo maps (vo1/progs.dat).
#  - demo/progs/game.qasm: the playable game (doors, weapon, pickups, level exits). It goes into its
#    own game directory "play" beside vo1, which the engine takes with "-game play"; vo1's maps,
#    models and sounds stay on the search path beneath it.
set(PROGS_LAYOUT ${CMAKE_SOURCE_DIR}/tools/progs/engine.qasm)
set(PROGS_SOURCE ${CMAKE_SOURCE_DIR}/demo/progs/test.qasm)
add_custom_command(OUTPUT ${DEMO_DIR}/progs.dat
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DEMO_DIR}
  COMMAND sardovin-progasm -I ${CMAKE_SOURCE_DIR}/tools/progs ${PROGS_SOURCE} ${DEMO_DIR}/progs.dat
  DEPENDS sardovin-progasm ${PROGS_SOURCE} ${PROGS_LAYOUT}
  COMMENT "Assembling progs.dat"
  VERBATIM)
list(APPEND DEMO_OUTPUTS ${DEMO_DIR}/progs.dat)

set(GAME_PROGS_SOURCE ${CMAKE_SOURCE_DIR}/demo/progs/game.qasm)
set(GAME_PROGS_OUTPUT ${DEMO_ROOT}/play/progs.dat)
add_custom_command(OUTPUT ${GAME_PROGS_OUTPUT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DEMO_ROOT}/play
  COMMAND sardovin-progasm -I ${CMAKE_SOURCE_DIR}/tools/progs ${GAME_PROGS_SOURCE} ${GAME_PROGS_OUTPUT}
  DEPENDS sardovin-progasm ${GAME_PROGS_SOURCE} ${PROGS_LAYOUT}
  COMMENT "Assembling the demo game's progs.dat"
  VERBATIM)
list(APPEND DEMO_OUTPUTS ${GAME_PROGS_OUTPUT})
