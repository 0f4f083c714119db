// Icon resource 101: a quartz crystal cluster on a rock, in the 16 colours of
// the classic VGA palette. One character per pixel: a hexadecimal palette
// index, '.' where the icon is transparent (its AND mask).
#include "platform/icon.h"

namespace platform {
namespace {

// Each source line holds two rows, so row 0 and row 1 stand side by side. IconRgba reads rows[0]
// to rows[31] without a null check, so all 32 strings must be present.
constexpr const char* kIcon32[32] = {
    "................................", "................................",
    "..............1.................", ".............11.................",
    "............1FB1................", "............1FBB1...............",
    "...........1FFBB1...............", "...........1FFBB91..............",
    "..........1FFFBB391.............", "..........1FFFBB391.............",
    "..........1FFBBB391.............", "..........1FFBBB391.............",
    "..........1FFBBB391.............", ".11.......1FFBBB391.............",
    ".1D11......1FBBB331.............", ".1DD51.....1FBBB331..........11.",
    ".1FD551....1FBBB331........11B1.", ".1FDD551...1FBBB331.......1FFB1.",
    ".1FDD551...1FBBB331..1...1FBB91.", ".1FFDD551..1FBBB331.11..1FBBB31.",
    "..1FDDD51..1FBBB3311FD1.1FBB391.", "..1FFDD551.1FBBB3311DD11FBB331..",
    "...1FDDD5511FBBB331FD51FFBB31...", "....1FDD5511FFBB331FD51FBB331...",
    "....1FDDD551FFBB3391D51BBB31....", ".....1FDD551FFBB3391D1FBB391....",
    ".....1FFDD51FFBB3391D1BB331.....", "......1F000008888880000031......",
    ".....0088888866686688888800.....", "...00888886668666866686888800...",
    "..0088866686668666866686688800..", "..0088886668666866686668688800..",
};

// Four rows to a source line here, drawn separately rather than scaled down from the larger image.
constexpr const char* kIcon16[16] = {
    ".......11.......", "......1FB1......", "......1FB1......", ".....1FFB31.....",
    ".....1FB391.....", ".11..1FB391.....", "1DD1.1FB391..11.", "1FD51FFB3911FB1.",
    ".1FD51FB3911BB1.", ".1FD51FB391FB31.", "..1FD1FB391FB1..", "..1FD1FB391B31..",
    "...1F1FB391B1...", "..00000888800...", ".0886668666880..", "08866686668688..",
};

} // namespace

// The position is the value of the hexadecimal digit in the rows, so reordering the entries
// recolours both images: 'B' is entry 11, 0x55FFFF, and 'F' is entry 15, white.
const std::uint32_t kIconPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// Any size but 16 gets the larger image, so a caller must go by the size in the result and not by
// the one it asked for: a request for 48 returns 32, and IconRgba then yields 32 * 32 * 4 = 4096
// bytes. The rows point to static data and stay valid.
IconImage ProgramIconImage(int size) {
    if (size == 16) {
        return {16, kIcon16};
    }
    return {32, kIcon32};
}

} // namespace platform
