/*
 * Runs the program under test against a private X server and lets a test press keys, read windows
 * and collect output. The constructor builds a temporary directory and starts Xvfb, then a window
 * manager or compositor if asked; Start forks the program into that directory, and the destructor
 * ends the processes and removes the directory unless a test failed. Questions about windows and
 * key presses go through Run, which starts a tool such as xdotool on the same display. The waiting
 * methods poll until a deadline, and exitStatus_ remembers the program's end, since a process can
 * be reaped just once.
 */
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Fractions of a second survive down to a millisecond: 1.5 becomes 1500 ms. A timeout of 0 gives a
// deadline that has already come, which the polling loops below turn into a single check.
Clock::time_point Deadline(double seconds) {
    return Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
}

// The pointers lead into the strings of args, so args must outlive the result and stay unchanged
// until exec.
std::vector<char*> Argv(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // The exec functions find the end of the list by this null pointer.
    argv.push_back(nullptr);
    return argv;
}

// In a child after fork: the child goes when the test process goes, also
// when a test crashes and no destructor runs, so no server or program is
// left behind.
void DieWithParent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after prctl. If the parent went between fork
    // and prctl, the child already has another parent, and this comparison catches it.
    if (getppid() != parent)
        _exit(1);
}

// In a child after fork: points descriptor `target` at `path`.
void Redirect(int target, const char* path, int flags) {
    // If the open fails, the descriptor stays as it was inherited. The mode 0644 counts only when
    // flags contain O_CREAT.
    int fd = open(path, flags, 0644);
    if (fd >= 0) {
        dup2(fd, target);
        close(fd);
    }
}

// Folds both kinds of ending into one number as a shell does: exit code 3 gives 3, death by
// SIGKILL (9) gives 128 + 9 = 137.
int StatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// The integer after `label` in xwininfo's output, or `fallback`.
int Field(const std::string& text, const std::string& label, int fallback = -1) {
    // The first match of the label counts, with case respected. atoi skips the blanks after it, so
    // "Width: 640" with the label "Width:" gives 640.
    size_t at = text.find(label);
    if (at == std::string::npos)
        return fallback;
    return std::atoi(text.c_str() + at + label.size());
}

} // namespace

