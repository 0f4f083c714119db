// file:// URIs, as file managers and thumbnailers pass files (RFC 8089).
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Whether `text` starts with the scheme "file:" (any letter case). Any
// other text is a plain path.
bool IsFileUri(std::string_view text);

// The local path a file URI names: "file:///a%20b.3ds", "file://localhost/x"
// and "file:/x" give "/a b.3ds", "/x" and "/x". Nullopt for another host, a
// relative path, a bad escape or an escaped NUL byte.
std::optional<std::string> LocalPathOfFileUri(std::string_view uri);
