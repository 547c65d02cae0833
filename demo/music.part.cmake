# The demo game's music (sardovin-mod): a tracker module under "soundtrack/".
set(DEMO_MUSIC_FILES ${DEMO_DIR}/soundtrack/theme.mod)
add_custom_command(OUTPUT ${DEMO_MUSIC_FILES}
  COMMAND sardovin-mod ${DEMO_DIR}
  DEPENDS sardovin-mod
  COMMENT "Generating the demo music"
  VERBATIM)
list(APPEND DEMO_OUTPUTS ${DEMO_MUSIC_FILES})
