target_include_directories(bench_game_frame PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_game_frame PRIVATE VOSTRAK_GAME_DIR="${VOSTRAK_GAME_DIR}")
add_dependencies(bench_game_frame game)
include(${CMAKE_SOURCE_DIR}/bench/rasterizer.cmake)  # the Mesa yardstick, where found
