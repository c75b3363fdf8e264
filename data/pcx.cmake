# The PCX code module "engine\pcx.fnc", built by tools/pcxmodule, laid into the
# game folder as a loose file. The platform tests load it from there and also
# link its reader and writer directly; the fuzz target links the reader.
set(VOSTRAK_PCX_MODULE ${VOSTRAK_GAME_DIR}/engine/pcx.fnc)
add_custom_command(
  OUTPUT ${VOSTRAK_PCX_MODULE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VOSTRAK_GAME_DIR}/engine
  COMMAND ${CMAKE_COMMAND} -E copy ${PCX_MODULE_FILE} ${VOSTRAK_PCX_MODULE}
  DEPENDS ${PCX_MODULE_FILE} pcx_module
  COMMENT "Laying pcx.fnc into the game folder"
  VERBATIM)
add_custom_target(sample_pcx_module DEPENDS ${VOSTRAK_PCX_MODULE})
add_dependencies(game sample_pcx_module)

# The test and fuzz targets are defined after the recipes.
function(vostrak_wire_pcx_module)
  if(TARGET vostrak_platform_tests)
    add_dependencies(vostrak_platform_tests sample_pcx_module)
    target_link_libraries(vostrak_platform_tests PRIVATE pcx_codec)
  endif()
  if(TARGET fuzz_pcx_decoder)
    target_link_libraries(fuzz_pcx_decoder PRIVATE pcx_codec)
  endif()
endfunction()
cmake_language(DEFER CALL vostrak_wire_pcx_module)
