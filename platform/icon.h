// The program's icon resource and the standard cursor handle.
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <vector>

namespace platform {

constexpr int kProgramIconId = 101;

// Rows of palette indices, one character per pixel ('0'-'9', 'A'-'F'), '.'
// for transparent pixels.
struct IconImage {
    int size;
    const char* const* rows;
};
IconImage ProgramIconImage(int size);        // 32 or 16
extern const std::uint32_t kIconPalette[16]; // 0xRRGGBB

// Handle of icon resource 101.
HICON ProgramIcon();
// LoadIconA: the program's icon for its own identifier (as
// MAKEINTRESOURCE(101) or "#101") and any instance; null for every other
// resource, the program carries no other icon.
HICON LoadProgramIcon(HINSTANCE instance, LPCSTR name);
// LoadCursorA: the system's standard cursors (null instance, IDC_ values).
HCURSOR LoadStandardCursor(HINSTANCE instance, LPCSTR name);

// R, G, B, A bytes of the image, row by row from the top; size*size*4 bytes.
std::vector<std::uint8_t> IconRgba(int size);

} // namespace platform
