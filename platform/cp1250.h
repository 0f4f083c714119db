// Windows-1250 (Central European) text to UTF-8, for what SDL and the
// terminal show.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string Cp1250ToUtf8(std::string_view text);

} // namespace platform
