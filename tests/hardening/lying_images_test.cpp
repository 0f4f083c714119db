// Images that lie: cut off, claiming a size they do not have, pointing at
// pixels that are not there. Each is refused before any allocation of its
// claimed size, and the program treats it as a missing image.
#include "app/globals.h"
#include "gfx/image_decode.h"
#include "tests/app/app_fixture.h"

#include <SDL.h>
#include <SDL_image.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

const char kNotFoundCaption[] = "Nen\xE1jden\xFD s\xFA"
                                "bor";

void PutLe32(Bytes& b, size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutBe32(Bytes& b, size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

std::uint32_t Crc32(const std::uint8_t* data, size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

size_t Find(const Bytes& b, std::initializer_list<std::uint8_t> pattern) {
    for (size_t i = 0; i + pattern.size() <= b.size(); ++i) {
        if (std::equal(pattern.begin(), pattern.end(), b.begin() + static_cast<long>(i)))
            return i;
    }
    return b.size();
}

// A real image written by SDL: noise, so that the compressed formats have
// long pixel data to cut into.
Bytes Encode(const std::string& extension, int width, int height) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                     y * surface->pitch);
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            row[x] = 0xFF000000u | (state >> 8);
        }
    }
    const std::string path =
        (fs::temp_directory_path() / ("quarzel-lie-" + std::to_string(getpid()) + extension))
            .string();
    if (extension == ".png") {
        IMG_SavePNG(surface, path.c_str());
    } else if (extension == ".jpg") {
        IMG_SaveJPG(surface, path.c_str(), 90);
    } else {
        SDL_Surface* rgb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_BGR24, 0);
        SDL_SaveBMP(rgb, path.c_str());
        SDL_FreeSurface(rgb);
    }
    SDL_FreeSurface(surface);
    std::ifstream in(path, std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    fs::remove(path);
    return bytes;
}

