# duel01, the two computer players' level: 'lev' and 'tec' by levtool, its
# field by fldtool, its loading film by flmtool.
set(VOSTRAK_DUEL_FILES)
vostrak_level(duel01 duel01.txt technology.txt VOSTRAK_DUEL_FILES)
add_custom_target(duel_level DEPENDS ${VOSTRAK_DUEL_FILES})
add_dependencies(game duel_level)
# The briefing film of its number: the loading picture, a few seconds of it.
set(duel_film ${VOSTRAK_GAME_DIR}/flm/lev0420.flm)
add_custom_command(
  OUTPUT ${duel_film}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/flm
  COMMAND flmtool loading -o ${duel_film} -n duel01
  DEPENDS flmtool
  COMMENT "Drawing the briefing film flm/lev0420.flm"
  VERBATIM)
add_custom_target(duel_briefing DEPENDS ${duel_film})
add_dependencies(game duel_briefing)
