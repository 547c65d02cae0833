# The demo game's music (sardovin-mod): a tracker module. The module player opens
# "<game directory>/soundtrack/<name>" itself, outside the search path, and the game directory is
# the engine's own directory beside vo1, so the module goes there.
set(DEMO_MUSIC_FILES ${DEMO_ROOT}/sardovin/soundtrack/theme.mod)
add_custom_command(OUTPUT ${DEMO_MUSIC_FILES}
  COMMAND sardovin-mod ${DEMO_ROOT}/sardovin
  DEPENDS sardovin-mod
  COMMENT "Generating the demo music"
  VERBATIM)
list(APPEND DEMO_OUTPUTS ${DEMO_MUSIC_FILES})
