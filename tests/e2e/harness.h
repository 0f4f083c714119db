// End-to-end harness: the built `quarzel` binary under a private Xvfb,
// driven as a person would drive it.
//
// Each Viewer owns
//   - an Xvfb server on a display number the server picks itself
//     (-displayfd), so end-to-end tests run in parallel with each other and
//     with other display tests;
//   - a fresh directory: run/ is the program's working directory, with a
//     copy of the repository's data/ (or none) and the test's own
//     data/init.txt; the program's standard error goes to stderr.txt beside it;
//   - the program's process, killed if it still runs when the Viewer goes.
//
// Bare Xvfb has no window manager: windows get no frame and no decoration,
// a window appears exactly where the program puts it, nothing moves the
// keyboard focus, and nobody sends WM_DELETE_WINDOW but RequestClose.
// Keys are therefore sent to a window after focusing it explicitly. With
// Options::windowManager, openbox runs on the display as on a desktop:
// frames, placement, focus and real fullscreen.
//
// Typical use:
//   e2e::Viewer viewer({.settings = "fullscreen = n\n"});
//   viewer.Start();
//   std::string id = viewer.WaitForWindow("Quarzel");
//   viewer.Key(id, "Escape");
//   EXPECT_EQ(viewer.WaitForExit(), 0);
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

struct Options {
    // Contents of data/init.txt; no file when empty.
    std::optional<std::string> settings = std::nullopt;
    // Copy the repository's data/; when false there is no data/ at all.
    bool copyData = true;
    // Names removed from the copied data/, e.g. "kelvora.3ds".
    std::vector<std::string> removeFromData = {};
    int screenWidth = 1280;
    int screenHeight = 1024;
    // Run openbox on the display before the program starts.
    bool windowManager = false;
    // The program's arguments, after its name.
    std::vector<std::string> args = {};
    // Run the built program, whose data folder is the build's copy of data/.
    // Otherwise a copy of it runs from a folder with no data folder beside
    // it, so that only run/data counts. The user's settings and data folders
    // are empty folders of the test either way.
    bool installedData = false;
    // Start the program without any display: no DISPLAY, WAYLAND_DISPLAY
    // or SDL_VIDEODRIVER.
    bool noDisplay = false;
    // Run weston on the display (its X11 backend: one window on the Xvfb,
    // named kCompositorWindow) and the program natively on it, with no X
    // display of its own. Keys and pointer motion sent to weston's window
    // reach the program's surface.
    bool wayland = false;
    // The program to run; the built viewer when empty. It runs as
    // it is, wherever it is, with the run folder as its working directory.
    std::string program = {};
    // Descriptors the program starts with closed, e.g. 2 for `2>&-`; what
    // it would have written there is not kept.
    std::vector<int> closedDescriptors = {};
};

// The X window of weston's output, under Options::wayland.
inline constexpr char kCompositorWindow[] = "Weston Compositor - screen0";

// A top-level window as the X server sees it.
struct Geometry {
    int x = 0; // absolute position of the window's top-left corner
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
    bool overrideRedirect = false;
};

// The result of a helper program.
struct Output {
    int status = -1;
    std::string out;
};

class Viewer {
  public:
    explicit Viewer(Options options);
    ~Viewer();
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    // Starts the program in run/ on this Viewer's display.
    void Start();

    // The id ("0x…") of the first viewable window whose name is exactly
    // `name`, waiting up to `timeout` seconds; "" when none appeared.
    std::string WaitForWindow(const std::string& name, double timeout = 30);
    // Waits until the window `id` has this position and size; its last
    // geometry either way.
    Geometry WaitForGeometry(const std::string& id, int x, int y, int width, int height,
                             double timeout = 10);
    Geometry WindowGeometry(const std::string& id);

    // Focuses window `id`, then holds `keysym` (xdotool names: "Escape",
    // "F4", "Return", "ctrl+l") for `hold` seconds.
    void Key(const std::string& id, const std::string& keysym, double hold = 0.15);
    // Focuses window `id` and holds `keysym` until `done()` returns true
    // (asked every 50 ms once `minHold` seconds have passed) or `timeout`
    // seconds are up; returns done(). Frames are slow under load (Mesa
    // renders in software), so a key whose effect can be seen is best held
    // until it shows: Escape until the program ends, F4 until the window
    // goes.
    bool HoldKeyUntil(const std::string& id, const std::string& keysym,
                      const std::function<bool()>& done, double timeout = 30,
                      double minHold = 0.15);
    // The two ends of a press, for a caller that holds a key while it looks.
    void KeyDown(const std::string& id, const std::string& keysym);
    void KeyUp(const std::string& keysym);

    // Waits for a message box captioned `caption` whose line on standard
    // error contains `text`, then answers it with `keysym` ("Return" takes
    // the default button: OK, or Yes). False when it did not appear.
    bool AnswerBox(const std::string& caption, const std::string& text, const std::string& keysym,
                   double timeout = 30);

    // Sends WM_DELETE_WINDOW, as a window manager's close button does.
    void RequestClose(const std::string& id);
    // Sends `signal` (SIGTERM, SIGKILL, ...) to the program.
    void Signal(int signal);

    // True once standard error contains `text`; false after `timeout`.
    bool WaitForStderr(const std::string& text, double timeout = 30);
    std::string Stderr() const;

    // The exit status, or nullopt when the program has not ended within
    // `timeout` seconds; a program killed by a signal gives 128 + signal.
    std::optional<int> WaitForExit(double timeout = 30);

    // Saves the whole screen, 8 bits per channel, in the format the name's
    // extension says (.png, .ppm; ImageMagick import); true on success.
    bool Capture(const std::string& path);

    const std::string& Display() const { return display_; }
    const std::string& RunDirectory() const { return runDir_; }
    // The program's process id; -1 before Start.
    pid_t Pid() const { return program_; }
    // The test's folder, which holds run/.
    const std::string& Root() const { return root_; }

    // Runs a helper program (argv, no shell) on this Viewer's display; it is
    // killed after `timeout` seconds.
    Output Run(const std::vector<std::string>& argv, double timeout = 20) const;

  private:
    void StartDisplay();
    void StartWindowManager();
    void StartCompositor();
    void StopProgram();

    Options options_;
    std::string root_;
    std::string runDir_;
    std::string binary_;
    std::string stderrPath_;
    std::string display_;
    pid_t xvfb_ = -1;
    pid_t windowManager_ = -1;
    pid_t compositor_ = -1;
    pid_t program_ = -1;
    std::optional<int> exitStatus_;
};

} // namespace e2e
