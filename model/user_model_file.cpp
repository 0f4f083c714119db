/*
 * Checks a chosen model file before it is loaded and turns any problem into one sentence for the
 * user. The path goes through an open and a look at the first six bytes; an empty result means
 * both succeeded, and nothing after the header is examined.
 */
#include "model/user_model_file.h"

#include "app/user_text.h"
#include "platform/ascii.h"
#include "platform/input_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint16_t kPrimaryChunk = 0x4D4D;
constexpr std::size_t kChunkHeaderSize = 6;

// The system's words for `error`, as a clause: "permission denied".
std::string Reason(int error) {
    if (error == platform::kNotARegularFile)
        return "not a regular file";
    char buffer[256];
    // The GNU strerror_r, safe on any thread; it may return its own text.
    std::string reason = strerror_r(error, buffer, sizeof buffer);
    // Lower case, because the words follow a colon in the middle of a sentence.
    if (!reason.empty())
        reason[0] = platform::AsciiLower(reason[0]);
    return reason;
}

} // namespace

std::string UserModelFileProblem(const char* path) {
    const std::string name = ShownName(path);
    int error = 0;
    std::FILE* file = platform::OpenInputFile(path, platform::InputKind::RegularFile, &error);
    if (file == nullptr)
        return "Unable to open " + name + ": " + Reason(error) + ".";
    unsigned char header[kChunkHeaderSize] = {};
    const std::size_t got = std::fread(header, 1, sizeof header, file);
    std::fclose(file);
    const auto id = static_cast<std::uint16_t>(header[0] | header[1] << 8);
    // A file shorter than six bytes fails on `got`, even if it begins with the right two.
    if (got < sizeof header || id != kPrimaryChunk)
        return name + " is not a 3DS model.";
    return "";
}
