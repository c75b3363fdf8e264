# Player pictures for network games ("<name>.pcx" beside the program), drawn
# by picturetool for three of the test players' names; the others play
# without one.
set(VOSTRAK_PLAYER_PICTURE_NAMES Hugo Anna Boris)
set(VOSTRAK_PLAYER_PICTURES)
foreach(name ${VOSTRAK_PLAYER_PICTURE_NAMES})
  list(APPEND VOSTRAK_PLAYER_PICTURES ${VOSTRAK_GAME_DIR}/${name}.pcx)
endforeach()
add_custom_command(
  OUTPUT ${VOSTRAK_PLAYER_PICTURES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}
  COMMAND picturetool ${VOSTRAK_GAME_DIR} ${VOSTRAK_PLAYER_PICTURE_NAMES}
  DEPENDS picturetool
  COMMENT "Drawing the sample player pictures"
  VERBATIM)
add_custom_target(sample_player_pictures DEPENDS ${VOSTRAK_PLAYER_PICTURES})
add_dependencies(game sample_player_pictures)
