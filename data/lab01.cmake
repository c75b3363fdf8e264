# The side panel's level lab01: its 'lev', its own 'tec', its field and its
# loading film, then its briefing film and the end film of a lost level
# ("flm\ende0001.flm") by flmtool.
set(LAB01_FILES)
vostrak_level(lab01 lab01.txt lab01_technology.txt LAB01_FILES)
set(LAB01_BRIEFING ${VOSTRAK_GAME_DIR}/flm/lev0320.flm)
set(LOST_END_FILM ${VOSTRAK_GAME_DIR}/flm/ende0001.flm)
add_custom_command(
  OUTPUT ${LAB01_BRIEFING} ${LOST_END_FILM}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/flm
  COMMAND flmtool intro -o ${LAB01_BRIEFING} -s 1
  COMMAND flmtool intro -o ${LOST_END_FILM} -s 10
  DEPENDS flmtool
  COMMENT "Drawing lab01's briefing film and the lost level's end film"
  VERBATIM)
add_custom_target(lab01_level DEPENDS ${LAB01_FILES} ${LAB01_BRIEFING} ${LOST_END_FILM})
add_dependencies(game lab01_level)
