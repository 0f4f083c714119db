// JPEG through libjpeg-turbo's own API: errors end the decode instead of the
// process, warnings are dropped, the memory for a progressive file's
// coefficients is capped, and a file of too many scans is refused.
#include "gfx/image_formats.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>
#include <new>
#include <vector>

namespace gfx {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf escape;
    bool outOfMemory;
};

[[noreturn]] void OnError(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    errors->outOfMemory = info->err->msg_code == JERR_OUT_OF_MEMORY;
    std::longjmp(errors->escape, 1);
}

void OnMessage(j_common_ptr, int) {}

// Called at least once a scan while the input is consumed.
void OnProgress(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxJpegScans)
        ERREXIT(info, JERR_NOT_COMPILED); // any error code ends it
}

// Adobe's applications store CMYK inverted (0 is full ink); other writers
// store ink. Each channel becomes what its ink and the black leave of the
// light.
void CmykToRgb(const JSAMPLE* cmyk, UINT width, bool inverted, std::uint32_t* out) {
    for (UINT x = 0; x < width; ++x, cmyk += 4) {
        std::uint32_t light[4] = {cmyk[0], cmyk[1], cmyk[2], cmyk[3]};
        if (!inverted) {
            for (std::uint32_t& value : light)
                value = 255 - value;
        }
        const auto channel = [&](int i) { return (light[i] * light[3] + 127) / 255; };
        out[x] = 0xFF000000u | channel(0) << 16 | channel(1) << 8 | channel(2);
    }
}

// The longjmp target lives here, where no object with a destructor is in
// scope; `out` is sized by the caller.
DecodeStatus Run(jpeg_decompress_struct& info, ErrorManager& errors, const std::uint8_t* data,
                 std::size_t size, const ImageHeader& header, std::uint8_t* cmykRow, Image* out) {
    if (setjmp(errors.escape) != 0)
        return errors.outOfMemory ? DecodeStatus::OutOfMemory : DecodeStatus::Undecodable;
    jpeg_create_decompress(&info);
    // The coefficients of a progressive file take two bytes a sample; beyond
    // that the decoder would need a backing store, which it does not have.
    info.mem->max_memory_to_use =
        static_cast<long>(std::size_t{header.width} * header.height * 8 + (std::size_t{16} << 20));
    jpeg_progress_mgr progress{};
    progress.progress_monitor = OnProgress;
    info.progress = &progress;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (info.image_width != header.width || info.image_height != header.height)
        return DecodeStatus::Undecodable;
    const bool cmyk = info.num_components == 4;
    // libjpeg turns YCCK into CMYK itself.
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    if (info.output_width != header.width || info.output_height != header.height ||
        info.output_components != 4 || (cmyk && cmykRow == nullptr))
        return DecodeStatus::Undecodable;
    while (info.output_scanline < info.output_height) {
        std::uint32_t* row = &out->pixels[std::size_t{info.output_scanline} * header.width];
        JSAMPROW target = cmyk ? cmykRow : reinterpret_cast<JSAMPROW>(row);
        if (jpeg_read_scanlines(&info, &target, 1) != 1)
            return DecodeStatus::Undecodable;
        if (cmyk)
            CmykToRgb(cmykRow, header.width, header.adobe, row);
    }
    jpeg_finish_decompress(&info);
    return DecodeStatus::Ok;
}

} // namespace

DecodeStatus DecodeJpeg(const std::uint8_t* data, std::size_t size, const ImageHeader& header,
                        Image* out) {
    if (!AllocateImage(header, out))
        return DecodeStatus::OutOfMemory;
    std::vector<std::uint8_t> cmykRow;
    try {
        if (header.cmyk)
            cmykRow.resize(std::size_t{header.width} * 4);
    } catch (const std::bad_alloc&) {
        *out = Image{};
        return DecodeStatus::OutOfMemory;
    }
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.emit_message = OnMessage;
    errors.base.output_message = [](j_common_ptr) {};
    const DecodeStatus status =
        Run(info, errors, data, size, header, cmykRow.empty() ? nullptr : cmykRow.data(), out);
    jpeg_destroy_decompress(&info);
    if (status != DecodeStatus::Ok)
        *out = Image{};
    return status;
}

} // namespace gfx
