/*
 * Maps Win32 resource names to handles and expands the palette-index rows of an icon image into
 * RGBA bytes. A handle is the address of a static object here, so the same resource gives the same
 * pointer each time and there is nothing to free. Both load functions put the name through
 * ResourceId and answer null for an identifier they do not carry.
 */
#include "platform/icon.h"

struct HICON__ {
    int id;
};
struct HCURSOR__ {
    int id;
};

namespace platform {
namespace {

HICON__ g_programIcon = {kProgramIconId};
// IDC_ARROW, IDC_IBEAM, IDC_WAIT, IDC_CROSS, IDC_UPARROW: 32512 to 32516.
HCURSOR__ g_cursors[5] = {{32512}, {32513}, {32514}, {32515}, {32516}};

// A name is either a small integer in a pointer or a real string, so the high bits are tested
// before anything is dereferenced. "#101" is built up as 1, 10, 101.
int ResourceId(LPCSTR name) {
    const auto value = reinterpret_cast<std::uintptr_t>(name);
    if ((value >> 16) == 0) {
        return static_cast<int>(value);
    }
    if (name[0] == '#') {
        int id = 0;
        for (const char* p = name + 1; *p != '\0'; ++p) {
            // Testing id before the multiplication keeps it at 655359 or less, so a long run of
            // digits cannot overflow int.
            if (*p < '0' || *p > '9' || id > 0xFFFF) {
                return -1;
            }
            id = id * 10 + (*p - '0');
        }
        return id;
    }
    return -1;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // Lower-case letters land here too, so 'a' would be drawn as transparent.
    return -1;
}

} // namespace

HICON ProgramIcon() {
    return &g_programIcon;
}

HICON LoadProgramIcon(HINSTANCE instance, LPCSTR name) {
    if (instance == nullptr || name == nullptr) {
        return nullptr;
    }
    return ResourceId(name) == kProgramIconId ? &g_programIcon : nullptr;
}

HCURSOR LoadStandardCursor(HINSTANCE instance, LPCSTR name) {
    if (instance != nullptr || name == nullptr) {
        return nullptr;
    }
    const int id = ResourceId(name);
    if (id < 32512 || id > 32516) {
        return nullptr;
    }
    // The range check above keeps the index within 0 to 4; 32514 gives 2.
    return &g_cursors[id - 32512];
}

std::vector<std::uint8_t> IconRgba(int size) {
    const IconImage image = ProgramIconImage(size);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(image.size) * image.size * 4, 0);
    for (int y = 0; y < image.size; ++y) {
        const char* row = image.rows[y];
        // A row that ends early leaves its remaining pixels zero, which is transparent.
        for (int x = 0; x < image.size && row[x] != '\0'; ++x) {
            const int index = HexValue(row[x]);
            if (index < 0) {
                continue; // transparent
            }
            const std::uint32_t rgb = kIconPalette[index];
            std::uint8_t* p = &out[(static_cast<std::size_t>(y) * image.size + x) * 4];
            p[0] = static_cast<std::uint8_t>(rgb >> 16);
            p[1] = static_cast<std::uint8_t>(rgb >> 8);
            p[2] = static_cast<std::uint8_t>(rgb);
            p[3] = 0xFF;
        }
    }
    return out;
}

} // namespace platform
