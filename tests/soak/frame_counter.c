/* Preloaded into the viewer by the soak run: counts the frames it presents.
 * Every 100th frame writes the count, as a fixed-width line, at the start of
 * the file open on descriptor 9, which the soak script opens for it, so the
 * program's own descriptors are the same at the start and at the end. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <unistd.h>

enum { kCountFd = 9 };

void SDL_GL_SwapWindow(void* window) {
    static void (*swap)(void*);
    static unsigned long long frames;
    if (!swap)
        *(void**)&swap = dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    swap(window);
    if (++frames % 100 == 0) {
        char line[32];
        const int length = snprintf(line, sizeof line, "%20llu\n", frames);
        if (pwrite(kCountFd, line, (size_t)length, 0) != length) {
            /* the script reads nothing new; it will time out and say so */
        }
    }
}
