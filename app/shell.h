// Start-up, window and device life cycle, and the window procedure.
#pragma once

#include "platform/win32.h"

int CreateWindowDeviceAndScene(const char* title, int width, int height, int colorBits,
                               BYTE fullscreen);
void DestroyWindowAndDevice();
// The first steps of DestroyWindowAndDevice: the device, then the Direct3D
// object, each released when it exists.
void ReleaseDevice();
LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
