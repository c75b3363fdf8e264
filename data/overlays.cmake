# The map view's overlay pictures and their frame tables, from data/overlays/.
set(VOSTRAK_OVERLAY_FILES)
foreach(set select info)
  set(out ${VOSTRAK_GAME_DIR}/gfx/panel/${set})
  add_custom_command(
    OUTPUT ${out}.gfx ${out}.dat
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/gfx/panel
    COMMAND overlaytool ${CMAKE_SOURCE_DIR}/data/overlays/${set}.txt ${out}.gfx ${out}.dat
    DEPENDS overlaytool ${CMAKE_SOURCE_DIR}/data/overlays/${set}.txt
    COMMENT "Drawing the ${set} overlay set"
    VERBATIM)
  list(APPEND VOSTRAK_OVERLAY_FILES ${out}.gfx ${out}.dat)
endforeach()
add_custom_target(overlay_graphics DEPENDS ${VOSTRAK_OVERLAY_FILES})
add_dependencies(game overlay_graphics)
