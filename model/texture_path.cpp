#include "model/texture_path.h"

#include "app/globals.h"
#include "platform/win32.h"

#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

bool IsRegularFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(fs::path(path), error);
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

bool HasParentComponent(std::string_view name) {
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        if (name.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

bool IsDosPath(std::string_view name) {
    bool driveLetter = name.size() >= 2 && name[1] == ':' &&
                       ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    return driveLetter || name.find('\\') != std::string_view::npos;
}

// `directory` ends with '/' or is empty (the working directory).
bool FindInDirectory(const std::string& directory, std::string_view name, std::string& found) {
    if (name.empty())
        return false;
    std::string exact = directory + std::string(name);
    if (IsRegularFile(exact)) {
        found = exact;
        return true;
    }
    std::error_code error;
    fs::directory_iterator it(directory.empty() ? fs::path(".") : fs::path(directory), error);
    if (error)
        return false;
    std::string best;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        std::string entry = it->path().filename().string();
        if (!EqualIgnoringAsciiCase(entry, name) || !IsRegularFile(directory + entry))
            continue;
        if (best.empty() || entry < best)
            best = entry;
    }
    if (best.empty())
        return false;
    found = directory + best;
    return true;
}

} // namespace

TextureLookup FindTextureFile(std::string_view modelPath, std::string_view mapFile) {
    std::size_t slash = modelPath.rfind('/');
    std::string directory = slash == std::string_view::npos
                                ? std::string()
                                : std::string(modelPath.substr(0, slash + 1));

    TextureLookup lookup;
    lookup.path = directory + std::string(mapFile);
    // The name comes from the file: it must not reach outside the directory.
    if ((!mapFile.empty() && mapFile[0] == '/') || HasParentComponent(mapFile)) {
        lookup.result = TextureLookup::Result::Refused;
        return lookup;
    }
    std::string_view name = mapFile;
    if (IsDosPath(name)) {
        std::size_t cut = name.find_last_of("\\/:");
        name = name.substr(cut + 1);
    }
    // A relative sub-path ("maps/wall.jpg") is matched ignoring case in its
    // last component only.
    std::size_t last = name.rfind('/');
    if (last != std::string_view::npos) {
        directory += std::string(name.substr(0, last + 1));
        name = name.substr(last + 1);
    }
    std::string found;
    if (FindInDirectory(directory, name, found)) {
        lookup.result = TextureLookup::Result::Found;
        lookup.path = found;
    }
    return lookup;
}

void ShowTextureNotFound(const char* path) {
    // Windows-1250 "Nenájdený súbor"; the literal is split where a hex escape
    // would run on into the next letter.
    MessageBoxA(g_hwnd, path,
                "Nen\xE1jden\xFD s\xFA"
                "bor",
                MB_OK);
}
