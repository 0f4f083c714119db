# Loading and preparing a large model, against reading its bytes alone.
find_package(benchmark REQUIRED)
add_executable(bench_load ${CMAKE_CURRENT_SOURCE_DIR}/bench_load.cpp)
target_link_libraries(bench_load PRIVATE
  quarzel_model quarzel_globals quarzel_gfx_d3dx quarzel_platform_headless quarzel_gfx_recording
  benchmark::benchmark)
