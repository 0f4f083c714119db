// The program's own file and arguments, the same for both backends.
#include "platform/win32.h"

#include <unistd.h>

int __argc = 0;
char** __argv = nullptr;

DWORD GetModuleFileNameA(HINSTANCE, LPSTR fileName, DWORD size) {
    if (fileName == nullptr || size == 0)
        return 0;
    // The kernel's link names the file that was run, with symbolic links
    // resolved; readlink does not terminate it.
    const ssize_t length = readlink("/proc/self/exe", fileName, size);
    if (length <= 0)
        return 0;
    const DWORD got = static_cast<DWORD>(length);
    if (got >= size) {
        fileName[size - 1] = '\0';
        return size;
    }
    fileName[got] = '\0';
    return got;
}
