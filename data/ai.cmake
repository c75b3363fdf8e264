# The computer player's parameter files, written by aitool: "balanced" is the
# shipped engine/ki.dat, the other profiles lie beside it under ai/.
set(VOSTRAK_AI_FILES)
foreach(name balanced economist raider)
  set(source ${CMAKE_SOURCE_DIR}/data/ai/${name}.txt)
  if(name STREQUAL "balanced")
    set(folder ${VOSTRAK_GAME_DIR}/engine)
    set(output ${folder}/ki.dat)
  else()
    set(folder ${VOSTRAK_GAME_DIR}/ai)
    set(output ${folder}/${name}.dat)
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND aitool ${source} ${output}
    DEPENDS aitool ${source}
    COMMENT "Writing computer player parameters ${name}"
    VERBATIM)
  list(APPEND VOSTRAK_AI_FILES ${output})
endforeach()
add_custom_target(ai_parameters DEPENDS ${VOSTRAK_AI_FILES})
add_dependencies(game ai_parameters)