Viewer::Viewer(Options options) : options_(std::move(options)) {
    std::string pattern = (fs::temp_directory_path() / "quarzel-e2e-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, hence the mutable string. On failure
    // the constructor stops before a display exists, so Start later fails on its own assertion and
    // the destructor finds no directory to remove.
    if (!mkdtemp(pattern.data())) {
        ADD_FAILURE() << "cannot make a temporary directory: " << std::strerror(errno);
        return;
    }
    root_ = pattern;
    runDir_ = root_ + "/run";
    stderrPath_ = root_ + "/stderr.txt";
    fs::create_directories(runDir_);
    binary_ = QUARZEL_BINARY;
    // A program named in the options wins over installedData. Without either, a copy is run from
    // root_/bin, where no other file of the build lies beside it.
    if (!options_.program.empty()) {
        binary_ = options_.program;
    } else if (!options_.installedData) {
        fs::create_directories(root_ + "/bin");
        binary_ = root_ + "/bin/quarzel";
        fs::copy_file(QUARZEL_BINARY, binary_);
    }
    if (options_.copyData) {
        fs::copy(QUARZEL_DATA_DIR, runDir_ + "/data", fs::copy_options::recursive);
        // The settings file that comes with the data must not decide a test's outcome; a test that
        // wants one gives its text in settings. It does not matter if the file is absent, as
        // remove then just returns false.
        fs::remove(runDir_ + "/data/init.txt");
        for (const std::string& name : options_.removeFromData) {
            // Here the result is checked: a misspelt name would remove nothing, and the test would
            // run with the file it meant to take away.
            EXPECT_TRUE(fs::remove(runDir_ + "/data/" + name)) << name << " is not in data/";
        }
    }
    // Comes after the copy and the removal above, which would otherwise delete the new file. An
    // empty text still writes an empty init.txt, unlike no settings at all. The temporary stream
    // closes at the end of the statement, so the file is complete before Start.
    if (options_.settings) {
        fs::create_directories(runDir_ + "/data");
        std::ofstream(runDir_ + "/data/init.txt", std::ios::binary) << *options_.settings;
    }
    // The display comes first because the window manager and the compositor are clients of it and
    // need its number.
    StartDisplay();
    if (options_.windowManager && !display_.empty())
        StartWindowManager();
    if (options_.wayland && !display_.empty())
        StartCompositor();
}

Viewer::~Viewer() {
    // The clients end before the X server they are connected to. Each waitpid reaps its child and
    // also makes sure that nothing still writes into root_ when the directory is removed.
    StopProgram();
    if (compositor_ > 0) {
        kill(compositor_, SIGTERM);
        waitpid(compositor_, nullptr, 0);
    }
    if (windowManager_ > 0) {
        kill(windowManager_, SIGTERM);
        waitpid(windowManager_, nullptr, 0);
    }
    if (xvfb_ > 0) {
        kill(xvfb_, SIGTERM);
        waitpid(xvfb_, nullptr, 0);
    }
    if (root_.empty())
        return;
    if (testing::Test::HasFailure()) {
        std::cerr << "kept for inspection: " << root_ << "\n--- standard error ---\n"
                  << Stderr() << "----------------------\n";
    } else {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
}

void Viewer::StartDisplay() {
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    const std::string screen =
        std::to_string(options_.screenWidth) + "x" + std::to_string(options_.screenHeight) + "x24";
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        DieWithParent(parent);
        close(fds[0]);
        Redirect(STDOUT_FILENO, "/dev/null", O_WRONLY);
        Redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
        // The server takes the first free display number and writes it to the
        // pipe. A black root (-br) makes "nothing drawn here" visible in captures.
        std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                         "-screen",   "0",          screen,
                                         "-nolisten", "tcp",        "-noreset",
                                         "-br"};
        std::vector<char*> argv = Argv(args);
        execvp(argv[0], argv.data());
        // _exit skips the exit handlers and stream buffers inherited from the test process; a
        // plain exit would run them a second time in the child.
        _exit(127);
    }
    // The parent must give up its copy of the write end. Otherwise a server that dies early would
    // not give an end of file on the pipe, and the loop below would sit out its 30 seconds.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return;
    }
    // Stored before the number is read, so that the destructor also ends a server that never
    // reported itself.
    xvfb_ = pid;
    std::string number;
    const auto deadline = Deadline(30);
    while (Clock::now() < deadline) {
        pollfd p = {fds[0], POLLIN, 0};
        // Short polls keep the deadline in view even if the server writes nothing. The bytes "1",
        // "2" and a newline give the display ":12"; an end of file before the first digit leaves
        // number empty and counts as a failed start.
        if (poll(&p, 1, 100) <= 0)
            continue;
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        ADD_FAILURE() << "Xvfb did not start";
        return;
    }
    display_ = ":" + number;
}

void Viewer::StartCompositor() {
    const std::string runtime = root_ + "/runtime";
    fs::create_directories(runtime);
    // An XDG runtime directory has to belong to its owner alone, and the compositor puts its
    // socket there.
    fs::permissions(runtime, fs::perms::owner_all);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        DieWithParent(parent);
        Redirect(STDOUT_FILENO, (root_ + "/weston.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC);
        Redirect(STDERR_FILENO, (root_ + "/weston.txt").c_str(), O_WRONLY | O_APPEND);
        setenv("DISPLAY", display_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ + "/wm-config").c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        // Software rendering into its X window, and no screen lock.
        execlp("weston", "weston", "--backend=x11-backend.so", "--use-pixman",
               "--socket=wayland-e2e", "--width=1024", "--height=768", "--idle-time=0",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return;
    }
    compositor_ = pid;
    // Ready once its socket is there and its output window is shown.
    const auto deadline = Deadline(30);
    while (!fs::exists(runtime + "/wayland-e2e") && Clock::now() < deadline)
        Sleep(0.05);
    // Both waits share the 30 seconds: a socket that appears after 4 leaves 26 for the window. At
    // least one second remains for the search, however late the socket came. WaitForWindow works
    // before Start too, since WaitForExit reports no exit while there is no program.
    const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    if (WaitForWindow(kCompositorWindow, left > 1 ? left : 1).empty())
        ADD_FAILURE() << "weston did not start";
}

void Viewer::StartWindowManager() {
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        DieWithParent(parent);
        Redirect(STDOUT_FILENO, "/dev/null", O_WRONLY);
        Redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
        setenv("DISPLAY", display_.c_str(), 1);
        // A private configuration home, so no user's openbox settings apply.
        setenv("XDG_CONFIG_HOME", (root_ + "/wm-config").c_str(), 1);
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return;
    }
    windowManager_ = pid;
    // The manager is ready once it announces itself on the root window.
    ::Display* x = XOpenDisplay(display_.c_str());
    if (!x) {
        ADD_FAILURE() << "cannot open " << display_;
        return;
    }
    const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    bool ready = false;
    for (const auto deadline = Deadline(30); !ready && Clock::now() < deadline;) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success) {
            // The call also succeeds when the property does not exist, so the item count, not the
            // return value, tells whether the manager has announced itself.
            ready = count > 0;
            XFree(data);
        }
        if (!ready)
            Sleep(0.05);
    }
    XCloseDisplay(x);
    if (!ready)
        ADD_FAILURE() << "openbox did not start on " << display_;
}

