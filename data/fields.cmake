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

# The movement test level's field.
set(VOSTRAK_PATH01_FIELD ${VOSTRAK_GAME_DIR}/level/path01.fld)
add_custom_command(
  OUTPUT ${VOSTRAK_PATH01_FIELD}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/level
  COMMAND fldtool ${CMAKE_SOURCE_DIR}/data/fields/path01.txt ${VOSTRAK_PATH01_FIELD}
  DEPENDS fldtool ${CMAKE_SOURCE_DIR}/data/fields/path01.txt
  COMMENT "Writing the path01 field"
  VERBATIM)
add_custom_target(path01_field DEPENDS ${VOSTRAK_PATH01_FIELD})
add_dependencies(game path01_field)
