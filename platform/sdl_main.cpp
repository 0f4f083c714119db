// The process entry point of the real program: SDL around WinMain.
#include "platform/termination.h"
#include "platform/win32.h"

#include <SDL.h>

#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// The command line as Win32 hands it to WinMain: the arguments after the
// program name, quoted where a space, a tab or a quote would split them.
std::string CommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i > 1) {
            line += ' ';
        }
        if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
            line += arg;
            continue;
        }
        line += '"';
        std::size_t backslashes = 0;
        for (char c : arg) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // Backslashes before a quote are doubled, the quote escaped.
            line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, '\\');
        line += '"';
    }
    return line;
}

// A program started with standard input, output or error closed hands
// those numbers to the next files it opens: the X connection would take 2,
// and every line meant for standard error would go into the X protocol.
void OpenClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

// A software GL renderer bins each frame's triangles into blocks it
// allocates and frees again, tens of MiB for a large model. glibc's sliding
// thresholds give that memory back to the system as it is freed (or map it
// afresh each time), and every frame then faults it in anew: a fifth of the
// first frame's time with 2 M triangles. Fixed thresholds keep up to 64 MiB
// of freed memory for the next frame.
void KeepFreedMemoryForReuse() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // The model is read on a thread of its own and freed after its upload:
    // in one arena the renderer reuses that memory (2.08 M triangles: 254
    // to 209 MiB resident at the first frame).
    mallopt(M_ARENA_MAX, 1);
#endif
}

void IgnoreSignal(int) {}

// A message that cannot be written (standard error a pipe nobody reads) is
// dropped, and a file past the size limit fails its write, which the writer
// then takes back, instead of ending the program on the spot. A handler
// rather than SIG_IGN, which the programs it starts would inherit.
void KeepRunningWhenWritesFail() {
    struct sigaction action = {};
    action.sa_handler = IgnoreSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
    sigaction(SIGXFSZ, &action, nullptr);
}

char g_module = 0;

} // namespace

int main(int argc, char** argv) {
    KeepFreedMemoryForReuse();
    OpenClosedStandardDescriptors();
    KeepRunningWhenWritesFail();
    // SIGTERM, SIGINT and SIGHUP end the program as closing its window does,
    // also while a box is open; SDL's own handlers know only the first two
    // and cannot end a box.
    platform::InstallTerminationHandlers();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_APP_NAME, "Quarzel");
    // The window procedure decides about the screen saver; until it is
    // asked, the desktop's own settings stand.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Win32 takes no mouse capture unless asked, and closing the last
    // window is the window procedure's business.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // A message box takes the focus from a fullscreen window; minimised,
    // it would leave a black screen with nothing to restore it from.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // On Wayland, SDL's libdecor frames end the program at the next event
    // once a window that was fullscreen is destroyed, as F4 does; without
    // them the compositor decorates the window where it can.
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
    // Video starts with the device (StartSdlVideo), so that --help and a bad
    // command line need no display; without one, the program's own messages
    // say what failed, on standard error since no box can be shown.
    SDL_Init(0);
    __argc = argc;
    __argv = argv;
    std::string commandLine = CommandLine(argc, argv);
    const int result =
        WinMain(reinterpret_cast<HINSTANCE>(&g_module), nullptr, commandLine.data(), SW_SHOWNORMAL);
    SDL_Quit();
    return result;
}
