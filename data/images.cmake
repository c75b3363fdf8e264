# The window graphics and cursors, drawn by gfxtool's recipes, laid into the
# game folder as loose files (an archive step may pack them later).
set(VOSTRAK_IMAGE_FILES
    ${VOSTRAK_GAME_DIR}/engine/win.gfx
    ${VOSTRAK_GAME_DIR}/engine/winclass.gfx
    ${VOSTRAK_GAME_DIR}/engine/mouse.gfx)
add_custom_command(
  OUTPUT ${VOSTRAK_IMAGE_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/engine
  COMMAND gfxtool samples ${VOSTRAK_GAME_DIR}/engine
  DEPENDS gfxtool
  COMMENT "Drawing the window graphics and cursors"
  VERBATIM)
add_custom_target(sample_images DEPENDS ${VOSTRAK_IMAGE_FILES})
add_dependencies(game sample_images)

# The unit graphics: a sprite set and a face-colour table per colour index.
set(VOSTRAK_UNIT_GRAPHICS)
foreach(c 0 1 2 3 4 5 6 7 8 9 A B C D E)  # player 7's index: 7 + the local player
  list(APPEND VOSTRAK_UNIT_GRAPHICS ${VOSTRAK_GAME_DIR}/gfx/einheit${c}.gfx ${VOSTRAK_GAME_DIR}/gfx/einheit${c}.pal)
endforeach()
add_custom_command(
  OUTPUT ${VOSTRAK_UNIT_GRAPHICS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/gfx
  COMMAND gfxtool units ${VOSTRAK_GAME_DIR}/gfx
  DEPENDS gfxtool
  COMMENT "Drawing the unit graphics"
  VERBATIM)
add_custom_target(sample_unit_graphics DEPENDS ${VOSTRAK_UNIT_GRAPHICS})
add_dependencies(game sample_unit_graphics)

# The effect graphics: one sprite set (fire, smoke, dust) and its face colours.
set(VOSTRAK_EFFECT_GRAPHICS ${VOSTRAK_GAME_DIR}/gfx/effekt.gfx ${VOSTRAK_GAME_DIR}/gfx/effekt.pal)
add_custom_command(
  OUTPUT ${VOSTRAK_EFFECT_GRAPHICS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/gfx
  COMMAND gfxtool effects ${VOSTRAK_GAME_DIR}/gfx
  DEPENDS gfxtool
  COMMENT "Drawing the effect graphics"
  VERBATIM)
add_custom_target(sample_effect_graphics DEPENDS ${VOSTRAK_EFFECT_GRAPHICS})
add_dependencies(game sample_effect_graphics)

# The front end's graphics: the menu picture, the statistics panel and the
# room's texture set with its face colours.
set(VOSTRAK_FRONTEND_GRAPHICS
    ${VOSTRAK_GAME_DIR}/gfx/panel/menue.gfx ${VOSTRAK_GAME_DIR}/gfx/panel/stat.gfx
    ${VOSTRAK_GAME_DIR}/gfx/texturen/zentrale.gfx ${VOSTRAK_GAME_DIR}/gfx/texturen/zentrale.pal)
add_custom_command(
  OUTPUT ${VOSTRAK_FRONTEND_GRAPHICS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/gfx/panel ${VOSTRAK_GAME_DIR}/gfx/texturen
  COMMAND gfxtool frontend ${VOSTRAK_GAME_DIR}/gfx
  DEPENDS gfxtool
  COMMENT "Drawing the front end's graphics"
  VERBATIM)
add_custom_target(frontend_graphics DEPENDS ${VOSTRAK_FRONTEND_GRAPHICS})
add_dependencies(game frontend_graphics)

# The credits picture: a grey frame per page of data/credits/credits.txt.
set(VOSTRAK_CREDITS_SOURCE ${CMAKE_SOURCE_DIR}/data/credits/credits.txt)
add_custom_command(
  OUTPUT ${VOSTRAK_GAME_DIR}/gfx/panel/credits.gfx
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/gfx/panel
  COMMAND gfxtool credits ${VOSTRAK_CREDITS_SOURCE} ${VOSTRAK_GAME_DIR}/gfx/panel/credits.gfx
  DEPENDS gfxtool ${VOSTRAK_CREDITS_SOURCE}
  COMMENT "Drawing the credits picture"
  VERBATIM)
add_custom_target(credits_graphics DEPENDS ${VOSTRAK_GAME_DIR}/gfx/panel/credits.gfx)
add_dependencies(game credits_graphics)

# The shot graphics: one sprite set for every shot and its face colours.
set(VOSTRAK_SHOT_GRAPHICS ${VOSTRAK_GAME_DIR}/gfx/schuss.gfx ${VOSTRAK_GAME_DIR}/gfx/schuss.pal)
add_custom_command(
  OUTPUT ${VOSTRAK_SHOT_GRAPHICS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/gfx
  COMMAND gfxtool shots ${VOSTRAK_GAME_DIR}/gfx
  DEPENDS gfxtool
  COMMENT "Drawing the shot graphics"
  VERBATIM)
add_custom_target(sample_shot_graphics DEPENDS ${VOSTRAK_SHOT_GRAPHICS})
add_dependencies(game sample_shot_graphics)

# The game screen's art: the side panel and gauge sets of the three display
# sizes, the technology icons and the dialog backgrounds, from the sizes of
# data/panel/panel.txt.
set(PANEL_SOURCE ${CMAKE_SOURCE_DIR}/data/panel/panel.txt)
set(VOSTRAK_PANEL_GRAPHICS ${VOSTRAK_GAME_DIR}/gfx/panel/tech.gfx ${VOSTRAK_GAME_DIR}/gfx/panel/window.gfx)
foreach(n RANGE 0 2)
  list(APPEND VOSTRAK_PANEL_GRAPHICS ${VOSTRAK_GAME_DIR}/gfx/panel/panel${n}.gfx
       ${VOSTRAK_GAME_DIR}/gfx/panel/diagram${n}.gfx)
endforeach()
add_custom_command(
  OUTPUT ${VOSTRAK_PANEL_GRAPHICS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/gfx/panel
  COMMAND gfxtool panel ${PANEL_SOURCE} ${VOSTRAK_GAME_DIR}/gfx/panel
  DEPENDS gfxtool ${PANEL_SOURCE}
  COMMENT "Drawing the game screen's panel graphics"
  VERBATIM)
add_custom_target(panel_graphics DEPENDS ${VOSTRAK_PANEL_GRAPHICS})
add_dependencies(game panel_graphics)
