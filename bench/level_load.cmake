target_include_directories(bench_level_load PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_level_load PRIVATE VOSTRAK_GAME_DIR="${VOSTRAK_GAME_DIR}")
add_dependencies(bench_level_load game)
