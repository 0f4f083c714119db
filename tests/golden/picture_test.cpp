// Picture tests of the whole frame: the built quarzel --render, run with no
// display at all on Mesa's llvmpipe, compared with the reference images in
// this folder. A mismatch leaves the actual image and a difference image in
// the build's golden/ folder and prints their paths; see README.md here for
// the command that rewrites the references.
#include "tests/common/authored_models.h"
#include "tools/chunk_writer.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace cw = chunkwriter;
namespace fs = std::filesystem;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct Outcome {
    int status = -1;
    std::string err;
};

// Runs quarzel with `args` in `dir`, as a thumbnailer would: no display,
// and llvmpipe whatever GPU the machine has, so that images repeat.
Outcome Quarzel(const fs::path& dir, const std::vector<std::string>& args) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY=") &&
            !entry.starts_with("LIBGL_ALWAYS_SOFTWARE=") && !entry.starts_with("GALLIUM_DRIVER="))
            env.push_back(entry);
    }
    env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    env.push_back("GALLIUM_DRIVER=llvmpipe");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = {QUARZEL_BINARY};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string errPath = (dir / "stderr.txt").string();
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || dup2(err, 2) < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    Outcome run;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    std::ifstream in(errPath);
    run.err.assign(std::istreambuf_iterator<char>(in), {});
    return run;
}

// An image as 0xAARRGGBB words, top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;
};

Image Load(const fs::path& path) {
    Image image;
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (loaded == nullptr)
        return image;
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    image.width = rgb->w;
    image.height = rgb->h;
    image.rgb.resize(static_cast<size_t>(rgb->w) * rgb->h);
    for (int y = 0; y < rgb->h; ++y)
        std::memcpy(&image.rgb[static_cast<size_t>(y) * rgb->w],
                    static_cast<const char*>(rgb->pixels) + y * rgb->pitch,
                    static_cast<size_t>(rgb->w) * 4);
    SDL_FreeSurface(rgb);
    return image;
}

bool Save(const Image& image, const fs::path& path) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(image.rgb.data()), image.width, image.height, 32,
        image.width * 4, SDL_PIXELFORMAT_ARGB8888);
    const bool saved = s != nullptr && IMG_SavePNG(s, path.c_str()) == 0;
    SDL_FreeSurface(s);
    return saved;
}

int ChannelDifference(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 32; shift += 8)
        most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return most;
}

// A pyramid thousands of units across and far from the origin: framed, it
// fills the view as the bundled model does. A mesh takes one material, so
// each colour is an object of its own.
std::vector<std::uint8_t> Pyramid() {
    return cw::Model([](cw::Writer& w) {
        w.Material({.name = "sand", .diffuse = cw::Rgb{230, 190, 90}});
        w.Material({.name = "sky", .diffuse = cw::Rgb{70, 130, 230}});
        const float s = 3000;
        const std::vector<cw::Vec3> corners = {{1e4f, 1e4f, 0},
                                               {1e4f + s, 1e4f, 0},
                                               {1e4f + s, 1e4f + s, 0},
                                               {1e4f, 1e4f + s, 0},
                                               {1e4f + s / 2, 1e4f + s / 2, s}};
        w.Object({.name = "sand sides",
                  .vertices = corners,
                  .faces = {{0, 1, 4}, {2, 3, 4}, {0, 2, 1}, {0, 3, 2}},
                  .groups = {{"sand", {0, 1, 2, 3}}}});
        w.Object({.name = "sky sides",
                  .vertices = corners,
                  .faces = {{1, 2, 4}, {3, 0, 4}},
                  .groups = {{"sky", {0, 1}}}});
    });
}

// A textured square whose texture file is nowhere: drawn in its colour.
std::vector<std::uint8_t> SquareWithoutItsTexture() {
    return cw::Model([](cw::Writer& w) {
        w.Material({.name = "paint", .diffuse = cw::Rgb{200, 40, 40}, .mapFile = "paint.png"});
        w.Object({.name = "square",
                  .vertices = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}},
                  .faces = {{0, 1, 2}, {0, 2, 3}},
                  .groups = {{"paint", {0, 1}}},
                  .texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
    });
}

struct Case {
    const char* name;
    std::vector<std::string> options;     // after --render OUT --size 320x240
    std::vector<std::uint8_t> (*model)(); // written as model.3ds and given; null: the bundled one
    const char* err;                      // all of standard error
};

