target_include_directories(bench_placement PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_placement PRIVATE VOSTRAK_GAME_DIR="${VOSTRAK_GAME_DIR}")
add_dependencies(bench_placement game)
