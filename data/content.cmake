# The playable content: the campaign feldzug2 (camp01, camp02, camp03), the
# single missions miss01 and miss02, the four computer players' level ai04 and
# the eight-participant map net08. Each level's 'lev' and 'tec' by levtool,
# its field by fldtool, its loading film by flmtool; the campaign record by
# cattool; per level number a briefing film "flm\levNNNN.flm", and the
# campaign's end films "flm\endeNNNN.flm" that its record names.
set(VOSTRAK_CONTENT_LEVELS camp01 camp02 camp03 miss01 miss02 ai04 net08)
set(VOSTRAK_CONTENT_FILES)
foreach(level ${VOSTRAK_CONTENT_LEVELS})
  vostrak_level(${level} ${level}.txt technology.txt VOSTRAK_CONTENT_FILES)
endforeach()

set(campaign ${VOSTRAK_GAME_DIR}/level/feldzug2.cgn)
add_custom_command(
  OUTPUT ${campaign}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/level
  COMMAND cattool campaign ${CMAKE_SOURCE_DIR}/data/catalogue/feldzug2.txt ${campaign}
  DEPENDS cattool ${CMAKE_SOURCE_DIR}/data/catalogue/feldzug2.txt
  COMMENT "Writing the campaign record feldzug2.cgn"
  VERBATIM)
list(APPEND VOSTRAK_CONTENT_FILES ${campaign})

# Briefing films: the level's own loading picture, a few seconds of it.
# End films: drawn as the numbered video messages are, won and lost apart.
set(CONTENT_BRIEFINGS 0400:camp01 0401:camp02 0402:camp03 0403:miss01 0404:miss02 0405:ai04 0406:net08)
foreach(pair ${CONTENT_BRIEFINGS})
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 number)
  list(GET pair 1 level)
  set(film ${VOSTRAK_GAME_DIR}/flm/lev${number}.flm)
  add_custom_command(
    OUTPUT ${film}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/flm
    COMMAND flmtool loading -o ${film} -n ${level}
    DEPENDS flmtool
    COMMENT "Drawing the briefing film flm/lev${number}.flm"
    VERBATIM)
  list(APPEND VOSTRAK_CONTENT_FILES ${film})
endforeach()
foreach(number 0400 0401 0402 0403 0404 0405)
  set(film ${VOSTRAK_GAME_DIR}/flm/ende${number}.flm)
  add_custom_command(
    OUTPUT ${film}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/flm
    COMMAND flmtool message -o ${film} -n ${number} -f 40 -t
    DEPENDS flmtool
    COMMENT "Drawing the end film flm/ende${number}.flm"
    VERBATIM)
  list(APPEND VOSTRAK_CONTENT_FILES ${film})
endforeach()
add_custom_target(content_levels DEPENDS ${VOSTRAK_CONTENT_FILES})
add_dependencies(game content_levels)
