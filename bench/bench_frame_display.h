// A private Xvfb for the display benchmarks: the server picks a free
// display number itself (-displayfd), so a run neither needs nor disturbs
// another display, and its black root (-br) makes "nothing drawn" visible.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace benchdisplay {

// Starts argv with the environment plus `extraEnv` (a DISPLAY there
// replaces the inherited one), in `directory` when given, with standard
// output on `stdoutFd` (or nowhere) and standard error nowhere.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                   const char* directory = nullptr) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStrings(extraEnv);
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("DISPLAY=", 0) != 0)
            envStrings.push_back(*e);
    std::vector<char*> env;
    for (std::string& e : envStrings)
        env.push_back(e.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (directory)
        posix_spawn_file_actions_addchdir_np(&actions, directory);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// SIGTERM, then SIGKILL after two seconds.
inline void Stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

class PrivateDisplay {
  public:
    PrivateDisplay(int width, int height) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        // The write end must survive into the server.
        int writeEnd = fcntl(fds[1], F_DUPFD, 3);
        close(fds[1]);
        pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(writeEnd), "-screen", "0",
                      std::to_string(width) + "x" + std::to_string(height) + "x24", "-br",
                      "-nolisten", "tcp"},
                     {});
        close(writeEnd);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            name_ = ":" + number;
        x_ = name_.empty() ? nullptr : XOpenDisplay(name_.c_str());
    }
    ~PrivateDisplay() {
        if (x_)
            XCloseDisplay(x_);
        Stop(pid_);
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    ::Display* X() const { return x_; }
    const std::string& Name() const { return name_; }

    // Pixels of the screen's square at (x, y) that are not black.
    int LitPixels(int x, int y, int size) const {
        XImage* image = XGetImage(x_, DefaultRootWindow(x_), x, y, static_cast<unsigned>(size),
                                  static_cast<unsigned>(size), AllPlanes, ZPixmap);
        if (!image)
            return 0;
        int lit = 0;
        for (int j = 0; j < size; ++j)
            for (int i = 0; i < size; ++i)
                lit += (XGetPixel(image, i, j) & 0xFFFFFF) != 0;
        XDestroyImage(image);
        return lit;
    }

  private:
    pid_t pid_ = -1;
    std::string name_;
    ::Display* x_ = nullptr;
};

} // namespace benchdisplay
