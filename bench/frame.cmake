# The viewer's frame rate next to a bare OpenGL loop (starts its own Xvfb).
if(TARGET quarzel_platform_sdl AND TARGET quarzel_gfx_gl)
  find_package(benchmark REQUIRED)
  find_package(X11 REQUIRED)
  add_executable(bench_frame ${CMAKE_CURRENT_LIST_DIR}/bench_frame.cpp)
  target_link_libraries(bench_frame PRIVATE
    quarzel_platform_sdl quarzel_gfx_gl
    quarzel_app quarzel_viewer quarzel_text quarzel_model quarzel_settings quarzel_globals
    quarzel_gfx_d3dx quarzel_platform_common
    benchmark::benchmark SDL2::SDL2 PkgConfig::SDL2_IMAGE OpenGL::GL X11::X11)
  target_compile_definitions(bench_frame PRIVATE QUARZEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
