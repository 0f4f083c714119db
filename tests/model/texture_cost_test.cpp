// What a model's textures cost, counted in work rather than time: decodes,
// folder listings and the bytes of the textures made. A file is decoded
// once however many names lead to it, a folder listed once however many
// names are looked up in it, a failed name tried once, and the textures
// stay within the budget.
#include "gfx/d3dx8.h"
#include "model/texture_path.h"
#include "model_fixture.h"

#include <unistd.h>

namespace {

std::vector<std::string> g_loads;

class TextureCostTest : public ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        g_loads.clear();
        gfx::SetTextureLoadObserver(
            [](const gfx::TextureLoadCall& c) { g_loads.push_back(c.srcFile); });
    }
    void TearDown() override {
        gfx::SetTextureLoadObserver(nullptr);
        ModelTest::TearDown();
    }
    // One textured triangle a material, each naming its map.
    std::vector<std::uint8_t> ModelNaming(const std::vector<std::string>& maps) {
        return cw::Model([&](cw::Writer& w) {
            for (std::size_t i = 0; i < maps.size(); ++i)
                w.Material({.name = "M" + std::to_string(i), .mapFile = maps[i]});
            for (std::size_t i = 0; i < maps.size(); ++i) {
                cw::MeshSpec mesh =
                    Triangle("O" + std::to_string(i), {{"M" + std::to_string(i), {0}}});
                mesh.texCoords = {{0, 0}, {1, 0}, {0, 1}};
                w.Object(mesh);
            }
        });
    }
    void LoadNaming(const std::vector<std::string>& maps, MissingTextures missing) {
        path = dir.File("model.3ds");
        ASSERT_TRUE(cw::WriteFile(path, ModelNaming(maps)));
        model = std::make_unique<Model3ds>(path.c_str(), missing);
    }
};

// Every spelling of one file, in both kinds of model: one decode, one
// texture, every material holding it.
TEST_F(TextureCostTest, EverySpellingOfAFileSharesOneTexture) {
    WriteFile("x.bmp", SolidBmp(4, 4, {1, 2, 3}));
    ASSERT_EQ(symlink("x.bmp", dir.File("link.bmp").c_str()), 0);
    ASSERT_EQ(link(dir.File("x.bmp").c_str(), dir.File("hard.bmp").c_str()), 0);
    const std::vector<std::string> maps = {"x.bmp",    "./x.bmp",  "././x.bmp",   "X.BMP",
                                           "link.bmp", "hard.bmp", "C:\\M\\x.bmp"};
    for (MissingTextures mode : {MissingTextures::Fail, MissingTextures::Warn}) {
        SCOPED_TRACE(mode == MissingTextures::Warn ? "user's model" : "bundled model");
        g_loads.clear();
        recording::ClearCalls();
        LoadNaming(maps, mode);
        EXPECT_EQ(g_loads, std::vector<std::string>{dir.File("x.bmp")});
        EXPECT_EQ(recording::CallsNamed("CreateTexture").size(), 1u);
        for (std::size_t i = 0; i < maps.size(); ++i)
            EXPECT_EQ(model->textures[i].texture, model->textures[0].texture) << maps[i];
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(g_initFailed, 0);
        model.reset();
    }
}

// Names of every form that finds nothing (cases, trailing dots, short
// aliases) in a folder of many files, and in a folder below it: one
// listing a folder, for a hundred names as for two hundred.
TEST_F(TextureCostTest, EachFolderIsListedOnceWhateverTheNumberOfNames) {
    std::filesystem::create_directory(dir.File("maps"));
    for (int i = 0; i < 100; ++i) {
        WriteFile("file" + std::to_string(i) + ".bmp", {1});
        WriteFile("maps/long file " + std::to_string(i) + ".bmp", {1});
    }
    for (int names : {100, 200}) {
        SCOPED_TRACE(names);
        std::vector<std::string> maps;
        for (int i = 0; i < names; ++i) {
            const std::string n = std::to_string(i);
            maps.push_back(i % 4 == 0   ? "GONE" + n + ".BMP"
                           : i % 4 == 1 ? "gone" + n + ".bmp. "
                           : i % 4 == 2 ? "GONE~" + n + ".BMP"
                                        : "maps/NOPE~" + n + ".BMP");
        }
        g_loads.clear();
        const std::size_t before = TextureFolderListings();
        LoadNaming(maps, MissingTextures::Warn);
        EXPECT_EQ(TextureFolderListings() - before, 2u);
        EXPECT_EQ(g_loads.size(), static_cast<std::size_t>(names));
        model.reset();
        headless::Reset();
    }
}

// A file that is no image, named by a thousand materials, and a name that
// finds nothing, named as often: each is tried once in a user's model, and
// named once in its warning. The bundled model tries and reports each
// material's, as it always has.
TEST_F(TextureCostTest, AFailedNameIsTriedOnceInAUsersModel) {
    WriteFile("junk.png", std::vector<std::uint8_t>(4096, 'j'));
    std::vector<std::string> maps;
    for (int i = 0; i < 1000; ++i)
        maps.push_back(i % 2 ? "junk.png" : "gone.png");
    LoadNaming(maps, MissingTextures::Warn);
    EXPECT_EQ(g_loads, (std::vector<std::string>{dir.File("gone.png"), dir.File("junk.png")}));
    EXPECT_EQ(Boxes(), (std::vector<Box>{{"Warning", "Some textures of " + path +
                                                         " could not be loaded; what uses them is "
                                                         "drawn in its material's colour:\n" +
                                                         dir.File("gone.png") + "\n" +
                                                         dir.File("junk.png")}}));
    model.reset();
    headless::Reset();

    g_loads.clear();
    LoadNaming({"junk.png", "junk.png", "gone.png", "gone.png"}, MissingTextures::Fail);
    EXPECT_EQ(g_loads.size(), 4u);
    EXPECT_EQ(Boxes(), (std::vector<Box>{{kNotFoundCaption, dir.File("junk.png")},
                                         {kNotFoundCaption, dir.File("junk.png")},
                                         {kNotFoundCaption, dir.File("gone.png")},
                                         {kNotFoundCaption, dir.File("gone.png")}}));
}

// 128 x 128 with its chain is 87,380 bytes. Within 100 KiB the first fits
// whole; the next is halved twice, to 32 x 32; the last fits at 32 x 32 in
// what is left. The warning names them after the ones that are missing.
TEST_F(TextureCostTest, TexturesPastTheBudgetAreHalvedUntilTheyFit) {
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        WriteFile(name, SolidBmp(128, 128, {9, 9, 9}));
    g_textureBudget = 100 << 10;
    LoadNaming({"a.bmp", "gone.bmp", "b.bmp", "B.BMP", "c.bmp"}, MissingTextures::Warn);
    const UINT widths[] = {128, 0, 32, 32, 32};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const IDirect3DTexture8* texture = model->textures[i].texture;
        EXPECT_EQ(texture ? recording::TextureWidth(model->textures[i].texture) : 0u, widths[i]);
        EXPECT_EQ(texture ? recording::TextureHeight(model->textures[i].texture) : 0u, widths[i]);
    }
    EXPECT_EQ(model->textures[3].texture, model->textures[2].texture);
    EXPECT_EQ(Boxes(), (std::vector<Box>{
                           {"Warning", "Some textures of " + path +
                                           " could not be loaded; what uses them is drawn in its "
                                           "material's colour:\n" +
                                           dir.File("gone.bmp") + "\n\nSome textures of " + path +
                                           " were halved to fit in the texture memory:\n" +
                                           dir.File("b.bmp") + "\n" + dir.File("c.bmp")}}));
}

} // namespace
