// Where the program's own files are found. The working directory's data/
// comes first, as it always has; a Quarzel started anywhere else uses the
// data folder it was installed with (or built with: the build keeps a copy
// at share/quarzel/ beside the program's folder).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The folders searched, in order, each ending in '/': "data/", then
// `executable`'s folder + "/../share/quarzel/", then every absolute folder
// of `xdgDataDirs` + "/quarzel/" (its default "/usr/local/share/:/usr/share/"
// when null or empty). An empty `executable` adds no folder of its own.
std::vector<std::string> DataFolders(std::string_view executable, const char* xdgDataDirs);

// The first of `folders` that holds a regular file `name`; "data/" + name
// when none does, so that what the user is told names the usual place.
std::string FindDataFile(std::string_view name, const std::vector<std::string>& folders);

// FindDataFile over this process's folders (its executable, $XDG_DATA_DIRS).
std::string FindDataFile(std::string_view name);

// The user's settings file, $XDG_CONFIG_HOME/quarzel/init.txt, or
// $HOME/.config/quarzel/init.txt when that variable is not an absolute
// path; "" when neither gives one.
std::string UserSettingsFile(const char* xdgConfigHome, const char* home);
