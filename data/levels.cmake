# The test levels: each level's 'lev' and 'tec' written by levtool, its field
# by fldtool and its loading film (the level's own name with "flm", a drawn
# stand-in of a few seconds) by flmtool, into the game folder's level folder.
set(VOSTRAK_LEVELS test01 test02 path01 battle01 place01 ai01 base01 target01)
set(VOSTRAK_LEVEL_FILES)
foreach(level ${VOSTRAK_LEVELS})
  set(lev ${VOSTRAK_GAME_DIR}/level/${level}.lev)
  set(tec ${VOSTRAK_GAME_DIR}/level/${level}.tec)
  set(fld ${VOSTRAK_GAME_DIR}/level/${level}.fld)
  set(flm ${VOSTRAK_GAME_DIR}/level/${level}.flm)
  add_custom_command(
    OUTPUT ${lev} ${tec} ${fld} ${flm}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/level
    COMMAND levtool ${CMAKE_SOURCE_DIR}/data/levels/${level}.txt ${lev}
    COMMAND levtool ${CMAKE_SOURCE_DIR}/data/levels/technology.txt ${tec}
    COMMAND fldtool ${CMAKE_SOURCE_DIR}/data/fields/${level}.txt ${fld}
    COMMAND flmtool loading -o ${flm} -n ${level}
    DEPENDS levtool fldtool flmtool ${CMAKE_SOURCE_DIR}/data/levels/${level}.txt ${CMAKE_SOURCE_DIR}/data/levels/technology.txt
            ${CMAKE_SOURCE_DIR}/data/fields/${level}.txt
    COMMENT "Writing the test level ${level}"
    VERBATIM)
  list(APPEND VOSTRAK_LEVEL_FILES ${lev} ${tec} ${fld} ${flm})
endforeach()
add_custom_target(sample_levels DEPENDS ${VOSTRAK_LEVEL_FILES})
add_dependencies(game sample_levels)
