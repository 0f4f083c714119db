// A frame drawn without a window, written to an image file.
#pragma once

#include "gfx/d3d8.h"

#include <string>

// Writes the image `device` presented last to `path`: PNG when the name
// ends in ".png" (any letter case), else a 24-bit BMP as screenshots are.
// The file appears whole or not at all: the image goes into a new file
// beside `path`, which then takes its place (a link named `path` is
// replaced, never written through). False on any failure, with `error` set
// to one line and nothing left behind.
bool SavePicture(IDirect3DDevice8* device, const std::string& path, std::string* error);
