// Windows-1250 (Central European) text to UTF-8, for what SDL and the
// terminal show.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

std::string Cp1250ToUtf8(std::string_view text);

// Appends a code point below 0x10000 (what the code page and JSON's \u
// escapes give) as UTF-8.
void AppendUtf8(std::string& out, std::uint32_t codePoint);

} // namespace platform
