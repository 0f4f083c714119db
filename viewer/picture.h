// A frame drawn without a window, written to an image file.
#pragma once

#include "gfx/d3d8.h"
#include "gfx/png_encode.h"
#include "viewer/screenshot.h"

#include <cstdint>
#include <optional>
#include <string>

enum class PictureFormat { Png, Bmp };

// The format a picture's file name asks for: ".png" or ".bmp" at its end,
// in any letter case; none for any other name.
std::optional<PictureFormat> PictureFormatOf(const std::string& path);

// A whole image file in memory.
struct EncodedPicture {
    BmpFile bmp;
    gfx::PngFile png;
    const std::uint8_t* Bytes() const { return bmp.bytes ? bmp.bytes.get() : png.bytes.get(); }
    std::size_t Size() const { return bmp.bytes ? bmp.size : png.size; }
};

// The image `device` presented last, encoded. A PNG of a picture drawn over
// transparent black (`transparent`) keeps its alpha, its colours made
// straight again; otherwise it is opaque RGB. A BMP is always 24-bit, as
// screenshots are. False with `error` set to one line when the image
// cannot be read back or memory runs out.
bool EncodePicture(IDirect3DDevice8* device, PictureFormat format, bool transparent,
                   EncodedPicture* picture, std::string* error);

// Asked between the steps of a write: true when the write must stop.
using StopRequested = bool (*)();

// Writes `size` bytes as the file `path`, never leaving a partial picture
// there. A regular file already there is written in place, so that a
// caller's open handle sees the picture; on a failure it is left empty.
// Anything else (no file, a link, a FIFO) is replaced by a new file that
// is written under a unique hidden name beside it and renamed into place,
// or removed on a failure; a link is never written through. `stopRequested`
// counts as a failure (with no message). False with `error` set to one line
// on any failure.
bool WritePicture(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                  std::string* error, StopRequested stopRequested = nullptr);

// EncodePicture in the format the name asks for, then WritePicture.
bool SavePicture(IDirect3DDevice8* device, const std::string& path, bool transparent,
                 std::string* error);
