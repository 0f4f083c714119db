// Makes the viewer's font image: a 256 x 256 24-bit BMP of 16 x 16 cells,
// white glyphs on black, rasterised by FreeType (through SDL2_ttf) from a
// monospaced font's regular and bold faces.
//
//   make_font OUTPUT.bmp REGULAR.ttf BOLD.ttf
//
// Cell g holds glyph set g / 128, character 32 + g % 128. The viewer steps
// 11 units a character and draws each cell as a 16 x 16 quad, so a glyph
// keeps to the left 11 pixels of its cell; the rest of the cell overlaps
// the next character, where black adds nothing.
//
// The quads are drawn one texel to one pixel with linear filtering, and
// Direct3D's pixel centres fall on texel edges: the outermost pixels of a
// quad mix in the texels just outside its cell. So every cell keeps a black
// border (row 0, row 15, column 0 and the columns past the step), and no
// glyph bleeds into the text of its neighbours in the image.
#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kImageSize = 256;
constexpr int kCellSize = 16;
constexpr int kCellsPerRow = kImageSize / kCellSize;
constexpr int kFirstCode = 32;
constexpr int kLastCode = 127;
constexpr int kSetStride = 128; // cells between glyph set 0 and glyph set 1

// DejaVu Sans Mono at 15 pixels an em advances 9 pixels a character, its
// capitals are 11 pixels high and its descenders 3: rows 1 .. 11 above the
// baseline, rows 12 .. 14 below, columns 1 .. 10.
constexpr int kPixelSize = 15;
constexpr int kBaselineRow = 12; // the first cell row below the baseline
constexpr int kTopRow = 1;
constexpr int kBottomRow = kCellSize - 2;
constexpr int kPenColumn = 1;
constexpr int kAdvance = 11; // the viewer's character step, in pixels of the cell

using Image = std::vector<std::uint8_t>; // grey levels, top row first

// DEL has no glyph in the font: its cell stays black like the space's.
bool HasShape(int code) {
    return code > kFirstCode && code < kLastCode;
}

// Rasterises `code` with anti-aliasing and copies its coverage into the cell.
// A glyph that sticks out of rows 1 .. 14 but would fit them is moved in by
// its overhang (the grave accent and the dollar one row down, the
// underscore one row up), unless it stands on the baseline (the dot of bold
// i): that one, like a glyph taller than the rows (the bar, bold j), loses
// the rows outside.
bool DrawGlyph(TTF_Font* font, int code, int cell, Image& image) {
    if (!HasShape(code)) {
        return true;
    }
    if (!TTF_GlyphIsProvided32(font, static_cast<Uint32>(code))) {
        std::fprintf(stderr, "make_font: the font has no glyph for character %d\n", code);
        return false;
    }
    const SDL_Color white = {255, 255, 255, 255};
    SDL_Surface* rendered = TTF_RenderGlyph32_Blended(font, static_cast<Uint32>(code), white);
    if (rendered == nullptr) {
        std::fprintf(stderr, "make_font: cannot render character %d: %s\n", code, TTF_GetError());
        return false;
    }
    SDL_Surface* glyph = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(rendered);
    if (glyph == nullptr) {
        std::fprintf(stderr, "make_font: cannot convert character %d: %s\n", code, SDL_GetError());
        return false;
    }

    // Blended glyphs are white with the coverage in alpha.
    const int ascent = TTF_FontAscent(font);
    auto coverage = [&](int x, int y) {
        const auto* row = static_cast<const std::uint8_t*>(glyph->pixels) + y * glyph->pitch;
        std::uint32_t pixel;
        std::memcpy(&pixel, row + 4 * x, sizeof pixel);
        return static_cast<std::uint8_t>(pixel >> 24);
    };
    // The cell rows the ink would take without moving.
    int inkTop = kCellSize, inkBottom = -1;
    for (int y = 0; y < glyph->h; ++y) {
        for (int x = 0; x < glyph->w; ++x) {
            if (coverage(x, y) != 0) {
                inkTop = std::min(inkTop, y - ascent + kBaselineRow);
                inkBottom = std::max(inkBottom, y - ascent + kBaselineRow);
            }
        }
    }
    const bool fits = inkBottom - inkTop <= kBottomRow - kTopRow;
    const bool standsOnBaseline = inkBottom == kBaselineRow - 1;
    int shift = 0; // rows the glyph moves down
    if (fits && inkBottom > kBottomRow) {
        shift = kBottomRow - inkBottom;
    } else if (fits && inkTop < kTopRow && !standsOnBaseline) {
        shift = kTopRow - inkTop;
    }

    const int cellX = (cell % kCellsPerRow) * kCellSize;
    const int cellY = (cell / kCellsPerRow) * kCellSize;
    for (int y = 0; y < glyph->h; ++y) {
        const int row = y - ascent + kBaselineRow + shift;
        if (row < kTopRow || row > kBottomRow) {
            continue;
        }
        for (int x = 0; x < glyph->w; ++x) {
            const int column = x + kPenColumn;
            const std::uint8_t value = coverage(x, y);
            if (value == 0) {
                continue;
            }
            if (column >= kAdvance) {
                std::fprintf(stderr, "make_font: character %d is wider than a character step\n",
                             code);
                SDL_FreeSurface(glyph);
                return false;
            }
            image[static_cast<size_t>(cellY + row) * kImageSize + cellX + column] = value;
        }
    }
    SDL_FreeSurface(glyph);
    return true;
}

