# Many materials and face material groups: the material lookup stays linear.
find_package(benchmark REQUIRED)
add_executable(bench_materials ${CMAKE_CURRENT_SOURCE_DIR}/bench_materials.cpp)
target_link_libraries(bench_materials PRIVATE
  quarzel_model quarzel_globals quarzel_gfx_d3dx quarzel_platform_headless quarzel_gfx_recording
  benchmark::benchmark)
