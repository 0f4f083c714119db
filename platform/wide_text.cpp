// MultiByteToWideChar for the two code pages the program meets: the file
// system's UTF-8 and its own Windows-1250 texts.
#include "platform/cp1250.h"
#include "platform/win32.h"

#include <cstring>
#include <string_view>

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR text, int bytes, LPWSTR wide, int wideChars) {
    if (text == nullptr || bytes < -1 || wideChars < 0 || (codePage != CP_UTF8 && codePage != 1250))
        return 0;
    // -1 takes the NUL in, so the result is a terminated string.
    const std::string_view in(text, bytes == -1 ? std::strlen(text) + 1
                                                : static_cast<std::size_t>(bytes));
    int count = 0;
    for (std::size_t at = 0; at < in.size();) {
        std::size_t length = 1;
        std::uint32_t cp = platform::Cp1250CodePoint(static_cast<unsigned char>(in[at]));
        if (codePage == CP_UTF8)
            cp = platform::DecodeUtf8(in, at, length).value_or(0xFFFD);
        at += length;
        if (wideChars != 0) {
            if (count == wideChars)
                return 0; // ERROR_INSUFFICIENT_BUFFER
            wide[count] = static_cast<WCHAR>(cp);
        }
        ++count;
    }
    return count;
}
