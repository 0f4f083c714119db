// Opening a file that comes from outside the program for reading. Any path
// may name a FIFO, a device or a directory: opening a FIFO blocks until a
// writer comes, a device such as /dev/zero never ends, and a directory
// opens but reads nothing. None of them is a file the program can use.
#pragma once

#include <cstdio>

namespace platform {

enum class InputKind {
    RegularFile, // anything else cannot be opened
    Stream,      // also a pipe or FIFO, read as it comes; never a directory or device
};

// What `error` gets for a file of a kind that is refused (not a directory).
constexpr int kNotARegularFile = -1;

// fopen(path, "rb") that never blocks in the open itself and gives null,
// as for a missing file, for anything but a regular file (or, for Stream,
// a pipe or FIFO). The stream it returns blocks in its reads as usual.
// On failure `error`, when given, gets the reason: the errno of the open,
// EISDIR for a directory, or kNotARegularFile.
std::FILE* OpenInputFile(const char* path, InputKind kind = InputKind::RegularFile,
                         int* error = nullptr);

} // namespace platform