void Viewer::Start() {
    ASSERT_FALSE(display_.empty()) << "no display";
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        DieWithParent(parent);
        // Makes data/init.txt, written by the constructor below runDir_, reachable by a relative
        // path. Status 126 keeps this failure apart from the 127 of a failed exec.
        if (chdir(runDir_.c_str()) != 0)
            _exit(126);
        Redirect(STDOUT_FILENO, (root_ + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC);
        Redirect(STDERR_FILENO, stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
        if (options_.noDisplay) {
            unsetenv("DISPLAY");
            unsetenv("SDL_VIDEODRIVER");
        } else if (options_.wayland) {
            unsetenv("DISPLAY");
            setenv("XDG_RUNTIME_DIR", (root_ + "/runtime").c_str(), 1);
            setenv("WAYLAND_DISPLAY", "wayland-e2e", 1);
            setenv("SDL_VIDEODRIVER", "wayland", 1);
        } else {
            setenv("DISPLAY", display_.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
        }
        if (!options_.wayland)
            unsetenv("WAYLAND_DISPLAY");
        // Lookups of configuration and shared data through these two variables stay inside root_,
        // away from the user's and the machine's own files.
        setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root_ + "/share").c_str(), 1);
        // Must follow the redirections, which would open the descriptors again. With {2},
        // stderr.txt is created but stays out of the program's reach, and the next file or socket
        // the program opens may get number 2.
        for (int fd : options_.closedDescriptors)
            close(fd);
        std::vector<std::string> args = {binary_};
        args.insert(args.end(), options_.args.begin(), options_.args.end());
        std::vector<char*> argv = Argv(args);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ASSERT_GT(pid, 0) << "fork: " << std::strerror(errno);
    program_ = pid;
}

void Viewer::StopProgram() {
    // A known exit status means the process has been reaped and its number may belong to another
    // process by now, so it must not be killed.
    if (program_ <= 0 || exitStatus_)
        return;
    kill(program_, SIGKILL);
    waitpid(program_, nullptr, 0);
    // Makes a second call do nothing.
    program_ = -1;
}

Output Viewer::Run(const std::vector<std::string>& args, double timeout) const {
    Output output;
    int fds[2];
    if (pipe(fds) != 0)
        return output;
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // The tool runs with DISPLAY set to the private server, its standard output in the pipe
        // and its errors discarded. Reading while it runs keeps a tool with much output from
        // blocking on a full pipe.
        DieWithParent(parent);
        // A group of its own, so that what it leaves running can be ended.
        setpgid(0, 0);
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        Redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
        setenv("DISPLAY", display_.c_str(), 1);
        std::vector<char*> argv = Argv(args);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return output;
    }
    const auto deadline = Deadline(timeout);
    bool killed = false;
    bool exited = false;
    int status = 0;
    // A daemon the program started may hold the pipe after the program has
    // ended; its output is read for a moment more, then the group is ended.
    auto lastCall = Clock::time_point::max();
    // Output is taken first, and the exit and the time limits are looked at only when 50 ms pass
    // without any. An end of file ends the loop at once; otherwise it ends a second after the exit
    // or after the kill.
    for (;;) {
        pollfd p = {fds[0], POLLIN, 0};
        int ready = poll(&p, 1, 50);
        if (ready > 0) {
            char buffer[4096];
            ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            output.out.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            lastCall = Deadline(1);
        }
        if (Clock::now() > lastCall)
            break;
        if (!killed && Clock::now() > deadline) {
            kill(-pid, SIGKILL);
            // The group may not exist yet if the child has not reached setpgid, so the process is
            // also killed by its own number.
            kill(pid, SIGKILL);
            killed = true;
            // A last call already set by the exit stays if it is earlier; the kill never lengthens
            // the wait.
            lastCall = std::min(lastCall, Deadline(1));
        }
    }
    close(fds[0]);
    // Ends what remains in the group, such as a daemon that still holds the pipe.
    kill(-pid, SIGKILL);
    if (!exited)
        waitpid(pid, &status, 0);
    // A run cut off by the timeout reports -1 instead of the 137 that its SIGKILL would give.
    output.status = killed ? -1 : StatusOf(status);
    return output;
}

