/*
 * Turns UTF-8 text into temporary UTF-16 strings that live just long enough for one wide Windows
 * call.
 */
#include "app/user_text.h"

#include "platform/cp1250.h"

namespace {

std::wstring Wide(const std::string& utf8) {
    // Length -1 counts the terminating null too, so "abc" gives 4 and the result's size() is 4,
    // not 3; a failure gives 0 and so an empty string.
    const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    if (count > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), count);
    return wide;
}

} // namespace

std::string ShownName(std::string_view name) {
    return platform::EscapeControlsUtf8(name);
}

int MessageBoxUtf8(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    return MessageBoxW(owner, Wide(text).c_str(), Wide(caption).c_str(), type);
}

BOOL SetWindowTextUtf8(HWND hwnd, const std::string& text) {
    return SetWindowTextW(hwnd, Wide(text).c_str());
}
