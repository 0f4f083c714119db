// Small JPEGs written by libjpeg into memory at test time, for formats no
// image tool on the machine writes (CMYK, YCCK, any number of scans).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include <cstdio>
#include <jpeglib.h>

namespace testjpeg {

// An 8 x 8 JPEG of `components` in `space`, every line `row`; `setup` sets
// what it needs once libjpeg's defaults are in place.
inline std::vector<std::uint8_t> Write(int components, J_COLOR_SPACE space,
                                       const std::vector<std::uint8_t>& row,
                                       const std::function<void(jpeg_compress_struct&)>& setup) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = 8;
    info.image_height = 8;
    info.input_components = components;
    info.in_color_space = space;
    jpeg_set_defaults(&info);
    setup(info);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> line = row;
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {line.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

} // namespace testjpeg
