#include "model/texture_path.h"

#include "app/globals.h"
#include "platform/win32.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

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

// Windows drops trailing spaces and dots from a name: "rock.bmp. " opens
// rock.bmp there.
std::string_view WithoutTrailingSpacesAndDots(std::string_view name) {
    const std::size_t last = name.find_last_not_of(" .");
    return last == std::string_view::npos ? std::string_view() : name.substr(0, last + 1);
}

std::string AsciiLowerCopy(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = AsciiLower(c);
    return lower;
}

// A name of the DOS 8.3 form that Windows gives a long name: up to six
// characters of it, '~', a number from 1, and up to three characters of its
// extension ("ROCKTE~1.BMP" for "rocktexture.bmp").
struct ShortAlias {
    std::string prefix;    // lower case
    std::string extension; // lower case, without the dot; may be empty
    unsigned long number = 0;
};

bool ParseShortAlias(std::string_view name, ShortAlias& alias) {
    const std::size_t tilde = name.find('~');
    const std::size_t dot = name.find('.');
    if (tilde == std::string_view::npos || tilde == 0 || tilde > 6 ||
        (dot != std::string_view::npos && dot < tilde))
        return false;
    const std::string_view digits = name.substr(
        tilde + 1, dot == std::string_view::npos ? std::string_view::npos : dot - tilde - 1);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (digits.empty() || digits[0] == '0' || tilde + 1 + digits.size() > 8 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos || extension.size() > 3 ||
        extension.find_first_of(".~") != std::string_view::npos)
        return false;
    alias.prefix = AsciiLowerCopy(name.substr(0, tilde));
    alias.extension = AsciiLowerCopy(extension);
    alias.number = std::stoul(std::string(digits));
    return true;
}

// A name that fits 8.3 is its own short name: Windows gives it no alias.
bool FitsShortName(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    const std::size_t base = dot == std::string_view::npos ? name.size() : dot;
    const std::size_t extension = dot == std::string_view::npos ? 0 : name.size() - dot - 1;
    return base >= 1 && base <= 8 && extension <= 3 && name.find(' ') == std::string_view::npos &&
           name.find('.') == dot;
}

// The alias's long name: among the files whose name (spaces and dots left
// out, as Windows does) starts with the prefix and whose extension starts
// with the alias's, the N-th in name order. Only when that reading is
// unambiguous: two names that differ in case alone have no order.
bool FindByShortAlias(const std::string& directory, const ShortAlias& alias, std::string& found) {
    std::error_code error;
    fs::directory_iterator it(directory.empty() ? fs::path(".") : fs::path(directory), error);
    if (error)
        return false;
    std::vector<std::pair<std::string, std::string>> candidates; // lower case, as is
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            return false;
        const std::string entry = it->path().filename().string();
        if (FitsShortName(entry) || !IsRegularFile(directory + entry))
            continue;
        const std::string lower = AsciiLowerCopy(entry);
        const std::size_t dot = lower.rfind('.');
        std::string basis;
        for (char c : lower.substr(0, dot))
            if (c != ' ' && c != '.')
                basis += c;
        std::string extension;
        if (dot != std::string::npos)
            for (char c : lower.substr(dot + 1))
                if (c != ' ')
                    extension += c;
        if (basis.rfind(alias.prefix, 0) == 0 && extension.substr(0, 3) == alias.extension)
            candidates.emplace_back(lower, entry);
    }
    std::sort(candidates.begin(), candidates.end());
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        if (candidates[i].first == candidates[i - 1].first)
            return false;
    }
    if (alias.number > candidates.size())
        return false;
    found = directory + candidates[alias.number - 1].second;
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
    // Then the name as Windows would read it: without trailing spaces and
    // dots, and as the short alias of a long name.
    std::string found;
    const std::string_view trimmed = WithoutTrailingSpacesAndDots(name);
    ShortAlias alias;
    if (FindInDirectory(directory, name, found) ||
        (trimmed != name && FindInDirectory(directory, trimmed, found)) ||
        (ParseShortAlias(trimmed, alias) && FindByShortAlias(directory, alias, found))) {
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
