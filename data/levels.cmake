# The test levels: each level's 'lev' and 'tec' written by levtool, its field
# by fldtool and its loading film (the level's own name with "flm", a drawn
# stand-in of a few seconds) by flmtool, into the game folder's level folder.
set(VOSTRAK_LEVELS test01 test02 path01 battle01 place01 ai01 base01 target01)
set(VOSTRAK_LEVEL_FILES)
foreach(level ${VOSTRAK_LEVELS})
  vostrak_level(${level} ${level}.txt technology.txt VOSTRAK_LEVEL_FILES)
endforeach()
add_custom_target(sample_levels DEPENDS ${VOSTRAK_LEVEL_FILES})
add_dependencies(game sample_levels)
