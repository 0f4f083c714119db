# Processor time of an idle viewer window (starts its own Xvfb).
if(TARGET quarzel)
  find_package(X11 REQUIRED)
  add_executable(bench_idle ${CMAKE_CURRENT_LIST_DIR}/bench_idle.cpp)
  target_link_libraries(bench_idle PRIVATE X11::X11)
  target_compile_definitions(bench_idle PRIVATE
    QUARZEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QUARZEL_BINARY="$<TARGET_FILE:quarzel>")
  add_dependencies(bench_idle quarzel)
endif()
