// A model file the user chose, looked at before the loader reads it, so
// that what cannot be shown is told in the user's terms: why the file
// cannot be opened, or that it is no 3DS model. The bundled model keeps the
// loader's own messages.
#pragma once

#include <string>

// The message (UTF-8, naming `path` as the file system has it) for a file
// that cannot be opened or that does not begin with a 3DS primary chunk;
// "" for one the loader can read.
std::string UserModelFileProblem(const char* path);
