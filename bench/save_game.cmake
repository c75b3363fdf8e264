target_include_directories(bench_save_game PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_save_game PRIVATE VOSTRAK_GAME_DIR="${VOSTRAK_GAME_DIR}")
add_dependencies(bench_save_game game)
