// Reader of data/init.txt.
#pragma once

#include <cstdio>

// Fills the settings globals from data/init.txt; true when the fullscreen
// question is to be asked (also when the file cannot be opened, which is
// also the case of anything but a regular file).
bool ReadSettings();

// The work of ReadSettings on an open settings stream, of which it reads
// the first MiB at most.
bool ApplySettings(FILE* file);

// Reads the next line of `file` into `line` (fgets, `size` bytes) and splits
// it into `key` and `value`, each of `size` bytes. False at end of file.
bool SplitSettingLine(char* line, FILE* file, char* key, char* value, int size);
