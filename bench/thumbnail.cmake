# The thumbnailer entry's command line on the bundled model and on a
# generated large one, at the two sizes file managers ask for: time to the
# file written and peak resident memory (no display needed).
if(TARGET quarzel)
  find_package(benchmark REQUIRED)
  add_executable(bench_thumbnail ${CMAKE_CURRENT_LIST_DIR}/bench_thumbnail.cpp)
  target_link_libraries(bench_thumbnail PRIVATE benchmark::benchmark)
  target_compile_definitions(bench_thumbnail PRIVATE
    QUARZEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QUARZEL_BINARY="$<TARGET_FILE:quarzel>")
  add_dependencies(bench_thumbnail quarzel)
endif()
