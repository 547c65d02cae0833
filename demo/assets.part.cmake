# Models (sardovin-mdl) and sounds (sardovin-wav) of the demo game, and the engine's own game
# directory beside vo1, where the player's "config.cfg" is written.
set(DEMO_MODEL_FILES ${DEMO_DIR}/progs/player.mdl ${DEMO_DIR}/progs/missile.mdl ${DEMO_DIR}/progs/pickup.mdl)
add_custom_command(OUTPUT ${DEMO_MODEL_FILES}
  COMMAND sardovin-mdl ${DEMO_DIR}
  DEPENDS sardovin-mdl
  COMMENT "Generating the demo models"
  VERBATIM)
list(APPEND DEMO_OUTPUTS ${DEMO_MODEL_FILES})

set(DEMO_SOUND_FILES ${DEMO_DIR}/sound/weapons/fire.wav ${DEMO_DIR}/sound/weapons/r_exp3.wav
  ${DEMO_DIR}/sound/items/pickup.wav ${DEMO_DIR}/sound/player/jump.wav ${DEMO_DIR}/sound/doors/door.wav
  ${DEMO_DIR}/sound/ambience/water1.wav ${DEMO_DIR}/sound/ambience/wind2.wav
  ${DEMO_DIR}/sound/weapons/ric1.wav ${DEMO_DIR}/sound/weapons/ric2.wav ${DEMO_DIR}/sound/weapons/ric3.wav
  ${DEMO_DIR}/sound/weapons/tink1.wav ${DEMO_DIR}/sound/weapons/lhit.wav ${DEMO_DIR}/sound/weapons/lstart.wav
  ${DEMO_DIR}/sound/ambience/thunder1.wav ${DEMO_DIR}/sound/autofoot.wav ${DEMO_DIR}/sound/autofot2.wav
  ${DEMO_DIR}/sound/boss1/out1.wav ${DEMO_DIR}/sound/demon/dland2.wav ${DEMO_DIR}/sound/hknight/hit.wav
  ${DEMO_DIR}/sound/wizard/hit.wav ${DEMO_DIR}/sound/misc/menu1.wav ${DEMO_DIR}/sound/misc/menu2.wav
  ${DEMO_DIR}/sound/misc/menu3.wav ${DEMO_DIR}/sound/misc/talk.wav ${DEMO_DIR}/sound/misc/h2ohit1.wav)
add_custom_command(OUTPUT ${DEMO_SOUND_FILES}
  COMMAND sardovin-wav ${DEMO_DIR}
  DEPENDS sardovin-wav
  COMMENT "Generating the demo sounds"
  VERBATIM)
list(APPEND DEMO_OUTPUTS ${DEMO_SOUND_FILES})

add_custom_command(OUTPUT ${DEMO_ROOT}/sardovin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DEMO_ROOT}/sardovin
  VERBATIM)
list(APPEND DEMO_OUTPUTS ${DEMO_ROOT}/sardovin)
