add_executable(fuzz_model ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_model.cpp)
target_link_libraries(fuzz_model PRIVATE
  quarzel_model quarzel_globals quarzel_gfx_d3dx quarzel_platform_headless quarzel_gfx_recording)
target_link_options(fuzz_model PRIVATE -fsanitize=fuzzer)
