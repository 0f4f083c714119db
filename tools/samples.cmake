# The generator of the default model data/kelvora.3ds and its textures.
add_executable(quarzel-make-sample ${CMAKE_CURRENT_LIST_DIR}/make_sample.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sample_images.cpp ${CMAKE_CURRENT_LIST_DIR}/sample_numbers.cpp)
# Fused multiply-adds round differently: the output must be the same bytes
# whatever the compiler and the target.
target_compile_options(quarzel-make-sample PRIVATE -ffp-contract=off)
