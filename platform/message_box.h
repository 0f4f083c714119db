// What both backends' MessageBoxA share: the line every box writes to
// standard error, the display text, and the default button's answer.
#pragma once

#include "platform/win32.h"

#include <string>

namespace platform {

// Win32 titles a box without caption "Error".
std::string BoxCaption(LPCSTR caption);
// UTF-8 text for the box itself: line breaks as "\n".
std::string BoxText(LPCSTR text);
// "caption: text" in UTF-8 on one line (line breaks become spaces, other
// control characters \xNN), followed by a newline.
std::string BoxLogLine(LPCSTR caption, LPCSTR text);
// Writes BoxLogLine to standard error and flushes it.
void LogBox(LPCSTR caption, LPCSTR text);
// IDOK for MB_OK and MB_OKCANCEL, IDYES for MB_YESNO; MB_DEFBUTTON2
// selects the second button (IDCANCEL, IDNO).
int DefaultAnswer(UINT type);
// Each backend's MessageBoxA counts its box (MessageBoxesShown).
void CountBox();
// True while SetMessageBoxesToStandardError has it on.
bool BoxesToStandardErrorOnly();

} // namespace platform