bool DrawGlyphSet(const char* fontFile, int set, Image& image) {
    TTF_Font* font = TTF_OpenFont(fontFile, kPixelSize);
    if (font == nullptr) {
        std::fprintf(stderr, "make_font: cannot open %s: %s\n", fontFile, TTF_GetError());
        return false;
    }
    TTF_SetFontHinting(font, TTF_HINTING_NORMAL);
    TTF_SetFontKerning(font, 0);
    bool ok = true;
    for (int code = kFirstCode; code <= kLastCode && ok; ++code) {
        ok = DrawGlyph(font, code, kSetStride * set + code - kFirstCode, image);
    }
    TTF_CloseFont(font);
    return ok;
}

void PutLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// A plain BITMAPFILEHEADER + BITMAPINFOHEADER file, rows bottom-up; a row
// of 256 pixels is 768 bytes, already a multiple of four.
std::vector<std::uint8_t> EncodeBmp(const Image& image) {
    constexpr std::uint32_t kHeaderBytes = 14 + 40;
    constexpr std::uint32_t kPixelBytes = kImageSize * kImageSize * 3;
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderBytes + kPixelBytes);
    out.push_back('B');
    out.push_back('M');
    PutLittleEndian(out, kHeaderBytes + kPixelBytes, 4);
    PutLittleEndian(out, 0, 4);
    PutLittleEndian(out, kHeaderBytes, 4);
    PutLittleEndian(out, 40, 4);
    PutLittleEndian(out, kImageSize, 4);
    PutLittleEndian(out, kImageSize, 4);
    PutLittleEndian(out, 1, 2);  // planes
    PutLittleEndian(out, 24, 2); // bits a pixel
    PutLittleEndian(out, 0, 4);  // BI_RGB
    PutLittleEndian(out, kPixelBytes, 4);
    PutLittleEndian(out, 2835, 4); // 72 dots an inch
    PutLittleEndian(out, 2835, 4);
    PutLittleEndian(out, 0, 4);
    PutLittleEndian(out, 0, 4);
    for (int y = kImageSize - 1; y >= 0; --y) {
        for (int x = 0; x < kImageSize; ++x) {
            const std::uint8_t grey = image[static_cast<size_t>(y) * kImageSize + x];
            out.insert(out.end(), {grey, grey, grey});
        }
    }
    return out;
}

bool WriteFile(const char* fileName, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(fileName, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "make_font: cannot create %s\n", fileName);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "make_font: cannot write %s\n", fileName);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_font OUTPUT.bmp REGULAR.ttf BOLD.ttf\n");
        return 2;
    }
    if (TTF_Init() != 0) {
        std::fprintf(stderr, "make_font: %s\n", TTF_GetError());
        return 1;
    }
    Image image(static_cast<size_t>(kImageSize) * kImageSize, 0);
    const bool drawn = DrawGlyphSet(argv[2], 0, image) && DrawGlyphSet(argv[3], 1, image);
    TTF_Quit();
    if (!drawn || !WriteFile(argv[1], EncodeBmp(image))) {
        return 1;
    }
    return 0;
}
