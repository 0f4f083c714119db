// The screen saved as an uncompressed 24-bit BMP file with the next free
// name of the series screen000.bmp ... screen998.bmp in the working
// directory.
#pragma once

#include "gfx/d3d8.h"

constexpr int kScreenshotNames = 999;

// Reads the displayed image back from `device` and writes it. Silent: any
// failure (device, memory, file) leaves no file and nothing allocated. An
// existing file is never written over; with every name taken the
// screenshot is dropped.
void WriteScreenshot(IDirect3DDevice8* device);
