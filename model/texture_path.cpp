#include "model/texture_path.h"

#include "app/globals.h"
#include "platform/ascii.h"
#include "platform/win32.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::AsciiLowerCopy;

bool IsRegularFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(fs::path(path), error);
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

// Windows drops trailing spaces and dots from a name: "rock.bmp. " opens
// rock.bmp there.
std::string_view WithoutTrailingSpacesAndDots(std::string_view name) {
    const std::size_t last = name.find_last_not_of(" .");
    return last == std::string_view::npos ? std::string_view() : name.substr(0, last + 1);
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

// One folder's names, listed once. Whether a name is a regular file is
// asked only of names that match a lookup, and then kept.
struct Entry {
    std::string name;
    std::string lower;
    int regular = -1; // not yet asked
    // For short aliases: the name's lower case without spaces and dots, and
    // its extension's without spaces; only for names that do not fit 8.3.
    bool aliasable = false;
    std::string basis;
    std::string extension;
};

struct Folder {
    bool opened = false;   // the listing started
    bool complete = false; // and reached its end
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::vector<std::size_t>> byLower;
};

std::atomic<std::size_t> g_listings{0};

Folder ListFolder(const std::string& directory) {
    Folder folder;
    ++g_listings;
    std::error_code error;
    fs::directory_iterator it(directory.empty() ? fs::path(".") : fs::path(directory), error);
    if (error)
        return folder;
    folder.opened = true;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            return folder;
        Entry entry;
        entry.name = it->path().filename().string();
        entry.lower = AsciiLowerCopy(entry.name);
        if (!FitsShortName(entry.name)) {
            entry.aliasable = true;
            const std::size_t dot = entry.lower.rfind('.');
            for (char c : entry.lower.substr(0, dot))
                if (c != ' ' && c != '.')
                    entry.basis += c;
            if (dot != std::string::npos)
                for (char c : entry.lower.substr(dot + 1))
                    if (c != ' ')
                        entry.extension += c;
        }
        folder.byLower[entry.lower].push_back(folder.entries.size());
        folder.entries.push_back(std::move(entry));
    }
    folder.complete = true;
    return folder;
}

} // namespace

struct TextureFinder::State {
    std::string modelDirectory;
    std::unordered_map<std::string, Folder> folders;
    std::unordered_map<std::string, TextureLookup> lookups;

    Folder& Listed(const std::string& directory) {
        auto found = folders.find(directory);
        if (found == folders.end())
            found = folders.emplace(directory, ListFolder(directory)).first;
        return found->second;
    }

    bool IsRegular(const std::string& directory, Entry& entry) {
        if (entry.regular < 0)
            entry.regular = IsRegularFile(directory + entry.name) ? 1 : 0;
        return entry.regular == 1;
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
        Folder& folder = Listed(directory);
        const auto same = folder.byLower.find(AsciiLowerCopy(name));
        if (same == folder.byLower.end())
            return false;
        const std::string* best = nullptr;
        for (std::size_t index : same->second) {
            Entry& entry = folder.entries[index];
            if (IsRegular(directory, entry) && (!best || entry.name < *best))
                best = &entry.name;
        }
        if (!best)
            return false;
        found = directory + *best;
        return true;
    }

    // The alias's long name: among the files whose name (spaces and dots
    // left out, as Windows does) starts with the prefix and whose extension
    // with the alias's, the N-th in name order. Only when that reading is
    // unambiguous: two names that differ in case alone have no order.
    bool FindByShortAlias(const std::string& directory, const ShortAlias& alias,
                          std::string& found) {
        Folder& folder = Listed(directory);
        if (!folder.complete)
            return false;
        std::vector<std::pair<std::string, std::string>> candidates; // lower case, as is
        for (Entry& entry : folder.entries) {
            if (entry.aliasable && entry.basis.rfind(alias.prefix, 0) == 0 &&
                entry.extension.substr(0, 3) == alias.extension && IsRegular(directory, entry))
                candidates.emplace_back(entry.lower, entry.name);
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

    TextureLookup Find(std::string_view mapFile);
};

TextureFinder::TextureFinder(std::string_view modelPath) : state_(std::make_unique<State>()) {
    const std::size_t slash = modelPath.rfind('/');
    if (slash != std::string_view::npos)
        state_->modelDirectory = std::string(modelPath.substr(0, slash + 1));
}

TextureFinder::~TextureFinder() = default;

TextureLookup TextureFinder::Find(std::string_view mapFile) {
    const std::string key(mapFile);
    const auto known = state_->lookups.find(key);
    if (known != state_->lookups.end())
        return known->second;
    TextureLookup lookup = state_->Find(mapFile);
    state_->lookups.emplace(key, lookup);
    return lookup;
}

std::size_t TextureFolderListings() {
    return g_listings.load();
}

TextureLookup TextureFinder::State::Find(std::string_view mapFile) {
    std::string directory = modelDirectory;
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

TextureLookup FindTextureFile(std::string_view modelPath, std::string_view mapFile) {
    return TextureFinder(modelPath).Find(mapFile);
}

void ShowTextureNotFound(const char* path) {
    // Windows-1250 "Nenájdený súbor"; the literal is split where a hex escape
    // would run on into the next letter.
    MessageBoxA(g_hwnd, path,
                "Nen\xE1jden\xFD s\xFA"
                "bor",
                MB_OK);
}
