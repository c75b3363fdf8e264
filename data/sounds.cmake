# The sample sounds: every line of data/sounds/sounds.txt synthesised by samtool
# into ${VOSTRAK_GAME_DIR}/sound/<name>.sam.
set(SOUND_RECIPES ${CMAKE_SOURCE_DIR}/data/sounds/sounds.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SOUND_RECIPES})
file(STRINGS ${SOUND_RECIPES} SOUND_LINES REGEX "^[a-z0-9_/]+ ")
set(SOUND_OUTPUTS)
foreach(line ${SOUND_LINES})
  string(REGEX REPLACE " +" ";" fields "${line}")
  list(GET fields 0 name)
  list(GET fields 1 kind)
  list(GET fields 2 frequency)
  list(GET fields 3 milliseconds)
  set(output ${VOSTRAK_GAME_DIR}/sound/${name}.sam)
  get_filename_component(output_dir ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
    COMMAND samtool synth ${kind} ${frequency} ${milliseconds} ${output}
    DEPENDS samtool ${SOUND_RECIPES}
    COMMENT "Synthesising sound/${name}.sam"
    VERBATIM)
  list(APPEND SOUND_OUTPUTS ${output})
endforeach()
add_custom_target(sounds DEPENDS ${SOUND_OUTPUTS})
add_dependencies(game sounds)

# The same sounds packed into "sound.pck", under the names the game looks up.
set(SOUND_LIST ${CMAKE_BINARY_DIR}/sound_pck.list)
set(SOUND_LIST_LINES)
foreach(output ${SOUND_OUTPUTS})
  file(RELATIVE_PATH file ${VOSTRAK_GAME_DIR}/sound ${output})
  string(REPLACE "/" "\\" file "${file}")
  string(APPEND SOUND_LIST_LINES "sound\\${file}=${output}\n")
endforeach()
file(GENERATE OUTPUT ${SOUND_LIST} CONTENT "${SOUND_LIST_LINES}")
add_custom_command(
  OUTPUT ${VOSTRAK_GAME_DIR}/sound.pck
  COMMAND pcktool create ${VOSTRAK_GAME_DIR}/sound.pck @${SOUND_LIST}
  DEPENDS pcktool ${SOUND_OUTPUTS} ${SOUND_LIST}
  COMMENT "Packing sound.pck"
  VERBATIM)
add_custom_target(sound_archive DEPENDS ${VOSTRAK_GAME_DIR}/sound.pck)
add_dependencies(game sound_archive)
