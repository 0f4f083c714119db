// ASCII case folding, the same in every locale: file names, window classes
// and settings keys compare as Windows compares them, whatever the user's
// locale makes of other bytes.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiLowerCopy(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = AsciiLower(c);
    return lower;
}

// Whether `text` starts (ends) with `lower`, a lower-case ASCII text,
// whatever the case of `text`'s letters.
inline bool StartsWithNoCase(std::string_view text, std::string_view lower) {
    return text.size() >= lower.size() && AsciiLowerCopy(text.substr(0, lower.size())) == lower;
}

inline bool EndsWithNoCase(std::string_view text, std::string_view lower) {
    return text.size() >= lower.size() &&
           AsciiLowerCopy(text.substr(text.size() - lower.size())) == lower;
}

} // namespace platform
