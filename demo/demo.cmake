# Generates the demo game directory ${DEMO_DIR} (build/demo/vo1) from the sources in demo/.
# Each demo/*.part.cmake adds its generated files to DEMO_OUTPUTS with add_custom_command.
set(DEMO_ROOT ${CMAKE_BINARY_DIR}/demo)
set(DEMO_DIR ${DEMO_ROOT}/vo1)
set(DEMO_OUTPUTS "")
file(GLOB DEMO_PARTS ${CMAKE_SOURCE_DIR}/demo/*.part.cmake)
foreach(part ${DEMO_PARTS})
  include(${part})
endforeach()
add_custom_target(demo_content ALL DEPENDS ${DEMO_OUTPUTS})
