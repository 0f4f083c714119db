# quarzel-inspect: loads a model as the viewer does and prints what it holds.
# The headless platform records message boxes; the recording device lets the
# texture step decode images without a display.
add_executable(quarzel-inspect ${CMAKE_CURRENT_LIST_DIR}/model_report.cpp)
target_link_libraries(quarzel-inspect PRIVATE
  quarzel_model quarzel_globals quarzel_gfx_d3dx quarzel_platform_common
  quarzel_platform_headless quarzel_gfx_recording)
