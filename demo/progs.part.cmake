# The demo's game program, assembled from demo/progs/test.qasm with the engine's fixed layout.
set(PROGS_SOURCE ${CMAKE_SOURCE_DIR}/demo/progs/test.qasm)
set(PROGS_LAYOUT ${CMAKE_SOURCE_DIR}/tools/progs/engine.qasm)
add_custom_command(OUTPUT ${DEMO_DIR}/progs.dat
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DEMO_DIR}
  COMMAND sardovin-progasm -I ${CMAKE_SOURCE_DIR}/tools/progs ${PROGS_SOURCE} ${DEMO_DIR}/progs.dat
  DEPENDS sardovin-progasm ${PROGS_SOURCE} ${PROGS_LAYOUT}
  COMMENT "Assembling progs.dat"
  VERBATIM)
list(APPEND DEMO_OUTPUTS ${DEMO_DIR}/progs.dat)
