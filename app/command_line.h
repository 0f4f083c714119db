// The program's command line: quarzel [OPTIONS] [MODEL].
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct CommandLine {
    enum class Action {
        Run,     // start the viewer
        Help,    // print Usage() on standard output, exit 0
        Version, // print "quarzel VERSION" on standard output, exit 0
        Error,   // print `error` on standard error, exit 2
    };
    Action action = Action::Run;
    std::string error; // one line, without its newline

    std::optional<std::string> model; // a 3DS file to show instead of the bundled one
    std::optional<bool> fullscreen;   // --fullscreen / --window: no question asked
    std::optional<int> width, height; // --size WxH
    std::optional<bool> english;      // --language en|sk
    // A model the user chose is drawn once a refresh, and not at all while
    // nothing changes; --no-vsync draws it as fast as it can.
    bool paced = true;

    // --render OUT: one frame into the image file OUT, with no window.
    std::optional<std::string> render;
    float yaw = 0;        // --yaw DEG
    float pitch = 0;      // --pitch DEG, held to -90 ... 90 as the camera holds it
    bool wires = false;   // --wires: drawn as with P held
    bool lighting = true; // --no-lighting: drawn as after pressing L
    // --background transparent|#RRGGBB, as 0xAARRGGBB: alpha 0 for transparent.
    std::uint32_t background = 0xFF000000;
};

// Options are taken from left to right, as GNU tools do: --help and
// --version act where they stand, a bad option ends the parse there, and a
// second MODEL is an error only when nothing before it decided. "--" ends
// the options; "--name=value" and "--name value" are the same. MODEL may be
// a file:// URI of a local file, as file managers pass it. Options of the
// picture need --render, and the window's options refuse it. OUT must be
// named .png or .bmp (any case).
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The text of --help, built from the option table.
std::string Usage();

// Exit statuses of the command line.
constexpr int kExitUsage = 2;
