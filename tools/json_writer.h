// Just enough JSON output for the inspection tool: strings, numbers that
// read back as the same float, and the punctuation in between. The caller
// writes the structure; this only gets each token right.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace json {

// A UTF-8 string in quotes. Quotes, backslashes and the control characters
// below 0x20 are escaped (the latter all as \u00XX); other bytes pass as they
// are, so the text must already be UTF-8.
inline void AppendString(std::string& out, std::string_view text) {
    out += '"';
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += ch;
        }
    }
    out += '"';
}

// Nine significant digits are enough for any float to read back as itself.
// JSON has no NaN or infinity; such values (which only a damaged file can
// bring) are written as null.
inline void AppendNumber(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
    out += buffer;
}

inline void AppendInt(std::string& out, std::int64_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
    out += buffer;
}

inline void AppendBool(std::string& out, bool value) {
    out += value ? "true" : "false";
}

// `"key":`, for the object member that follows.
inline void AppendKey(std::string& out, std::string_view key) {
    AppendString(out, key);
    out += ':';
}

} // namespace json