std::string Viewer::WaitForWindow(const std::string& name, double timeout) {
    const auto deadline = Deadline(timeout);
    do {
        // xdotool's --name misses SDL's UTF-8 window names, so every viewable
        // window is listed and its name compared exactly.
        Output found = Run({"xdotool", "search", "--onlyvisible", "--class", ""});
        for (const std::string& line : Lines(found.out)) {
            Output title = Run({"xdotool", "getwindowname", line});
            if (title.status == 0 && title.out == name + "\n") {
                std::ostringstream hex;
                // xdotool prints ids in decimal, while callers get them in hexadecimal: 2097153
                // becomes 0x200001. RequestClose relies on this form when it parses the id with
                // base 16.
                hex << "0x" << std::hex << std::stoul(line);
                return hex.str();
            }
        }
        // Once the program has ended no window of its will come, so the wait stops early and gives
        // an empty id.
        if (exitStatus_ || WaitForExit(0))
            return "";
        Sleep(0.1);
    } while (Clock::now() < deadline);
    return "";
}

Geometry Viewer::WindowGeometry(const std::string& id) {
    Geometry g;
    Output info = Run({"xwininfo", "-id", id});
    // A window that is gone makes xwininfo fail, and the caller gets Geometry's default values.
    if (info.status != 0)
        return g;
    g.x = Field(info.out, "Absolute upper-left X:");
    g.y = Field(info.out, "Absolute upper-left Y:");
    g.width = Field(info.out, "Width:");
    g.height = Field(info.out, "Height:");
    g.viewable = info.out.find("Map State: IsViewable") != std::string::npos;
    g.overrideRedirect = info.out.find("Override Redirect State: yes") != std::string::npos;
    return g;
}

Geometry Viewer::WaitForGeometry(const std::string& id, int x, int y, int width, int height,
                                 double timeout) {
    const auto deadline = Deadline(timeout);
    Geometry g;
    do {
        g = WindowGeometry(id);
        if (g.viewable && g.x == x && g.y == y && g.width == width && g.height == height)
            break;
        Sleep(0.1);
    } while (Clock::now() < deadline);
    // On a timeout this is the last geometry seen, not an error, so the caller must compare it and
    // can show what the window had instead.
    return g;
}

void Viewer::Key(const std::string& id, const std::string& keysym, double hold) {
    std::ostringstream seconds;
    seconds << hold;
    // No window manager moves the focus: give it to the window, then press
    // through XTEST so the program sees an ordinary key.
    Output result = Run({"xdotool", "windowfocus", "--sync", id, "keydown", keysym, "sleep",
                         seconds.str(), "keyup", keysym},
                        10 + hold);
    // The limit passed to Run grows with the hold: a key held for 5 seconds gets 15, so the tool
    // is not killed with the key still down.
    EXPECT_EQ(result.status, 0) << "xdotool could not press " << keysym << " on " << id;
}

// The key stays down in the X server after xdotool ends, until KeyUp is called for the same
// keysym.
void Viewer::KeyDown(const std::string& id, const std::string& keysym) {
    Output result = Run({"xdotool", "windowfocus", "--sync", id, "keydown", keysym}, 10);
    EXPECT_EQ(result.status, 0) << "xdotool could not press " << keysym << " on " << id;
}

void Viewer::KeyUp(const std::string& keysym) {
    Output result = Run({"xdotool", "keyup", keysym}, 10);
    EXPECT_EQ(result.status, 0) << "xdotool could not release " << keysym;
}

