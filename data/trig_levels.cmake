# The trigger levels and merge01: each level's 'lev' and 'tec' by levtool,
# its field (one source for all) by fldtool and its loading film by flmtool.
set(VOSTRAK_TRIGGER_LEVELS trig_timer trig_hq trig_eco trig_army trig_explore trig_allies merge01)
set(VOSTRAK_TRIGGER_LEVEL_FILES)
foreach(level ${VOSTRAK_TRIGGER_LEVELS})
  vostrak_level(${level} trig.txt technology.txt VOSTRAK_TRIGGER_LEVEL_FILES)
endforeach()
add_custom_target(trigger_levels DEPENDS ${VOSTRAK_TRIGGER_LEVEL_FILES})
add_dependencies(game trigger_levels)
