// Images built to hurt their reader: cut inside a chunk, LZW codes that lead
// nowhere, thousands of scans. Each ends promptly (the test's timeout bounds
// a hang) as a texture that cannot be loaded: one warning, and the model
// drawn in its material's colour.
#include "gfx/image_decode.h"
#include "model_fixture.h"
#include "tests/common/jpeg_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutBe32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void PngChunk(Bytes& png, const char* type, const Bytes& data) {
    PutBe32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    PutBe32(png, Crc32(png.data() + start, png.size() - start));
}

// The signature and the header of an 8 x 8 RGB image: 33 bytes.
Bytes PngStart() {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PngChunk(png, "IHDR", {0, 0, 0, 8, 0, 0, 0, 8, 8, 2, 0, 0, 0});
    return png;
}

Bytes Cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// A text chunk that claims 1000 bytes, cut off at byte 60 of the file.
Bytes PngCutInAncillaryChunk() {
    Bytes png = PngStart();
    PngChunk(png, "tEXt", Bytes(1000, 'a'));
    return Cut(png, 60);
}

// A gAMA chunk of 5 bytes instead of 4, cut after its fourth: 45 bytes.
Bytes PngWithLongGammaAtTheEnd() {
    Bytes png = PngStart();
    PngChunk(png, "gAMA", {0, 0, 0xB1, 0x8F, 0});
    return Cut(png, 45);
}

// A 16 x 16 image of a 4-entry table whose LZW data is noise: codes beyond
// those yet defined, and no end code.
Bytes GifWithDamagedLzw() {
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0, 0x81, 0, 0};
    for (std::uint8_t i = 0; i < 4; ++i)
        gif.insert(gif.end(), {std::uint8_t(i * 60), std::uint8_t(255 - i * 60), 7});
    gif.insert(gif.end(), {',', 0, 0, 0, 0, 16, 0, 16, 0, 0, 2});
    std::uint32_t state = 4; // noise on which SDL_image's reader crashed
    for (int block = 0; block < 3; ++block) {
        gif.push_back(100);
        for (int i = 0; i < 100; ++i) {
            state = state * 1103515245u + 12345u;
            gif.push_back(static_cast<std::uint8_t>(state >> 16));
        }
    }
    gif.insert(gif.end(), {0, ';'});
    return gif;
}

// A progressive 8 x 8 grey JPEG whose last scan is repeated until the file
// holds `scans` of them: the decoder warns about each repeat and goes on.
Bytes JpegOfScans(int scans) {
    int written = 0;
    const Bytes jpeg = testjpeg::Write(1, JCS_GRAYSCALE, {0, 30, 60, 90, 120, 150, 180, 210},
                                       [&](jpeg_compress_struct& info) {
                                           jpeg_simple_progression(&info);
                                           written = info.num_scans;
                                       });
    // The last start of scan up to the end-of-image marker.
    std::size_t last = 0;
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            last = i;
    const Bytes scan(jpeg.begin() + static_cast<long>(last), jpeg.end() - 2);
    Bytes file(jpeg.begin(), jpeg.end() - 2);
    for (int i = written; i < scans; ++i)
        file.insert(file.end(), scan.begin(), scan.end());
    file.insert(file.end(), {0xFF, 0xD9});
    return file;
}

// The decoder's limit is on scans: a file at it decodes, one past it does
// not, however cheap its scans.
TEST(HostileImageDecode, AJpegOfMoreThanAHundredScansIsRefused) {
    const struct {
        int scans;
        gfx::DecodeStatus status;
    } cases[] = {
        {100, gfx::DecodeStatus::Ok},
        {101, gfx::DecodeStatus::Undecodable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scans);
        const Bytes jpeg = JpegOfScans(c.scans);
        gfx::Image image;
        EXPECT_EQ(gfx::DecodeImageMemory(jpeg.data(), jpeg.size(), nullptr, &image), c.status);
        EXPECT_EQ(image.pixels.size(), c.status == gfx::DecodeStatus::Ok ? 64u : 0u);
    }
}

struct Hostile {
    const char* name;
    const char* file;
    Bytes (*make)();
};

const Hostile kHostile[] = {
    {"PngCutInAncillaryChunk", "skin.png", PngCutInAncillaryChunk},
    {"PngWithLongGammaAtTheEnd", "skin.png", PngWithLongGammaAtTheEnd},
    {"GifWithDamagedLzw", "skin.gif", GifWithDamagedLzw},
    {"JpegOf5000Scans", "skin.jpg", [] { return JpegOfScans(5000); }},
};

void PrintTo(const Hostile& hostile, std::ostream* out) {
    *out << hostile.name;
}

class HostileTextureTest : public ModelTest, public testing::WithParamInterface<Hostile> {};

TEST_P(HostileTextureTest, EndsAsOneWarningAndTheModelInItsColour) {
    const Hostile& hostile = GetParam();
    WriteFile(hostile.file, hostile.make());
    path = dir.File("model.3ds");
    ASSERT_TRUE(cw::WriteFile(
        path, cw::Model([&](cw::Writer& w) {
            w.Material({.name = "Skin", .diffuse = cw::Rgb{200, 100, 50}, .mapFile = hostile.file});
            cw::MeshSpec mesh = Triangle("Body", {{"Skin", {0}}});
            mesh.texCoords = {{0, 0}, {1, 0}, {0, 1}};
            w.Object(mesh);
        })));
    model = std::make_unique<Model3ds>(path.c_str(), MissingTextures::Warn);

    EXPECT_EQ(g_initFailed, 0);
    EXPECT_EQ(Boxes(), (std::vector<Box>{{"Warning", "Some textures of " + path +
                                                         " could not be loaded; what uses them is "
                                                         "drawn in its material's colour:\n" +
                                                         dir.File(hostile.file)}}));
    ASSERT_NE(model->textures, nullptr);
    EXPECT_EQ(model->textures[0].texture, nullptr);
    EXPECT_TRUE(model->meshes.at(0).textured);
    EXPECT_EQ(recording::CallsNamed("CreateTexture").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, HostileTextureTest, testing::ValuesIn(kHostile),
                         [](const testing::TestParamInfo<Hostile>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
