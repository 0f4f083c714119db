/*
 * Prepares what a message box shows, logs and answers, apart from drawing it. Code-page text is
 * converted to UTF-8, while the Utf8 functions take text that already is; both then have their
 * line breaks normalised for display or flattened for the log. Two globals hold the standard-error
 * switch and the count of boxes, which rises only through CountBox.
 */
#include "platform/message_box.h"

#include "platform/cp1250.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool g_boxesToStandardError = false;
UINT g_boxesShown = 0;

} // namespace

void SetMessageBoxesToStandardError(BOOL on) {
    g_boxesToStandardError = on != FALSE;
}

UINT MessageBoxesShown() {
    return g_boxesShown;
}

namespace platform {

void CountBox() {
    ++g_boxesShown;
}

bool BoxesToStandardErrorOnly() {
    return g_boxesToStandardError;
}

std::string BoxCaption(LPCSTR caption) {
    // Only a null caption becomes "Error"; an empty one stays empty.
    return Cp1250ToUtf8(caption != nullptr ? caption : "Error");
}

std::string BoxText(LPCSTR text) {
    return Utf8BoxText(Cp1250ToUtf8(text != nullptr ? text : ""));
}

// A carriage return, alone or with a line feed, becomes one line feed: "a\r\nb\rc" turns into
// "a\nb\nc".
std::string Utf8BoxText(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\r') {
            out += '\n';
            if (i + 1 < utf8.size() && utf8[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += utf8[i];
        }
    }
    return out;
}

namespace {

// Columns a code point takes in the box's font: East Asian scripts and
// emoji come from a font of double width.
int Columns(std::uint32_t codePoint) {
    // Wide are 0x1100 to 0x115F and everything from 0x2E80 up; the range between counts as one
    // column, which includes the "…" at 0x2026.
    return codePoint >= 0x1100 && (codePoint < 0x1160 || codePoint >= 0x2E80) ? 2 : 1;
}

} // namespace

std::string FitBoxText(std::string_view text, int columns, int lines) {
    // With at least 8 columns, even a double-width character fits on an empty line.
    columns = std::max(columns, 8);
    lines = std::max(lines, 1);
    std::vector<std::string> out(1);
    int used = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 1;
        const int width = text[at] == '\n' ? 0 : Columns(DecodeUtf8(text, at, length).value_or(0));
        // A line feed and a full line both start a new entry, but only the line feed is dropped.
        // With 8 columns "abcdefghij" becomes "abcdefgh" and "ij"; the break falls between
        // characters, not words.
        if (text[at] == '\n' || used + width > columns) {
            out.emplace_back();
            used = 0;
        }
        if (text[at] != '\n') {
            out.back().append(text, at, length);
            used += width;
        }
        at += length;
    }
    if (out.size() > static_cast<std::size_t>(lines)) {
        out.resize(static_cast<std::size_t>(lines));
        // The last line kept is replaced, not extended: five lines cut to three show the first two
        // and then "…".
        out.back() = "\xE2\x80\xA6"; // …
    }
    std::string fitted;
    for (std::size_t i = 0; i < out.size(); ++i)
        fitted += (i == 0 ? "" : "\n") + out[i];
    return fitted;
}

namespace {

// Text for a terminal, in UTF-8 on one line: line breaks become spaces, and
// every other control character (C0, DEL, and the C1 controls that the code
// page's unassigned bytes stand for) is written as \xNN, so that text from
// a file cannot drive the terminal.
std::string TerminalText(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        // Plain char may be signed, so the cast keeps bytes from 0x80 up from turning negative.
        const auto byte = static_cast<unsigned char>(*p);
        const std::uint32_t codePoint = Cp1250CodePoint(byte);
        if (byte == '\r' || byte == '\n') {
            // Looking at p[1] stays inside the string, since at worst it is the terminator.
            if (byte == '\r' && p[1] == '\n') {
                ++p;
            }
            out += ' ';
        } else if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0)) {
            // Room for the backslash, the x, two digits and the terminator. The original byte is
            // printed, so an escape character appears as \x1B.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            AppendUtf8(out, codePoint);
        }
    }
    return out;
}

// The same for UTF-8 text.
std::string Utf8TerminalText(std::string_view text) {
    std::string spaced;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\r' || text[at] == '\n') {
            if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
                ++at;
            }
            spaced += ' ';
        } else {
            spaced += text[at];
        }
    }
    // Line breaks have to be spaces by now, as they are control characters themselves.
    return EscapeControlsUtf8(spaced);
}

} // namespace

std::string Utf8BoxLogLine(std::string_view caption, std::string_view text) {
    return Utf8TerminalText(caption) + ": " + Utf8TerminalText(text) + "\n";
}

void LogUtf8Box(std::string_view caption, std::string_view text) {
    const std::string line = Utf8BoxLogLine(caption, text);
    // The whole line goes out in one call, so caption and text are not written piecemeal.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::string BoxLogLine(LPCSTR caption, LPCSTR text) {
    return TerminalText(caption != nullptr ? caption : "Error") + ": " +
           TerminalText(text != nullptr ? text : "") + "\n";
}

void LogBox(LPCSTR caption, LPCSTR text) {
    const std::string line = BoxLogLine(caption, text);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

int DefaultAnswer(UINT type) {
    // The flag matters only where there are two buttons: MB_YESNO with MB_DEFBUTTON2 gives IDNO,
    // while a type not listed below gives IDOK regardless.
    const bool second = (type & MB_DEFBUTTON2) != 0;
    switch (type & MB_TYPEMASK) {
    case MB_YESNO:
        return second ? IDNO : IDYES;
    case MB_OKCANCEL:
        return second ? IDCANCEL : IDOK;
    default:
        return IDOK;
    }
}

} // namespace platform
