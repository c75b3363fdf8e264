# The main archive ${VOSTRAK_GAME_DIR}/vostrak.pck and the default settings
# file vostrak.dat of the game folder.
#
# Other recipes add their files to the main archive with
#   vostrak_archive_add(<entry name> <file> [<target that makes the file>])
# (entry names as the game looks them up, e.g. "texte\\error.str"). The archive
# is written once all recipes are read.

set_property(GLOBAL PROPERTY VOSTRAK_ARCHIVE_LINES "")
set_property(GLOBAL PROPERTY VOSTRAK_ARCHIVE_FILES "")
set_property(GLOBAL PROPERTY VOSTRAK_ARCHIVE_TARGETS "")

function(vostrak_archive_add entry file)
  set_property(GLOBAL APPEND PROPERTY VOSTRAK_ARCHIVE_LINES "${entry}=${file}")
  set_property(GLOBAL APPEND PROPERTY VOSTRAK_ARCHIVE_FILES "${file}")
  if(ARGC GREATER 2)
    set_property(GLOBAL APPEND PROPERTY VOSTRAK_ARCHIVE_TARGETS "${ARGV2}")
  endif()
endfunction()

# The sample texts of data/archive/, under their relative names.
file(GLOB_RECURSE VOSTRAK_ARCHIVE_SAMPLES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/archive/*)
foreach(sample ${VOSTRAK_ARCHIVE_SAMPLES})
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/data/archive ${sample})
  string(REPLACE "/" "\\" relative "${relative}")
  vostrak_archive_add("${relative}" "${sample}")
endforeach()

function(vostrak_write_main_archive)
  get_property(lines GLOBAL PROPERTY VOSTRAK_ARCHIVE_LINES)
  get_property(files GLOBAL PROPERTY VOSTRAK_ARCHIVE_FILES)
  get_property(targets GLOBAL PROPERTY VOSTRAK_ARCHIVE_TARGETS)
  string(REPLACE ";" "\n" content "${lines}")
  set(list_file ${CMAKE_BINARY_DIR}/vostrak_pck.list)
  file(GENERATE OUTPUT ${list_file} CONTENT "${content}\n")
  add_custom_command(
    OUTPUT ${VOSTRAK_GAME_DIR}/vostrak.pck
    COMMAND pcktool create ${VOSTRAK_GAME_DIR}/vostrak.pck @${list_file}
    DEPENDS pcktool ${files} ${targets} ${list_file}
    COMMENT "Packing the main archive vostrak.pck"
    VERBATIM)
  add_custom_target(main_archive DEPENDS ${VOSTRAK_GAME_DIR}/vostrak.pck)
  add_dependencies(game main_archive)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vostrak_write_main_archive)

add_custom_command(
  OUTPUT ${VOSTRAK_GAME_DIR}/vostrak.dat
  COMMAND pcktool settings ${CMAKE_SOURCE_DIR}/data/settings/vostrak.dat.txt ${VOSTRAK_GAME_DIR}/vostrak.dat
  DEPENDS pcktool ${CMAKE_SOURCE_DIR}/data/settings/vostrak.dat.txt
  COMMENT "Writing the default settings file vostrak.dat"
  VERBATIM)
add_custom_target(default_settings DEPENDS ${VOSTRAK_GAME_DIR}/vostrak.dat)
add_dependencies(game default_settings)
