# Time from process start to the first presented frame (starts its own Xvfb).
if(TARGET quarzel)
  find_package(benchmark REQUIRED)
  find_package(X11 REQUIRED)
  add_executable(bench_startup ${CMAKE_CURRENT_LIST_DIR}/bench_startup.cpp)
  target_link_libraries(bench_startup PRIVATE benchmark::benchmark X11::X11)
  target_compile_definitions(bench_startup PRIVATE
    QUARZEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QUARZEL_BINARY="$<TARGET_FILE:quarzel>")
  add_dependencies(bench_startup quarzel)
endif()
