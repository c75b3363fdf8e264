# The side panel's level lab01: its 'lev' and its own 'tec' by levtool, its
# field by fldtool, its loading and briefing films, and the end film of a
# lost level ("flm\ende0001.flm") by flmtool.
set(LAB01_LEV ${VOSTRAK_GAME_DIR}/level/lab01.lev)
set(LAB01_TEC ${VOSTRAK_GAME_DIR}/level/lab01.tec)
set(LAB01_FLD ${VOSTRAK_GAME_DIR}/level/lab01.fld)
set(LAB01_FLM ${VOSTRAK_GAME_DIR}/level/lab01.flm)
set(LAB01_BRIEFING ${VOSTRAK_GAME_DIR}/flm/lev0320.flm)
set(LOST_END_FILM ${VOSTRAK_GAME_DIR}/flm/ende0001.flm)
add_custom_command(
  OUTPUT ${LAB01_LEV} ${LAB01_TEC} ${LAB01_FLD} ${LAB01_FLM} ${LAB01_BRIEFING} ${LOST_END_FILM}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/level ${VOSTRAK_GAME_DIR}/flm
  COMMAND levtool ${CMAKE_SOURCE_DIR}/data/levels/lab01.txt ${LAB01_LEV}
  COMMAND levtool ${CMAKE_SOURCE_DIR}/data/levels/lab01_technology.txt ${LAB01_TEC}
  COMMAND fldtool ${CMAKE_SOURCE_DIR}/data/fields/lab01.txt ${LAB01_FLD}
  COMMAND flmtool loading -o ${LAB01_FLM} -n lab01
  COMMAND flmtool intro -o ${LAB01_BRIEFING} -s 1
  COMMAND flmtool intro -o ${LOST_END_FILM} -s 10
  DEPENDS levtool fldtool flmtool ${CMAKE_SOURCE_DIR}/data/levels/lab01.txt
          ${CMAKE_SOURCE_DIR}/data/levels/lab01_technology.txt ${CMAKE_SOURCE_DIR}/data/fields/lab01.txt
  COMMENT "Writing the side panel's level lab01"
  VERBATIM)
add_custom_target(lab01_level DEPENDS ${LAB01_LEV} ${LAB01_TEC} ${LAB01_FLD} ${LAB01_FLM} ${LAB01_BRIEFING}
                                      ${LOST_END_FILM})
add_dependencies(game lab01_level)
