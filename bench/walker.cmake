target_include_directories(bench_walker PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_walker PRIVATE VOSTRAK_GAME_DIR="${VOSTRAK_GAME_DIR}")
add_dependencies(bench_walker game)
