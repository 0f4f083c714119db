// Names the user's file system gave, for the window title and message
// boxes. They are UTF-8 and go to the display as they are, through the
// wide calls; the program's own texts stay Windows-1250 (the A calls).
#pragma once

#include "platform/win32.h"

#include <string>
#include <string_view>

// `name` as it is, except that control characters (C0, DEL, C1), which
// would drive a terminal or break a line, and bytes that are no UTF-8 are
// written as \xNN, one escape per byte.
std::string ShownName(std::string_view name);

// MessageBoxW and SetWindowTextW of UTF-8 text.
int MessageBoxUtf8(HWND owner, const std::string& text, const std::string& caption, UINT type);
BOOL SetWindowTextUtf8(HWND hwnd, const std::string& text);
