# What a user's model costs through its textures and its records: time
# beside the work counted (decodes, textures made, bytes allocated).
find_package(benchmark REQUIRED)
add_executable(bench_textures ${CMAKE_CURRENT_SOURCE_DIR}/bench_textures.cpp)
target_link_libraries(bench_textures PRIVATE
  quarzel_model quarzel_globals quarzel_gfx_d3dx quarzel_platform_headless quarzel_gfx_recording
  benchmark::benchmark)
