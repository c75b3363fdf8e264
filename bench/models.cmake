target_compile_definitions(bench_models PRIVATE VOSTRAK_MODEL_FOLDER="${CMAKE_SOURCE_DIR}/data/models")
