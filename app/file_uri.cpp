/*
 * Recognises file URIs and turns them into local paths by text alone; whether the file exists is
 * not asked. The scheme, host and query are removed first, and only then are the percent escapes
 * decoded.
 */
#include "app/file_uri.h"

#include "platform/ascii.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool IsFileUri(std::string_view text) {
    return platform::StartsWithNoCase(text, "file:");
}

std::optional<std::string> LocalPathOfFileUri(std::string_view uri) {
    if (!IsFileUri(uri))
        return std::nullopt;
    std::string_view rest = uri.substr(5);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos)
            return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        // Nine characters that start with localhost are exactly localhost, in any letter case.
        if (!host.empty() && (host.size() != 9 || !platform::StartsWithNoCase(host, "localhost")))
            return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with("/"))
        return std::nullopt;
    // A query or fragment names no part of a file.
    rest = rest.substr(0, rest.find_first_of("?#"));
    // Decoding after the cut above lets %23 put a real # into the name.
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // An escape needs two more characters; a failed first digit keeps the second from being
        // read past the end. %20 gives 2 * 16 + 0 = 32, a space.
        const int high = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(rest[i + 2]) : -1;
        if (low < 0 || (high == 0 && low == 0))
            return std::nullopt;
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return path;
}
