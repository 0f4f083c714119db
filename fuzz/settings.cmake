add_executable(fuzz_settings ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_settings.cpp)
target_link_libraries(fuzz_settings PRIVATE quarzel_settings)
target_link_options(fuzz_settings PRIVATE -fsanitize=fuzzer)