// The view the thumbnailer entry asks for: its Exec line's options, less
// what a file manager fills in (%o, the size, %i), on the bundled model as
// a user's file. Read from the entry, so that the picture follows it.
std::vector<std::string> ThumbnailerView() {
    std::ifstream in(QUARZEL_GOLDEN_DIR "/../../tools/desktop/quarzel.thumbnailer");
    std::string line;
    while (std::getline(in, line) && line.rfind("Exec=", 0) != 0) {
    }
    std::istringstream words(line.substr(std::min<std::size_t>(line.size(), 5)));
    std::vector<std::string> options;
    for (std::string word; words >> word;) {
        if (word == "--size")
            words >> word;
        else if (word != "quarzel" && word != "--render" && word != "%o" && word != "%i")
            options.push_back(word);
    }
    options.push_back(QUARZEL_GOLDEN_DIR "/../../data/kelvora.3ds");
    return options;
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class GoldenTest : public testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("quarzel-golden-" + std::to_string(getpid()) + "-" + GetParam().name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_P(GoldenTest, MatchesItsReference) {
    const Case& c = GetParam();
    std::vector<std::string> args = {"--render", "out.png", "--size", "320x240"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    if (c.model != nullptr) {
        ASSERT_TRUE(cw::WriteFile((dir_ / "model.3ds").string(), c.model()));
        args.push_back((dir_ / "model.3ds").string());
    }
    const Outcome run = Quarzel(dir_, args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string err = run.err;
    const std::string dirText = dir_.string() + "/";
    for (std::size_t at; (at = err.find(dirText)) != std::string::npos;)
        err.erase(at, dirText.size());
    EXPECT_EQ(err, c.err);

    const Image actual = Load(dir_ / "out.png");
    ASSERT_EQ(actual.width, kWidth);
    ASSERT_EQ(actual.height, kHeight);
    const fs::path reference = fs::path(QUARZEL_GOLDEN_DIR) / (std::string(c.name) + ".png");
    const char* update = std::getenv("QUARZEL_UPDATE_GOLDEN");
    if (update != nullptr && update[0] != '\0') {
        fs::copy_file(dir_ / "out.png", reference, fs::copy_options::overwrite_existing);
        std::printf("rewrote %s\n", reference.c_str());
        return;
    }
    const Image expected = Load(reference);
    ASSERT_EQ(expected.width, kWidth) << "no reference " << reference;
    ASSERT_EQ(expected.height, kHeight);

    // Mesa versions round a little differently; llvmpipe is otherwise
    // deterministic.
    Image difference = actual;
    std::size_t off = 0;
    int worst = 0;
    for (std::size_t i = 0; i < actual.rgb.size(); ++i) {
        const int d = ChannelDifference(actual.rgb[i], expected.rgb[i]);
        off += d > 2;
        worst = std::max(worst, d);
        const std::uint32_t grey = static_cast<std::uint32_t>(std::min(255, d * 8));
        difference.rgb[i] = 0xFF000000u | grey << 16 | grey << 8 | grey;
    }
    const bool close = off * 1000 <= actual.rgb.size() * 5 && worst <= 32;
    EXPECT_TRUE(close) << off << " of " << actual.rgb.size()
                       << " pixels differ by more than 2 levels, the worst by " << worst;
    if (!close) {
        const fs::path out = fs::path(QUARZEL_GOLDEN_OUT);
        fs::create_directories(out);
        const fs::path actualPath = out / (std::string(c.name) + "-actual.png");
        const fs::path differencePath = out / (std::string(c.name) + "-difference.png");
        fs::copy_file(dir_ / "out.png", actualPath, fs::copy_options::overwrite_existing);
        Save(difference, differencePath);
        std::printf("actual image: %s\ndifference image: %s\n", actualPath.c_str(),
                    differencePath.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, GoldenTest,
    testing::Values(
        Case{"start", {}, nullptr, ""}, Case{"yaw90", {"--yaw", "90"}, nullptr, ""},
        Case{"wires", {"--wires"}, nullptr, ""},
        Case{"no_lighting", {"--no-lighting"}, nullptr, ""},
        Case{"user_model", {"--yaw", "30", "--pitch", "25"}, Pyramid, ""},
        Case{"missing_texture",
             {"--pitch", "40"},
             SquareWithoutItsTexture,
             "Warning: Some textures of model.3ds could not be loaded; what uses "
             "them is drawn in its material's colour: paint.png\n"},
        Case{"smoothing_cube", {"--yaw", "30", "--pitch", "25"}, authored::SmoothingCube, ""},
        Case{"two_colour_mesh", {"--pitch", "10"}, authored::TwoColourMesh, ""},
        Case{"transparent_pair", {}, authored::TransparentPair, ""},
        Case{"transparent", {"--background", "transparent"}, Pyramid, ""},
        // Glass over the transparent background: half covered, and opaque
        // where the red lies behind it.
        Case{"transparent_glass", {"--background", "transparent"}, authored::TransparentPair, ""},
        Case{"thumbnail", ThumbnailerView(), nullptr, ""}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A 64 x 64 24-bit BMP of 8 x 8 black and white cells.
std::vector<std::uint8_t> CheckerBmp() {
    constexpr int kSide = 64;
    cw::Writer w;
    w.Raw("BM");
    for (std::uint32_t v :
         {54u + kSide * kSide * 3, 0u, 54u, 40u, std::uint32_t(kSide), std::uint32_t(kSide)})
        w.U32(v);
    w.U16(1);
    w.U16(24);
    for (std::uint32_t v : {0u, std::uint32_t(kSide * kSide * 3), 2835u, 2835u, 0u, 0u})
        w.U32(v);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            w.Fill(3, (x / 8 + y / 8) % 2 ? 255 : 0);
    return w.Bytes();
}

// A square facing the eye, mapped once by its coordinates and tiled as
// `tiling` says.
std::vector<std::uint8_t> CheckerSquare(std::optional<cw::MapTilingSpec> tiling) {
    return cw::Model([&](cw::Writer& w) {
        w.Material({.name = "floor",
                    .diffuse = cw::Rgb{255, 255, 255},
                    .mapFile = "checker.bmp",
                    .tiling = tiling});
        w.Object({.name = "floor",
                  .vertices = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},
                  .faces = {{0, 1, 2}, {0, 2, 3}},
                  .groups = {{"floor", {0, 1}}},
                  .texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
    });
}

// Changes between dark and light along a row just below the middle (cells
// meet at the middle itself, which filtering turns grey).
int CellEdges(const Image& image) {
    int edges = 0;
    bool light = false;
    for (int x = 0; x < image.width; ++x) {
        const std::uint32_t p =
            image.rgb[static_cast<std::size_t>(image.height / 2 + 2) * image.width + x];
        const bool now = ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) > 3 * 128;
        edges += x > 0 && now != light;
        light = now;
    }
    return edges;
}

// Scaled 4 x 4, the map repeats across the square: four times the cells
// of the square mapped once. The row crosses 8 cells, or 32: their edges
// between them and one with the background, where a white cell ends it.
TEST(TilingTest, AMapScaledFourTimesShowsFourTimesTheCells) {
    const fs::path dir = fs::temp_directory_path() / ("quarzel-tiling-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(cw::WriteFile((dir / "checker.bmp").string(), CheckerBmp()));
    ASSERT_TRUE(cw::WriteFile((dir / "once.3ds").string(), CheckerSquare({})));
    ASSERT_TRUE(cw::WriteFile((dir / "tiled.3ds").string(),
                              CheckerSquare(cw::MapTilingSpec{.uScale = 4, .vScale = 4})));
    int edges[2] = {};
    for (int tiled = 0; tiled < 2; ++tiled) {
        const std::string name = tiled ? "tiled" : "once";
        const Outcome run = Quarzel(dir, {"--render", name + ".png", "--size", "320x240",
                                          (dir / (name + ".3ds")).string()});
        ASSERT_EQ(run.status, 0) << run.err;
        const Image image = Load(dir / (name + ".png"));
        ASSERT_EQ(image.width, kWidth);
        edges[tiled] = CellEdges(image);
    }
    EXPECT_EQ(edges[0], 8);
    EXPECT_EQ(edges[1], 32);
    fs::remove_all(dir);
}

// As a file manager runs the thumbnailer line: %o a PNG path, %s 128, and
// %i a file:// URI whose name needs escapes.
TEST(ThumbnailerTest, AFileUriGivesAPngOfTheAskedSize) {
    const fs::path dir =
        fs::temp_directory_path() / ("quarzel-thumbnail-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "my models");
    ASSERT_TRUE(cw::WriteFile((dir / "my models" / "pyramid #1.3ds").string(), Pyramid()));
    const std::string uri = "file://" + dir.string() + "/my%20models/pyramid%20%231.3ds";
    const Outcome run =
        Quarzel(dir, {"--render", (dir / "thumb.png").string(), "--size", "128x128", uri});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Image thumb = Load(dir / "thumb.png");
    EXPECT_EQ(thumb.width, 128);
    EXPECT_EQ(thumb.height, 128);
    // The model is there: the middle is not the black background.
    EXPECT_NE(thumb.rgb.at(64 * 128 + 64) & 0xFFFFFFu, 0u);
    EXPECT_EQ(std::vector<std::string>({"my models", "stderr.txt", "thumb.png"}), [&] {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }());
    fs::remove_all(dir);
}

} // namespace
