// Reader of data/init.txt.
#pragma once

#include <cstdio>

// Fills the settings globals from data/init.txt; true when the fullscreen
// question is to be asked (also when the file cannot be opened).
bool ReadSettings();

// The work of ReadSettings on an open settings stream.
bool ApplySettings(FILE* file);

// Reads the next line of `file` into `line` (fgets, `size` bytes) and splits
// it into `key` and `value`, each of `size` bytes. False at end of file.
bool SplitSettingLine(char* line, FILE* file, char* key, char* value, int size);
