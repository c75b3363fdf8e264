# The sample terrain field, written by fldtool into the game folder's level folder.
set(VOSTRAK_SAMPLE_FIELD ${VOSTRAK_GAME_DIR}/level/sample.fld)
add_custom_command(
  OUTPUT ${VOSTRAK_SAMPLE_FIELD}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/level
  COMMAND fldtool ${CMAKE_SOURCE_DIR}/data/fields/sample.txt ${VOSTRAK_SAMPLE_FIELD}
  DEPENDS fldtool ${CMAKE_SOURCE_DIR}/data/fields/sample.txt
  COMMENT "Writing the sample field"
  VERBATIM)
add_custom_target(sample_field DEPENDS ${VOSTRAK_SAMPLE_FIELD})
add_dependencies(game sample_field)

