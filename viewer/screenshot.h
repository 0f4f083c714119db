// The screen saved as an uncompressed 24-bit BMP file with the next free
// name of the series screen000.bmp ... screen998.bmp in the working
// directory.
#pragma once

#include "gfx/d3d8.h"

#include <cstdio>
#include <memory>

constexpr int kScreenshotNames = 999;

// Reads the displayed image back from `device` and writes it. Silent: any
// failure (device, memory, file) leaves no file and nothing allocated. An
// existing file is never written over; with every name taken the
// screenshot is dropped.
void WriteScreenshot(IDirect3DDevice8* device);

// The parts of it that other image writers share.

// The image last presented, read back into a new A8R8G8B8 image surface of
// the display's size; null when the device cannot give it.
IDirect3DSurface8* CaptureFrontBuffer(IDirect3DDevice8* device);

// A whole 24-bit BMP file in memory: both headers, then the rows.
struct BmpFile {
    std::unique_ptr<BYTE[]> bytes;
    std::size_t size = 0;
};
// The surface as a BMP file; empty when it cannot be locked, is too large
// for the format, or no memory is left.
BmpFile EncodeBmp(IDirect3DSurface8* surface);
// The file's headers and rows, each in one write; false on a short write.
bool WriteBmp(std::FILE* file, const BmpFile& bmp);
