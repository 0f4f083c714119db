// What both backends' MessageBoxA share: the line every box writes to
// standard error, the display text, and the default button's answer.
#pragma once

#include "platform/win32.h"

#include <string>
#include <string_view>

namespace platform {

// Win32 titles a box without caption "Error".
std::string BoxCaption(LPCSTR caption);
// UTF-8 text for the box itself: line breaks as "\n".
std::string BoxText(LPCSTR text);
std::string Utf8BoxText(std::string_view utf8);
// Box text (UTF-8, lines split by "\n") that fits a box of `columns`
// narrow characters by `lines` lines: longer lines are wrapped, a wide
// character (CJK, emoji) counting as two, and past the last line that fits
// "…" ends the text.
std::string FitBoxText(std::string_view text, int columns, int lines);
// "caption: text" in UTF-8 on one line (line breaks become spaces, other
// control characters \xNN), followed by a newline.
std::string BoxLogLine(LPCSTR caption, LPCSTR text);
// The same of UTF-8 text (MessageBoxW's), where bytes that are no UTF-8
// are written \xNN too.
std::string Utf8BoxLogLine(std::string_view caption, std::string_view text);
// Writes the line to standard error and flushes it.
void LogBox(LPCSTR caption, LPCSTR text);
void LogUtf8Box(std::string_view caption, std::string_view text);
// IDOK for MB_OK and MB_OKCANCEL, IDYES for MB_YESNO; MB_DEFBUTTON2
// selects the second button (IDCANCEL, IDNO).
int DefaultAnswer(UINT type);
// Each backend's MessageBoxA counts its box (MessageBoxesShown).
void CountBox();
// True while SetMessageBoxesToStandardError has it on.
bool BoxesToStandardErrorOnly();

} // namespace platform
