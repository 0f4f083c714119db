/*
 * Works out where the program's data files and the user's settings file lie. DataFolders builds an
 * ordered list from the executable's path and the XDG variable, and FindDataFile tries each folder
 * in turn, so an earlier folder hides a later one. The environment and the executable's path are
 * read anew on each call of the one-argument FindDataFile.
 */
#include "app/data_files.h"

#include "platform/win32.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// The XDG base directory rules take absolute paths only; a relative one
// would depend on where the program happens to start.
bool Absolute(std::string_view path) {
    return !path.empty() && path[0] == '/';
}

// Resolves ".." by text alone, without asking the disk: /opt/q/bin/../share/quarzel becomes
// /opt/q/share/quarzel/. Callers append a file name directly, so the final slash must be there.
std::string Folder(const fs::path& path) {
    std::string text = path.lexically_normal().string();
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

std::string ExecutablePath() {
    char buffer[4096];
    const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    // A path that filled the buffer was cut short.
    if (length == 0 || length >= sizeof buffer)
        return {};
    return std::string(buffer, length);
}

} // namespace

std::vector<std::string> DataFolders(std::string_view executable, const char* xdgDataDirs) {
    std::vector<std::string> folders = {"data/"};
    // ExecutablePath returns an empty string on failure, which is not absolute and so adds no
    // folder.
    if (Absolute(executable))
        folders.push_back(Folder(fs::path(executable).parent_path() / ".." / "share" / "quarzel"));
    std::string_view dirs =
        xdgDataDirs && *xdgDataDirs ? xdgDataDirs : "/usr/local/share/:/usr/share/";
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        // Also skips the empty entries that doubled colons leave.
        if (Absolute(dir))
            folders.push_back(Folder(fs::path(dir) / "quarzel"));
        if (colon == std::string_view::npos)
            break;
        dirs.remove_prefix(colon + 1);
    }
    return folders;
}

std::string FindDataFile(std::string_view name, const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        std::string path = folder + std::string(name);
        std::error_code error;
        // With an error code, a folder that is missing or cannot be read counts as a miss instead
        // of throwing.
        if (fs::is_regular_file(path, error))
            return path;
    }
    return "data/" + std::string(name);
}

std::string FindDataFile(std::string_view name) {
    return FindDataFile(name, DataFolders(ExecutablePath(), std::getenv("XDG_DATA_DIRS")));
}

std::string UserSettingsFile(const char* xdgConfigHome, const char* home) {
    if (xdgConfigHome && Absolute(xdgConfigHome))
        return Folder(fs::path(xdgConfigHome) / "quarzel") + "init.txt";
    if (home && Absolute(home))
        return Folder(fs::path(home) / ".config" / "quarzel") + "init.txt";
    return {};
}
