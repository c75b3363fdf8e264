# The string tables: every text source under data/texte/ compiled by textc
# into ${VOSTRAK_GAME_DIR}/texte/<name>.str.
file(GLOB TEXT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/texte/*.txt)
set(TEXT_TABLES)
foreach(source ${TEXT_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  set(table ${VOSTRAK_GAME_DIR}/texte/${name}.str)
  add_custom_command(
    OUTPUT ${table}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/texte
    COMMAND textc ${source} ${table}
    DEPENDS textc ${source}
    COMMENT "Compiling text source texte/${name}.txt"
    VERBATIM)
  list(APPEND TEXT_TABLES ${table})
endforeach()
add_custom_target(texts DEPENDS ${TEXT_TABLES})
add_dependencies(game texts)
