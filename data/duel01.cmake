# duel01, the two computer players' level: 'lev' and 'tec' by levtool, its
# field by fldtool, its loading film by flmtool.
set(VOSTRAK_DUEL_FILES)
vostrak_level(duel01 duel01.txt technology.txt VOSTRAK_DUEL_FILES)
add_custom_target(duel_level DEPENDS ${VOSTRAK_DUEL_FILES})
add_dependencies(game duel_level)
