# The terrain graphics: terraintool turns each source under data/terrain/ into
# its texture sets, palette and table in the game folder's terrain folder.
set(TERRAIN_DIR ${VOSTRAK_GAME_DIR}/terrain)
set(TERRAIN_OUTPUTS)
foreach(letter a b c d e q r s t u)
  list(APPEND TERRAIN_OUTPUTS ${TERRAIN_DIR}/boden${letter}.gfx)
endforeach()
list(APPEND TERRAIN_OUTPUTS ${TERRAIN_DIR}/boden.pal ${TERRAIN_DIR}/boden.dat ${TERRAIN_DIR}/wasser.gfx
     ${TERRAIN_DIR}/wasser.pal ${TERRAIN_DIR}/wasser.dat)
add_custom_command(
  OUTPUT ${TERRAIN_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TERRAIN_DIR}
  COMMAND terraintool ${CMAKE_SOURCE_DIR}/data/terrain/boden.txt ${TERRAIN_DIR}
  COMMAND terraintool ${CMAKE_SOURCE_DIR}/data/terrain/wasser.txt ${TERRAIN_DIR}
  DEPENDS terraintool ${CMAKE_SOURCE_DIR}/data/terrain/boden.txt ${CMAKE_SOURCE_DIR}/data/terrain/wasser.txt
  COMMENT "Drawing the terrain graphics"
  VERBATIM)
add_custom_target(sample_terrain DEPENDS ${TERRAIN_OUTPUTS})
add_dependencies(game sample_terrain)
