# The trigger levels and merge01: each level's 'lev' and 'tec' by levtool,
# its field (one source for all) by fldtool and its loading film by flmtool.
set(VOSTRAK_TRIGGER_LEVELS trig_timer trig_hq trig_eco trig_army trig_explore trig_allies merge01)
set(VOSTRAK_TRIGGER_LEVEL_FILES)
foreach(level ${VOSTRAK_TRIGGER_LEVELS})
  set(lev ${VOSTRAK_GAME_DIR}/level/${level}.lev)
  set(tec ${VOSTRAK_GAME_DIR}/level/${level}.tec)
  set(fld ${VOSTRAK_GAME_DIR}/level/${level}.fld)
  set(flm ${VOSTRAK_GAME_DIR}/level/${level}.flm)
  add_custom_command(
    OUTPUT ${lev} ${tec} ${fld} ${flm}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/level
    COMMAND levtool ${CMAKE_SOURCE_DIR}/data/levels/${level}.txt ${lev}
    COMMAND levtool ${CMAKE_SOURCE_DIR}/data/levels/technology.txt ${tec}
    COMMAND fldtool ${CMAKE_SOURCE_DIR}/data/fields/trig.txt ${fld}
    COMMAND flmtool loading -o ${flm} -n ${level}
    DEPENDS levtool fldtool flmtool ${CMAKE_SOURCE_DIR}/data/levels/${level}.txt
            ${CMAKE_SOURCE_DIR}/data/levels/technology.txt ${CMAKE_SOURCE_DIR}/data/fields/trig.txt
    COMMENT "Writing the trigger level ${level}"
    VERBATIM)
  list(APPEND VOSTRAK_TRIGGER_LEVEL_FILES ${lev} ${tec} ${fld} ${flm})
endforeach()
add_custom_target(trigger_levels DEPENDS ${VOSTRAK_TRIGGER_LEVEL_FILES})
add_dependencies(game trigger_levels)
