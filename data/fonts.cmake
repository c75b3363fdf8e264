# The two bitmap fonts, rasterised from the DejaVu fonts of the Debian packages
# fonts-dejavu-core (DejaVuSans) and fonts-dejavu-extra (DejaVuSansCondensed):
# font 0 "engine\font.gfx" and font 1 "engine\fontk.gfx".
set(FONT_SOURCE_DIR /usr/share/fonts/truetype/dejavu)
set(FONT_OUTPUTS)
set(FONT_FILES)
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
  list(APPEND FONT_FILES ${FONT_SOURCE_DIR}/${face})
endforeach()
add_custom_target(fonts DEPENDS ${FONT_OUTPUTS})
add_dependencies(game fonts)

# A fresh machine gets only what scripts/packages.txt names: every font file
# the build reads must come from a package listed there.
add_test(NAME data.FontPackagesListed
         COMMAND ${CMAKE_COMMAND} "-DFILES=${FONT_FILES}" -DLIST=${CMAKE_SOURCE_DIR}/scripts/packages.txt
                 -P ${CMAKE_SOURCE_DIR}/scripts/check-file-packages.cmake)
