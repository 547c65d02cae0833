# Maps of the demo game, compiled by sardovin-mapc into ${DEMO_DIR}/maps/.
set(MAPC_EXE $<TARGET_FILE:sardovin-mapc>)
set(MAP_SRC ${CMAKE_SOURCE_DIR}/demo/maps)
set(MAP_OUT ${DEMO_DIR}/maps)

add_custom_command(
  OUTPUT ${MAP_OUT}/test1.bsp ${MAP_OUT}/test1.lit
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MAP_OUT}
  COMMAND ${MAPC_EXE} ${MAP_SRC}/test1.map ${MAP_OUT}/test1.bsp
  DEPENDS sardovin-mapc ${MAP_SRC}/test1.map
  COMMENT "Compiling map test1"
  VERBATIM)
add_custom_command(
  OUTPUT ${MAP_OUT}/test1_v30.bsp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MAP_OUT}
  COMMAND ${MAPC_EXE} -v30 ${MAP_SRC}/test1.map ${MAP_OUT}/test1_v30.bsp
  DEPENDS sardovin-mapc ${MAP_SRC}/test1.map
  COMMENT "Compiling map test1 (version 30)"
  VERBATIM)
list(APPEND DEMO_OUTPUTS ${MAP_OUT}/test1.bsp ${MAP_OUT}/test1.lit ${MAP_OUT}/test1_v30.bsp)

# The levels of the demo game.
foreach(level start second)
  add_custom_command(
    OUTPUT ${MAP_OUT}/${level}.bsp ${MAP_OUT}/${level}.lit
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MAP_OUT}
    COMMAND ${MAPC_EXE} ${MAP_SRC}/${level}.map ${MAP_OUT}/${level}.bsp
    DEPENDS sardovin-mapc ${MAP_SRC}/${level}.map
    COMMENT "Compiling map ${level}"
    VERBATIM)
  list(APPEND DEMO_OUTPUTS ${MAP_OUT}/${level}.bsp ${MAP_OUT}/${level}.lit)
endforeach()
