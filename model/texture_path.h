// Where a material's texture map is looked for: in the model file's
// directory, by a name that the model file gives. 3DS files come from DOS and
// Windows tools, so names are often in capitals and may carry a DOS path.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct TextureLookup {
    enum class Result {
        Found,    // `path` names an existing file; it is the one opened
        NotFound, // no such file; `path` is the name the viewer tries and reports
        Refused,  // the name leads out of the model's directory; `path` is reported
    };
    Result result = Result::NotFound;
    std::string path;
};

// The model's directory is the model path up to its last '/' (a backslash is
// not a separator there). A name that starts with '/' or has a ".." component
// is refused. Otherwise the directory is searched first for the exact name,
// then for the one file whose name matches it ignoring ASCII case (the first
// in byte order when several do); a name with backslashes or a drive letter
// ("C:\MAPS\WALL.JPG") is looked up by its last component the same way.
// Then as Windows reads a name: without trailing spaces and dots, and as
// the 8.3 alias of a long name ("ROCKTE~1.BMP": the N-th in name order of
// the files whose name starts with "rockte" and whose extension with "bmp").
TextureLookup FindTextureFile(std::string_view modelPath, std::string_view mapFile);

// The same lookups for the many maps of one model: each folder is listed at
// most once and each name looked up at most once, so a model of thousands
// of names costs one listing, not one a name.
class TextureFinder {
  public:
    explicit TextureFinder(std::string_view modelPath);
    ~TextureFinder();
    TextureFinder(const TextureFinder&) = delete;
    TextureFinder& operator=(const TextureFinder&) = delete;

    TextureLookup Find(std::string_view mapFile);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Folders listed by every lookup so far, for tests that count the work.
std::size_t TextureFolderListings();

// The box shown for a texture that cannot be loaded: the path as text, the
// caption "Nenájdený súbor" whatever the language.
void ShowTextureNotFound(const char* path);
