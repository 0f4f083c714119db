# Start to first frame and resident memory of the viewer on its default
# model and on a generated large one, beside a minimal SDL2 + GL program
# (starts its own Xvfb).
if(TARGET quarzel)
  find_package(benchmark REQUIRED)
  find_package(X11 REQUIRED)
  add_executable(bench_floor ${CMAKE_CURRENT_LIST_DIR}/floor_program.cpp)
  target_link_libraries(bench_floor PRIVATE SDL2::SDL2 OpenGL::GL)
  add_executable(bench_startup ${CMAKE_CURRENT_LIST_DIR}/bench_startup.cpp)
  target_link_libraries(bench_startup PRIVATE benchmark::benchmark X11::X11)
  target_compile_definitions(bench_startup PRIVATE
    QUARZEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QUARZEL_BINARY="$<TARGET_FILE:quarzel>"
    BENCH_FLOOR_BINARY="$<TARGET_FILE:bench_floor>")
  add_dependencies(bench_startup quarzel bench_floor)
  if(TARGET bench_frame)
    target_compile_definitions(bench_startup PRIVATE BENCH_FRAME_BINARY="$<TARGET_FILE:bench_frame>")
    add_dependencies(bench_startup bench_frame)
  endif()
endif()
