# Mesa's software renderer (llvmpipe through OSMesa) is the yardstick of the
# rasterizer; without it the benchmark measures our fillers alone.
find_path(OSMESA_INCLUDE_DIR GL/osmesa.h)
find_library(OSMESA_LIBRARY OSMesa)
if(OSMESA_INCLUDE_DIR AND OSMESA_LIBRARY)
  target_include_directories(bench_${name} PRIVATE ${OSMESA_INCLUDE_DIR})
  target_link_libraries(bench_${name} PRIVATE ${OSMESA_LIBRARY})
  target_compile_definitions(bench_${name} PRIVATE VOSTRAK_BENCH_OSMESA=1)
else()
  message(STATUS "bench_rasterizer without the Mesa comparison: OSMesa not found (Debian libosmesa6-dev)")
endif()
