// Which file a material's map name leads to.
#include "model/texture_path.h"

#include "model_fixture.h"

namespace {

TEST(TexturePathTest, LooksUpNamesInTheModelsDirectory) {
    TempDir dir;
    std::filesystem::create_directories(dir.File("data/maps"));
    std::filesystem::create_directories(dir.File("data/Folder.bmp"));
    for (const char* name :
         {"data/wall.bmp", "data/Stone.PNG", "data/maps/Deep.jpg", "data/DUP.bmp", "data/dup.BMP",
          "secret.bmp", "data/Rock Texture.bmp", "data/rocktexture2.bmp", "data/rockte.bmp",
          "data/photo.jpeg", "data/Grassland.png", "data/GRASSLAND.png", "data/ALPHABET long b.bmp",
          "data/alphabet long a.bmp"})
        ASSERT_TRUE(cw::WriteFile(dir.File(name), {1, 2, 3}));
    const std::string model = dir.File("data/model.3ds");
    const std::string data = dir.File("data/");
    using R = TextureLookup::Result;
    struct Case {
        std::string modelPath;
        std::string mapFile;
        R result;
        std::string path;
    };
    const Case cases[] = {
        {model, "wall.bmp", R::Found, data + "wall.bmp"},
        {model, "WALL.BMP", R::Found, data + "wall.bmp"},
        {model, "stone.png", R::Found, data + "Stone.PNG"},
        {model, "C:\\MAPS\\WALL.BMP", R::Found, data + "wall.bmp"},
        {model, "maps\\wall.bmp", R::Found, data + "wall.bmp"},
        {model, "d:WALL.BMP", R::Found, data + "wall.bmp"},
        {model, "maps/deep.JPG", R::Found, data + "maps/Deep.jpg"},
        {model, "Dup.bmp", R::Found, data + "DUP.bmp"}, // several: the first in byte order
        {model, "dup.BMP", R::Found, data + "dup.BMP"}, // the exact name first
        {model, "missing.jpg", R::NotFound, data + "missing.jpg"},
        {model, "folder.bmp", R::NotFound, data + "folder.bmp"}, // a directory is no image
        {model, "C:\\MAPS\\", R::NotFound, data + "C:\\MAPS\\"},
        {model, "../secret.bmp", R::Refused, data + "../secret.bmp"},
        {model, "maps/../../secret.bmp", R::Refused, data + "maps/../../secret.bmp"},
        {model, "..\\SECRET.BMP", R::Refused, data + "..\\SECRET.BMP"},
        {model, "..", R::Refused, data + ".."},
        {model, dir.File("secret.bmp"), R::Refused, data + dir.File("secret.bmp")},
        {model, "..secret.bmp", R::NotFound, data + "..secret.bmp"}, // only a whole component
        // Names as a Windows tool wrote them: trailing spaces and dots are
        // dropped there, and 8.3 aliases name long names.
        {model, "wall.bmp ", R::Found, data + "wall.bmp"},
        {model, "WALL.BMP.", R::Found, data + "wall.bmp"},
        {model, "C:\\MAPS\\wall.bmp. . ", R::Found, data + "wall.bmp"},
        {model, "maps/deep.jpg  ", R::Found, data + "maps/Deep.jpg"},
        {model, "... ", R::NotFound, data + "... "},
        // Of the last component only: a folder's name is taken as it is.
        {model, "maps./deep.jpg", R::NotFound, data + "maps./deep.jpg"},
        {model, "maps /deep.jpg", R::NotFound, data + "maps /deep.jpg"},
        {model, "C:\\MAPS. \\wall.bmp ", R::Found, data + "wall.bmp"},
        // "rockte.bmp" fits 8.3 and has no alias; then in name order.
        {model, "ROCKTE~1.BMP", R::Found, data + "Rock Texture.bmp"},
        {model, "rockte~2.bmp", R::Found, data + "rocktexture2.bmp"},
        {model, "ROCKTE~1.BMP .", R::Found, data + "Rock Texture.bmp"},
        {model, "ROCKTE~3.BMP", R::NotFound, data + "ROCKTE~3.BMP"},
        {model, "ROCKTE~0.BMP", R::NotFound, data + "ROCKTE~0.BMP"},
        {model, "ROCKTE~1.PNG", R::NotFound, data + "ROCKTE~1.PNG"},
        {model, "PHOTO~1.JPE", R::Found, data + "photo.jpeg"},
        // Name order ignores case: "alphabet long a" before "ALPHABET long b".
        {model, "ALPHAB~1.BMP", R::Found, data + "alphabet long a.bmp"},
        {model, "alphab~2.bmp", R::Found, data + "ALPHABET long b.bmp"},
        {model, "PHOTO~1.JPG", R::NotFound, data + "PHOTO~1.JPG"},
        // Two names that differ in case alone: no order to count in.
        {model, "GRASSL~1.PNG", R::NotFound, data + "GRASSL~1.PNG"},
        {model, "../secret.bmp. ", R::Refused, data + "../secret.bmp. "},
        {model, "..\\SECRET.BMP ", R::Refused, data + "..\\SECRET.BMP "},
        {model, ".. /secret.bmp", R::NotFound, data + ".. /secret.bmp"},
        // Without a '/' in the model path the name stands alone; a backslash
        // is no separator there.
        {"model.3ds", "no-such-texture.bmp", R::NotFound, "no-such-texture.bmp"},
        {"data\\model.3ds", "no-such-texture.bmp", R::NotFound, "no-such-texture.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modelPath + " + " + c.mapFile);
        TextureLookup lookup = FindTextureFile(c.modelPath, c.mapFile);
        EXPECT_EQ(lookup.result, c.result);
        EXPECT_EQ(lookup.path, c.path);
    }
}

} // namespace
