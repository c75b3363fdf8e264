target_include_directories(bench_selection_overlays PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_selection_overlays PRIVATE VOSTRAK_GAME_DIR="${VOSTRAK_GAME_DIR}")
add_dependencies(bench_selection_overlays game)
