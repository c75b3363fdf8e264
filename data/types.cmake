# The sample type files, compiled by typetool from their sources into the
# game folder's type folder.
set(VOSTRAK_TYPE_SOURCES effekte:eff schuesse:sht module:mdl armeen:arm)
set(VOSTRAK_TYPE_FILES)
foreach(entry ${VOSTRAK_TYPE_SOURCES})
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 name)
  list(GET parts 1 extension)
  set(source ${CMAKE_SOURCE_DIR}/data/types/${name}.txt)
  set(output ${VOSTRAK_GAME_DIR}/typen/${name}.${extension})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/typen
    COMMAND typetool ${source} ${output}
    DEPENDS typetool ${source}
    COMMENT "Writing type file ${name}.${extension}"
    VERBATIM)
  list(APPEND VOSTRAK_TYPE_FILES ${output})
endforeach()
add_custom_target(sample_types DEPENDS ${VOSTRAK_TYPE_FILES})
add_dependencies(game sample_types)
