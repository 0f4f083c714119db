# A file the user chose drawn as authored (smoothing groups, runs of one
# material) against the bundled model's way, at 2.08 M triangles.
find_package(benchmark REQUIRED)
add_executable(bench_authored ${CMAKE_CURRENT_SOURCE_DIR}/bench_authored.cpp)
target_link_libraries(bench_authored PRIVATE
  quarzel_model quarzel_globals quarzel_gfx_d3dx quarzel_platform_headless quarzel_gfx_recording
  benchmark::benchmark)
