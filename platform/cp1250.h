// Windows-1250 (Central European) text to UTF-8, for what SDL and the
// terminal show.
#pragma once

#include <cstdint>
#include <optional>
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

// Appends a code point (at most 0x10FFFF, no surrogate) as UTF-8.
void AppendUtf8(std::string& out, std::uint32_t codePoint);

// Decodes the UTF-8 sequence at text[at]: its code point, and in `length`
// the bytes it takes (at least 1). Nullopt for bytes that are no UTF-8
// (overlong, a surrogate, past 0x10FFFF, cut short), with `length` 1.
std::optional<std::uint32_t> DecodeUtf8(std::string_view text, std::size_t at, std::size_t& length);

// UTF-8 text as it is, except that control characters (C0, DEL, C1) and
// bytes that are no UTF-8 are written as \xNN, one escape per byte.
std::string EscapeControlsUtf8(std::string_view text);

// Wide text, one code point per character, as UTF-8; what is no code point
// becomes U+FFFD.
std::string Utf8FromWide(const wchar_t* text);

} // namespace platform