Bytes Cut(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

Bytes TruncatedPng() {
    const Bytes png = Encode(".png", 32, 32);
    return Cut(png, png.size() / 2);
}

// Cut inside the entropy-coded data, after the start of scan: the JPEG
// decoder would pad the rest with an invented end and call it an image.
Bytes TruncatedJpeg() {
    const Bytes jpeg = Encode(".jpg", 32, 32);
    const size_t scan = Find(jpeg, {0xFF, 0xDA});
    EXPECT_LT(scan + 200, jpeg.size());
    return Cut(jpeg, scan + 100);
}

Bytes PngClaiming(std::uint32_t width, std::uint32_t height) {
    Bytes png = Encode(".png", 4, 4);
    PutBe32(png, 16, width);
    PutBe32(png, 20, height);
    PutBe32(png, 29, Crc32(png.data() + 12, 17)); // type and data of IHDR
    return png;
}

Bytes BmpClaiming(std::uint32_t width, std::uint32_t height) {
    Bytes bmp = Encode(".bmp", 4, 4);
    PutLe32(bmp, 18, width);
    PutLe32(bmp, 22, height);
    return bmp;
}

Bytes BmpWithPixelOffset(std::uint32_t offset) {
    Bytes bmp = Encode(".bmp", 4, 4);
    PutLe32(bmp, 10, offset);
    return bmp;
}

// A 24-bit uncompressed TGA of 4 x 4 that ends after two rows.
Bytes TruncatedTga() {
    Bytes tga(18 + 4 * 4 * 3, 0x80);
    std::fill(tga.begin(), tga.begin() + 18, 0);
    tga[2] = 2;
    tga[12] = 4;
    tga[14] = 4;
    tga[16] = 24;
    return Cut(tga, 18 + 2 * 4 * 3);
}

// One 2 x 2 image whose data sub-blocks stop before their terminator.
Bytes TruncatedGif() {
    static const char gif[] = "GIF89a\x02\x00\x02\x00\x80\x00\x00" // screen, 2-entry table
                              "\x00\x00\x00\xFF\xFF\xFF"
                              ",\x00\x00\x00\x00\x02\x00\x02\x00\x00" // the image
                              "\x02\x03\x84\x1D";                     // 2 of 3 data bytes
    return Bytes(gif, gif + sizeof gif - 1);
}

struct Lie {
    const char* name;
    Bytes (*make)();
    gfx::DecodeStatus status;
};

const Lie kLies[] = {
    {"TruncatedPng", TruncatedPng, gfx::DecodeStatus::Undecodable},
    {"TruncatedJpeg", TruncatedJpeg, gfx::DecodeStatus::Undecodable},
    {"PngClaiming30000Square", [] { return PngClaiming(30000, 30000); },
     gfx::DecodeStatus::TooLarge},
    {"BmpClaiming30000Square", [] { return BmpClaiming(30000, 30000); },
     gfx::DecodeStatus::TooLarge},
    {"BmpPixelsPastTheEnd", [] { return BmpWithPixelOffset(100000); },
     gfx::DecodeStatus::Undecodable},
    // SDL would read the headers as pixels.
    {"BmpPixelsInsideTheHeaders", [] { return BmpWithPixelOffset(20); },
     gfx::DecodeStatus::Undecodable},
    // SDL would fill the missing rows with whatever it had.
    {"BmpMissingRows", [] { return Cut(Encode(".bmp", 16, 16), 54 + 16 * 48 / 2); },
     gfx::DecodeStatus::Undecodable},
    {"TruncatedTga", TruncatedTga, gfx::DecodeStatus::Undecodable},
    {"TruncatedGif", TruncatedGif, gfx::DecodeStatus::Undecodable},
    // Found by the texture fuzzer: a header read from the wrong place gives
    // 262144 x 262144; SDL asked for 64 GiB.
    {"BmpClaimingASideOf262144", [] { return BmpClaiming(262144, 262144); },
     gfx::DecodeStatus::TooLarge},
    // Also found by fuzzing: SDL2_image's SVG reader leaked. Formats other
    // than the five a texture can have are never handed to a reader.
    {"SvgText", [] { return Bytes{'<', 's', 'v', 'g', '>', '<', '/', 's', 'v', 'g', '>'}; },
     gfx::DecodeStatus::Undecodable},
};

void PrintTo(const Lie& lie, std::ostream* out) {
    *out << lie.name;
}

long PeakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

class LyingImageTest : public testing::TestWithParam<Lie> {};

// The claimed sizes would need gigabytes: the process's peak stays where it
// was, so nothing of that size was allocated and touched.
TEST_P(LyingImageTest, DecoderRefusesBeforeAllocating) {
    const Lie& lie = GetParam();
    const Bytes bytes = lie.make();
    const long before = PeakResidentMiB();
    gfx::Image image;
    const char* hint = std::string(lie.name).find("Tga") != std::string::npos ? "TGA" : nullptr;
    EXPECT_EQ(gfx::DecodeImageMemory(bytes.data(), bytes.size(), hint, &image), lie.status);
    EXPECT_TRUE(image.pixels.empty());
    EXPECT_LT(PeakResidentMiB() - before, 64);
}

INSTANTIATE_TEST_SUITE_P(Lies, LyingImageTest, testing::ValuesIn(kLies),
                         [](const testing::TestParamInfo<Lie>& info) {
                             return std::string(info.param.name);
                         });

// The same files where the program reads its images: a texture of the
// model and the font.
struct Placement {
    const Lie* lie;
    const char* file; // in data/
};

std::vector<Placement> Placements() {
    std::vector<Placement> placements;
    for (const Lie& lie : kLies) {
        const bool tga = std::string(lie.name).find("Tga") != std::string::npos;
        if (!tga)
            placements.push_back({&lie, "font.bmp"});
        placements.push_back({&lie, tga ? "rock.tga" : "quartz.png"});
    }
    return placements;
}

std::string PlacementName(const Placement& place) {
    std::string file = place.file;
    return std::string(place.lie->name) + "As" + file.substr(0, file.find('.'));
}

void PrintTo(const Placement& place, std::ostream* out) {
    *out << PlacementName(place);
}

class LyingImageInProgramTest : public AppTest, public testing::WithParamInterface<Placement> {};

TEST_P(LyingImageInProgramTest, IsReportedLikeAMissingImage) {
    const Placement& place = GetParam();
    WriteSettings("fullscreen = n\n");
    std::string file = place.file;
    if (file == "rock.tga") {
        // The model names rock.bmp; a TGA under another name is read as one
        // only when its header looks whole, so the model is made to name a
        // TGA: the same bytes with the name changed, whose length must not
        // change.
        std::ifstream in("data/kelvora.3ds", std::ios::binary);
        std::string model{std::istreambuf_iterator<char>(in), {}};
        const size_t at = model.find("rock.bmp");
        ASSERT_NE(at, std::string::npos);
        model.replace(at, 8, "rock.tga");
        RemoveData("kelvora.3ds");
        std::ofstream("data/kelvora.3ds", std::ios::binary) << model;
    } else {
        RemoveData(file);
    }
    const Bytes bytes = place.lie->make();
    std::ofstream("data/" + file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));

    const int status = RunProgram([](int poll) {
        if (poll == 1)
            headless::KeyDown(VK_ESCAPE);
    });

    EXPECT_EQ(status, 0);
    EXPECT_EQ(g_initFailed, 1);
    EXPECT_EQ(Boxes(),
              (std::vector<Box>{{"data/" + file, kNotFoundCaption, MB_OK},
                                {"Couldn't initialize scene.", "ERROR", MB_ICONEXCLAMATION}}));
    ExpectAllReleased();
}

INSTANTIATE_TEST_SUITE_P(Lies, LyingImageInProgramTest, testing::ValuesIn(Placements()),
                         [](const testing::TestParamInfo<Placement>& info) {
                             return PlacementName(info.param);
                         });

} // namespace
