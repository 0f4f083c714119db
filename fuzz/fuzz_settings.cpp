// Settings reader on arbitrary bytes.
#include "app/globals.h"
#include "app/settings.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Wraps the input bytes in a read-only memory stream and applies them as settings, after resetting
// the globals for each run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (!file)
        return 0;
    ResetGlobals();
    ApplySettings(file);
    std::fclose(file);
    return 0;
}
