target_include_directories(bench_battle PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_battle PRIVATE VOSTRAK_GAME_DIR="${VOSTRAK_GAME_DIR}")
add_dependencies(bench_battle game)
