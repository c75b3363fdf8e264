# The cursor table beside the cursor images of images.cmake.
set(VOSTRAK_CURSOR_TABLE ${VOSTRAK_GAME_DIR}/engine/mouse.dat)
add_custom_command(
  OUTPUT ${VOSTRAK_CURSOR_TABLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/engine
  COMMAND cursortool ${VOSTRAK_CURSOR_TABLE}
  DEPENDS cursortool
  COMMENT "Writing the cursor table"
  VERBATIM)
add_custom_target(sample_cursor_table DEPENDS ${VOSTRAK_CURSOR_TABLE})
add_dependencies(game sample_cursor_table)
