/* Preloaded by the sanitizer run of .ci/run. Mesa unloads its driver when a
 * GL program closes its display, before LeakSanitizer looks at the heap:
 * what the driver's globals still held then shows as leaks of an unknown
 * module, which no suppression can name. In a sanitized process this opens
 * the driver named by QUARZEL_KEEP_GL_DRIVER once more, never to be
 * unloaded, so that memory stays reachable. Other processes (xdotool, Xvfb)
 * are left as they are. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>

__attribute__((constructor)) static void KeepGlDriver(void) {
    const char* driver = getenv("QUARZEL_KEEP_GL_DRIVER");
    if (driver && *driver && dlsym(RTLD_DEFAULT, "__asan_init"))
        dlopen(driver, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
}
