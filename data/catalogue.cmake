# The catalogues of levels and campaigns, the sample campaign and a briefing
# film "flm\levNNNN.flm" for each sample level number, written by cattool and
# flmtool into the game folder.
set(CATALOGUE_SOURCES ${CMAKE_SOURCE_DIR}/data/catalogue)
set(CATALOGUE_FILES ${VOSTRAK_GAME_DIR}/level/level.dat ${VOSTRAK_GAME_DIR}/level/campagne.dat
                    ${VOSTRAK_GAME_DIR}/level/feldzug1.cgn)
add_custom_command(
  OUTPUT ${CATALOGUE_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/level
  COMMAND cattool levels ${CATALOGUE_SOURCES}/levels.txt ${VOSTRAK_GAME_DIR}/level/level.dat
  COMMAND cattool campaigns ${CATALOGUE_SOURCES}/campaigns.txt ${VOSTRAK_GAME_DIR}/level/campagne.dat
  COMMAND cattool campaign ${CATALOGUE_SOURCES}/feldzug1.txt ${VOSTRAK_GAME_DIR}/level/feldzug1.cgn
  DEPENDS cattool ${CATALOGUE_SOURCES}/levels.txt ${CATALOGUE_SOURCES}/campaigns.txt ${CATALOGUE_SOURCES}/feldzug1.txt
  COMMENT "Writing the level and campaign catalogues"
  VERBATIM)
set(BRIEFING_FILMS)
foreach(number 0001 0002 0101 0102 0201 0301 0302 0303 0304 0305 0306 0307 0310 0311)
  set(film ${VOSTRAK_GAME_DIR}/flm/lev${number}.flm)
  add_custom_command(
    OUTPUT ${film}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/flm
    COMMAND flmtool intro -o ${film} -s 1
    DEPENDS flmtool
    COMMENT "Drawing the briefing film flm/lev${number}.flm"
    VERBATIM)
  list(APPEND BRIEFING_FILMS ${film})
endforeach()
add_custom_target(catalogues DEPENDS ${CATALOGUE_FILES} ${BRIEFING_FILMS})
add_dependencies(game catalogues)
