# The two bitmap fonts, rasterised from the DejaVu fonts of the Debian package
# fonts-dejavu-core: font 0 "engine\font.gfx" and font 1 "engine\fontk.gfx".
set(FONT_SOURCE_DIR /usr/share/fonts/truetype/dejavu)
set(FONT_OUTPUTS)
foreach(font "font;DejaVuSans.ttf;12" "fontk;DejaVuSansCondensed.ttf;10")
  list(GET font 0 name)
  list(GET font 1 face)
  list(GET font 2 pixels)
  set(output ${VOSTRAK_GAME_DIR}/engine/${name}.gfx)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/engine
    COMMAND fontgen ${FONT_SOURCE_DIR}/${face} ${pixels} ${output}
    DEPENDS fontgen ${FONT_SOURCE_DIR}/${face}
    COMMENT "Rasterising engine/${name}.gfx from ${face}"
    VERBATIM)
  list(APPEND FONT_OUTPUTS ${output})
endforeach()
add_custom_target(fonts DEPENDS ${FONT_OUTPUTS})
add_dependencies(game fonts)
