# zlib is the yardstick of the method 0 unpacker; only this benchmark links it.
find_package(ZLIB REQUIRED)
target_link_libraries(bench_${name} PRIVATE ZLIB::ZLIB)
target_compile_definitions(bench_${name} PRIVATE VOSTRAK_SAMPLE_DIR="${CMAKE_SOURCE_DIR}/data")
