// Windows-1250 (Central European) text to UTF-8, for what SDL and the
// terminal show.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

std::string Cp1250ToUtf8(std::string_view text);

// UTF-8 (a file name, as Linux keeps them) to Windows-1250 for the display
// texts of the Win32 calls; a character the code page lacks, or a byte that
// is no UTF-8, becomes '?'.
std::string Utf8ToCp1250(std::string_view text);

// The code point of one byte of the code page. The five bytes it leaves
// unassigned keep their value, which makes them C1 control characters.
std::uint32_t Cp1250CodePoint(unsigned char byte);

// Appends a code point below 0x10000 (what the code page and JSON's \u
// escapes give) as UTF-8.
void AppendUtf8(std::string& out, std::uint32_t codePoint);

} // namespace platform
