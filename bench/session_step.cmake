target_include_directories(bench_session_step PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_session_step PRIVATE VOSTRAK_GAME_DIR="${VOSTRAK_GAME_DIR}")
add_dependencies(bench_session_step game)
