# make_font rasterises data/font.bmp from DejaVu Sans Mono with FreeType
# through SDL2_ttf. Only the generator and its check need SDL2_ttf, so
# without it they are left out and the rest builds as before.
pkg_check_modules(SDL2_TTF IMPORTED_TARGET SDL2_ttf)
set(QUARZEL_FONT_REGULAR /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
    CACHE FILEPATH "Font file of glyph set 0 of data/font.bmp")
set(QUARZEL_FONT_BOLD /usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf
    CACHE FILEPATH "Font file of glyph set 1 of data/font.bmp")

if(SDL2_TTF_FOUND)
  add_executable(make_font ${CMAKE_CURRENT_LIST_DIR}/make_font.cpp)
  target_link_libraries(make_font PRIVATE PkgConfig::SDL2_TTF)
  # `ninja font_image` writes the image anew into the source tree.
  add_custom_target(font_image
    COMMAND make_font ${CMAKE_SOURCE_DIR}/data/font.bmp ${QUARZEL_FONT_REGULAR} ${QUARZEL_FONT_BOLD}
    COMMENT "Rasterising data/font.bmp"
    VERBATIM)
endif()