bool Viewer::HoldKeyUntil(const std::string& id, const std::string& keysym,
                          const std::function<bool()>& done, double timeout, double minHold) {
    // The clock starts before the press, so minHold counts towards the timeout. The condition is
    // tested at least once, and the key is released on success and on timeout alike; KeyUp needs
    // no window, which matters when the key has closed it.
    const auto deadline = Deadline(timeout);
    KeyDown(id, keysym);
    Sleep(minHold);
    bool finished = done();
    while (!finished && Clock::now() < deadline) {
        Sleep(0.05);
        finished = done();
    }
    KeyUp(keysym);
    return finished;
}

bool Viewer::AnswerBox(const std::string& caption, const std::string& text,
                       const std::string& keysym, double timeout) {
    const auto deadline = Deadline(timeout);
    // The line on standard error tells apart boxes that share a caption, since the window search
    // sees just the caption. Both waits draw on one deadline, with at least a second left for the
    // window.
    if (!WaitForStderr(caption + ": " + text, timeout)) {
        ADD_FAILURE() << "no box \"" << caption << ": " << text << "\"";
        return false;
    }
    double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    std::string id = WaitForWindow(caption, left > 1 ? left : 1);
    if (id.empty()) {
        ADD_FAILURE() << "no window for the box \"" << caption << "\"";
        return false;
    }
    // Measured before the key press; taken afterwards, it could already include the program's
    // answer, and the growth would go unnoticed.
    const std::size_t written = Stderr().size();
    Key(id, keysym);
    // SDL opens an X connection for each box, and the server may give the
    // next box the same window id: the box was answered once its window is
    // gone, the program has written its next line, or it has ended.
    const auto closeDeadline = Deadline(10);
    do {
        if (!WindowGeometry(id).viewable || Stderr().size() > written || WaitForExit(0))
            return true;
        Sleep(0.05);
    } while (Clock::now() < closeDeadline);
    ADD_FAILURE() << "the box \"" << caption << "\" stayed open after " << keysym;
    return false;
}

void Viewer::RequestClose(const std::string& id) {
    ::Display* x = XOpenDisplay(display_.c_str());
    ASSERT_NE(x, nullptr) << "cannot open " << display_;
    const Window window = static_cast<Window>(std::stoul(id, nullptr, 16));
    XEvent event = {};
    // Builds the message a window manager sends when the user presses the close button, so it
    // works without one running. With format 32 the values are read from data.l, and an empty
    // event mask delivers the event to the client that created the window.
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, window, False, NoEventMask, &event);
    XSync(x, False);
    XCloseDisplay(x);
}

void Viewer::Signal(int signal) {
    // Guards the meaning of kill: with -1 it would signal every process it may, with 0 the test's
    // own group. After a recorded exit the number may already belong to another process.
    ASSERT_GT(program_, 0) << "the program was not started";
    ASSERT_FALSE(exitStatus_) << "the program has ended";
    kill(program_, signal);
}

std::string Viewer::Stderr() const {
    // The file is read afresh on each call, so the text grows while the program runs. Before Start
    // has created the file the result is empty.
    std::ifstream in(stderrPath_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Viewer::WaitForStderr(const std::string& text, double timeout) {
    const auto deadline = Deadline(timeout);
    do {
        if (Stderr().find(text) != std::string::npos)
            return true;
        Sleep(0.05);
    } while (Clock::now() < deadline);
    // One last look catches text written during the final sleep. Each look searches the whole
    // file, so text written before the call counts as well.
    return Stderr().find(text) != std::string::npos;
}

std::optional<int> Viewer::WaitForExit(double timeout) {
    // waitpid delivers the status a single time, so it is kept and handed out to later calls. No
    // value means that the program still runs or was not started; a timeout of 0 asks once without
    // sleeping.
    if (exitStatus_)
        return exitStatus_;
    if (program_ <= 0)
        return std::nullopt;
    const auto deadline = Deadline(timeout);
    for (;;) {
        int status = 0;
        pid_t done = waitpid(program_, &status, WNOHANG);
        if (done == program_) {
            exitStatus_ = StatusOf(status);
            return exitStatus_;
        }
        if (Clock::now() >= deadline)
            return std::nullopt;
        Sleep(0.05);
    }
}

// Saves the whole screen through the root window, overlapping windows included, and returns false
// if the tool fails or runs into Run's timeout.
bool Viewer::Capture(const std::string& path) {
    // ImageMagick writes 16 bits per channel unless told otherwise.
    return Run({"import", "-display", display_, "-window", "root", "-depth", "8", path}).status ==
           0;
}

} // namespace e2e
