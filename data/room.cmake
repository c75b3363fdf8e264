# The headquarters room: its models (modeltool) into the model folder and
# the room file "engine\zentrale.rom" (roomtool) from data/room/.
set(VOSTRAK_ROOM_MODEL_NAMES roomhall roomlamp roomtable roomglobe roomterminal roomcabinet roomdoor)
set(VOSTRAK_ROOM_FILES)
foreach(name ${VOSTRAK_ROOM_MODEL_NAMES})
  set(source ${CMAKE_SOURCE_DIR}/data/room/${name}.txt)
  set(output ${VOSTRAK_GAME_DIR}/gfx/modelle/${name}.spr)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/gfx/modelle
    COMMAND modeltool ${source} ${output}
    DEPENDS modeltool ${source}
    COMMENT "Writing room model ${name}.spr"
    VERBATIM)
  list(APPEND VOSTRAK_ROOM_FILES ${output})
endforeach()
set(room_file ${VOSTRAK_GAME_DIR}/engine/zentrale.rom)
add_custom_command(
  OUTPUT ${room_file}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/engine
  COMMAND roomtool ${CMAKE_SOURCE_DIR}/data/room/zentrale.txt ${room_file}
  DEPENDS roomtool ${CMAKE_SOURCE_DIR}/data/room/zentrale.txt
  COMMENT "Writing the room file engine/zentrale.rom"
  VERBATIM)
list(APPEND VOSTRAK_ROOM_FILES ${room_file})
add_custom_target(sample_room DEPENDS ${VOSTRAK_ROOM_FILES})
add_dependencies(game sample_room)
