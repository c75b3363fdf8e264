target_compile_definitions(bench_path_search PRIVATE VOSTRAK_PATH01_FIELD="${VOSTRAK_GAME_DIR}/level/path01.fld")
add_dependencies(bench_path_search sample_levels)
