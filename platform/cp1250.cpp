/*
 * Converts text between Windows-1250, UTF-8 and wide characters, and makes control characters
 * visible. One table serves both directions: Cp1250CodePoint() indexes it by byte, and
 * Utf8ToCp1250() searches it for the code point. AppendUtf8() is the encoder shared by the two
 * conversions to UTF-8, and DecodeUtf8() is the strict decoder behind EscapeControlsUtf8(). The
 * functions keep no state between calls.
 */
#include "platform/cp1250.h"

#include <cstdint>
#include <cstdio>

namespace platform {
namespace {

// Code points of the bytes 0x80 to 0xFF. The five bytes the code page leaves
// unassigned (0x81, 0x83, 0x88, 0x90, 0x98) keep their value as C1 controls,
// as Windows' own conversion does.
constexpr std::uint16_t kHighHalf[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179, // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9, // F8
};

} // namespace

// The lead byte carries the length mark and the top bits, and each following byte carries six
// more. U+010D becomes C4 8D: 0x10D >> 6 is 4, and the low six bits are 0x0D.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::uint32_t Cp1250CodePoint(unsigned char byte) {
    // The lower half is ASCII and needs no table. Byte 0xE8 reads entry 0x68, which is U+010D.
    return byte < 0x80 ? byte : kHighHalf[byte - 0x80];
}

std::string Cp1250ToUtf8(std::string_view text) {
    std::string out;
    // Only a first guess: a character can take up to three bytes, as the euro sign does, and the
    // string then grows by itself.
    out.reserve(text.size() + text.size() / 2);
    for (char c : text)
        AppendUtf8(out, Cp1250CodePoint(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf8ToCp1250(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // The sequence's length from its lead byte; the code page holds
        // nothing beyond U+FFFF, so four-byte sequences only need skipping.
        const std::size_t length = lead >= 0xF0 && lead < 0xF5   ? 4
                                   : lead >= 0xE0                ? 3
                                   : lead >= 0xC2 && lead < 0xE0 ? 2
                                                                 : 0;
        std::uint32_t cp = length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
        std::size_t n = 1;
        // Stops at the first byte that is no continuation, so a sequence cut short costs one '?'
        // and the character after it survives: C4 41 gives "?A".
        while (length != 0 && n < length && i + n < text.size() &&
               (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) {
            cp = cp << 6 | (static_cast<unsigned char>(text[i + n]) & 0x3Fu);
            ++n;
        }
        char byte = '?';
        if (length != 0 && n == length) {
            // A reverse lookup in the table: C4 8D decodes to U+010D, found at k = 0x68, giving
            // byte 0xE8. A combining accent is not in the table, so a letter followed by U+030C
            // keeps the letter and gains a '?'.
            for (int k = 0; k < 128; ++k) {
                if (kHighHalf[k] == cp) {
                    byte = static_cast<char>(0x80 + k);
                    break;
                }
            }
        }
        out += byte;
        i += n;
    }
    return out;
}

// `at` must be below text.size(), as the lead byte is read without a check. `length` is 1 from the
// start and changes only on success, which lets a caller step over a bad byte and try again at the
// next.
std::optional<std::uint32_t> DecodeUtf8(std::string_view text, std::size_t at,
                                        std::size_t& length) {
    length = 1;
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return lead;
    const std::size_t need = lead >= 0xF0 && lead < 0xF5   ? 4
                             : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xC2 && lead < 0xE0 ? 2
                                                           : 0;
    // Subtracting keeps the comparison free of overflow, and it guards the reads of text[at + n]
    // below.
    if (need == 0 || text.size() - at < need)
        return std::nullopt;
    std::uint32_t cp = need == 2 ? lead & 0x1Fu : need == 3 ? lead & 0x0Fu : lead & 0x07u;
    for (std::size_t n = 1; n < need; ++n) {
        const auto next = static_cast<unsigned char>(text[at + n]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        cp = cp << 6 | (next & 0x3Fu);
    }
    // The smallest value that needs this many bytes. E0 82 AC decodes to 0xAC, below 0x800, and is
    // refused as overlong; ED A0 80 gives the surrogate 0xD800 and is refused too.
    const std::uint32_t least = need == 2 ? 0x80 : need == 3 ? 0x800 : 0x10000;
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
        return std::nullopt;
    length = need;
    return cp;
}

std::string EscapeControlsUtf8(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 1;
        const std::optional<std::uint32_t> codePoint = DecodeUtf8(text, at, length);
        if (!codePoint || *codePoint < 0x20 || (*codePoint >= 0x7F && *codePoint < 0xA0)) {
            // A control character of two bytes gives two escapes: U+0085, stored as C2 85, becomes
            // \xC2\x85. A backslash already in the text is left alone, so the result is for
            // reading and cannot be turned back reliably.
            for (std::size_t i = at; i < at + length; ++i) {
                // Room for the backslash, the x, two digits and the terminating zero.
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02X",
                              static_cast<unsigned char>(text[i]));
                out += escaped;
            }
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    return out;
}

std::string Utf8FromWide(const wchar_t* text) {
    std::string out;
    // A null pointer gives an empty string, which MessageBoxW relies on for a missing text or
    // caption.
    for (const wchar_t* p = text; p != nullptr && *p != 0; ++p) {
        const auto cp = static_cast<std::uint32_t>(*p);
        AppendUtf8(out, cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000) ? 0xFFFD : cp);
    }
    return out;
}

} // namespace platform
