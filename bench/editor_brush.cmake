target_compile_definitions(bench_editor_brush PRIVATE VOSTRAK_PATH01_FIELD="${VOSTRAK_GAME_DIR}/level/path01.fld")
add_dependencies(bench_editor_brush sample_levels)
