/*
 * Turns the program's arguments into one CommandLine value, without printing anything or touching
 * globals. One option table drives both the parser, which looks names up in it, and the help text,
 * which lists it. The parser walks the arguments once, passes values to small strict readers and
 * stops at the first bad one; rules that link several options wait until the walk is over, because
 * options may come in any order. A failure comes back as a value whose action is Error.
 */
#include "app/command_line.h"

#include "app/file_uri.h"
#include "gfx/d3d8_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace {

// The switch in ParseCommandLine has no default: a new option needs a value here, a row in
// kOptions and a case there, or it is accepted and does nothing.
enum class Id {
    Help,
    Version,
    Window,
    Fullscreen,
    Size,
    Language,
    NoVsync,
    Render,
    Yaw,
    Pitch,
    Wires,
    NoLighting,
    Background,
};

// Which run an option belongs to: any, the window's, or the picture's.
enum class Scope { Any, Window, Picture };

struct OptionSpec {
    Id id;
    const char* shortName; // null when there is none
    const char* longName;
    const char* argument; // null for a flag
    const char* help;
    Scope scope = Scope::Any;
};

// The help lists the rows in this order. A row without a scope gets Any, so --size and --language
// go with a window and with --render alike.
constexpr OptionSpec kOptions[] = {
    {Id::Help, "-h", "--help", nullptr, "show this help and exit"},
    {Id::Version, nullptr, "--version", nullptr, "show the version and exit"},
    {Id::Window, nullptr, "--window", nullptr, "run in a window, without asking", Scope::Window},
    {Id::Fullscreen, nullptr, "--fullscreen", nullptr, "run fullscreen, without asking",
     Scope::Window},
    {Id::Size, nullptr, "--size", "WxH", "window or screen size in pixels, e.g. 1024x768"},
    {Id::Language, nullptr, "--language", "en|sk", "English or Slovak texts"},
    {Id::NoVsync, nullptr, "--no-vsync", nullptr,
     "draw a model given or dropped as fast as possible, not once a refresh", Scope::Window},
    {Id::Render, nullptr, "--render", "OUT", "draw one frame into OUT (.png or .bmp), no window"},
    {Id::Yaw, nullptr, "--yaw", "DEG", "with --render: turn the model about its vertical axis",
     Scope::Picture},
    {Id::Pitch, nullptr, "--pitch", "DEG", "with --render: tilt the model, -90 to 90",
     Scope::Picture},
    {Id::Wires, nullptr, "--wires", nullptr, "with --render: draw wires, as P does",
     Scope::Picture},
    {Id::NoLighting, nullptr, "--no-lighting", nullptr, "with --render: no lighting, as after L",
     Scope::Picture},
    {Id::Background, nullptr, "--background", "transparent|#RRGGBB",
     "with --render: behind the model (default black)", Scope::Picture},
};

// The largest image the devices read back.
constexpr int kLargestSide = static_cast<int>(gfx::kMaxSurfaceSide);

// Names must match whole and in exact case, so --full is unknown. The result points into the
// static table and stays valid for the whole run.
const OptionSpec* Find(std::string_view name) {
    for (const OptionSpec& option : kOptions) {
        if (name == option.longName || (option.shortName && name == option.shortName))
            return &option;
    }
    return nullptr;
}

// A side of --size: decimal digits only, 1 to kLargestSide.
bool ParseSide(std::string_view text, int& side) {
    // The digit test keeps out the minus sign that from_chars would take. Five digits reach 99999
    // at most, which fits an int; the real range is checked after the conversion.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const char* end = text.data() + text.size();
    auto [rest, error] = std::from_chars(text.data(), end, side);
    return error == std::errc() && rest == end && side >= 1 && side <= kLargestSide;
}

// Splits at the first x: 1024x768 gives 1024 and 768, while 10x20x30 fails because 20x30 is not
// all digits. Both sides go into locals first, so line gets both or neither.
bool ParseSize(std::string_view value, CommandLine& line) {
    const std::size_t x = value.find_first_of("xX");
    int width = 0;
    int height = 0;
    if (x == std::string_view::npos || !ParseSide(value.substr(0, x), width) ||
        !ParseSide(value.substr(x + 1), height))
        return false;
    line.width = width;
    line.height = height;
    return true;
}

// Degrees: a finite decimal number, as from_chars reads it.
bool ParseDegrees(std::string_view text, float& degrees) {
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1); // from_chars takes no plus sign
    const char* end = text.data() + text.size();
    auto [rest, error] = std::from_chars(text.data(), end, degrees);
    // from_chars also reads inf and nan, which isfinite turns away; rest == end refuses trailing
    // text, as in 30deg.
    return !text.empty() && error == std::errc() && rest == end && std::isfinite(degrees);
}

// "transparent" or "#RRGGBB" (hex digits of either case).
bool ParseBackground(std::string_view text, std::uint32_t& color) {
    if (text == "transparent") {
        color = 0;
        return true;
    }
    if (text.size() != 7 || text[0] != '#' ||
        text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string_view::npos)
        return false;
    std::uint32_t rgb = 0;
    // The result needs no check: exactly six hex digits are left, and they fit in 24 bits. #FF8000
    // becomes 0xFFFF8000 with the opaque alpha.
    std::from_chars(text.data() + 1, text.data() + text.size(), rgb, 16);
    color = 0xFF000000u | rgb;
    return true;
}

// Only text is lowered, so end must be given in lower case. The size test comes first because
// text.end() - end.size() would otherwise point before a short text.
bool EndsWithNoCase(std::string_view text, std::string_view end) {
    return text.size() >= end.size() &&
           std::equal(text.end() - end.size(), text.end(), end.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
           });
}

// Starts from a fresh CommandLine, so no option read before the error reaches the caller.
CommandLine Failed(std::string text) {
    CommandLine line;
    line.action = CommandLine::Action::Error;
    line.error = "quarzel: " + std::move(text) + " (see quarzel --help)";
    return line;
}

} // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    bool secondModel = false;
    bool optionsEnded = false;
    const char* pictureOption = nullptr; // the first option that needs --render
    const char* windowOption = nullptr;  // the first option that refuses it
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            // A second model is only noted here, since a later --help still wins: a.3ds b.3ds
            // --help shows the help.
            if (line.model)
                secondModel = true;
            else
                line.model = std::string(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Only long options split at the equals sign, so -h=1 is looked up whole and is unknown.
        const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
        const std::string_view name = arg.substr(0, equals);
        const OptionSpec* option = Find(name);
        if (!option)
            return Failed("unknown option '" + std::string(name) + "'");
        std::string_view value;
        if (option->argument) {
            if (equals != std::string_view::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < argc) {
                // The next argument is the value even if it starts with a dash, which --yaw -30
                // needs. Advancing i keeps it from being read again as an option.
                value = argv[++i];
            } else {
                return Failed("option '" + std::string(name) + "' needs a value " +
                              option->argument);
            }
        } else if (equals != std::string_view::npos) {
            return Failed("option '" + std::string(name) + "' takes no value");
        }
        switch (option->id) {
        case Id::Help:
            line.action = CommandLine::Action::Help;
            // Leaves at once: later arguments go unread, and the checks after the loop do not
            // apply.
            return line;
        case Id::Version:
            line.action = CommandLine::Action::Version;
            return line;
        case Id::Window:
            line.fullscreen = false;
            break;
        case Id::Fullscreen:
            line.fullscreen = true;
            break;
        case Id::Size:
            if (!ParseSize(value, line))
                return Failed("bad size '" + std::string(value) +
                              "': expected WxH, each side 1 to " + std::to_string(kLargestSide));
            break;
        case Id::Language:
            if (value == "en")
                line.english = true;
            else if (value == "sk")
                line.english = false;
            else
                return Failed("bad language '" + std::string(value) + "': expected en or sk");
            break;
        case Id::NoVsync:
            line.paced = false;
            break;
        case Id::Render:
            if (value.empty())
                return Failed("option '--render' needs a file name OUT");
            // A model named where OUT belongs would be written over.
            if (EndsWithNoCase(value, ".3ds"))
                return Failed("OUT '" + std::string(value) +
                              "' is a model's name: --render OUT.png MODEL writes OUT");
            if (!EndsWithNoCase(value, ".png") && !EndsWithNoCase(value, ".bmp"))
                return Failed("OUT '" + std::string(value) + "' must end in .png or .bmp");
            line.render = std::string(value);
            break;
        case Id::Yaw:
        case Id::Pitch: {
            float degrees = 0;
            if (!ParseDegrees(value, degrees))
                return Failed("bad angle '" + std::string(value) + "' for '" + option->longName +
                              "': expected degrees, e.g. 30 or -12.5");
            // Yaw is kept as given, while a pitch out of range is moved to the limit instead of
            // refused: --pitch 120 gives 90.
            if (option->id == Id::Yaw)
                line.yaw = degrees;
            else
                line.pitch = std::clamp(degrees, -90.0f, 90.0f);
            break;
        }
        case Id::Wires:
            line.wires = true;
            break;
        case Id::NoLighting:
            line.lighting = false;
            break;
        case Id::Background:
            if (!ParseBackground(value, line.background))
                return Failed("bad background '" + std::string(value) +
                              "': expected transparent or #RRGGBB, e.g. #FFFFFF");
            break;
        }
        // Keeps the first option of each scope for the message. The check against --render waits
        // for the end of the loop, so that --wires --render a.png works too.
        if (option->scope == Scope::Window && !windowOption)
            windowOption = option->longName;
        if (option->scope == Scope::Picture && !pictureOption)
            pictureOption = option->longName;
    }
    if (secondModel)
        return Failed("only one MODEL can be shown");
    if (pictureOption && !line.render)
        return Failed("option '" + std::string(pictureOption) + "' needs --render OUT");
    if (windowOption && line.render)
        return Failed("option '" + std::string(windowOption) + "' cannot be used with --render");
    // Only the model is converted; OUT is used as typed. A plain file whose name begins with file:
    // can still be given as ./file:name.
    if (line.model && IsFileUri(*line.model)) {
        std::optional<std::string> path = LocalPathOfFileUri(*line.model);
        if (!path)
            return Failed("not a local file: " + *line.model);
        line.model = std::move(*path);
    }
    return line;
}

// The option list follows kOptions by itself; the key list at the end is written by hand.
std::string Usage() {
    std::string text = "Usage: quarzel [OPTIONS] [MODEL]\n"
                       "Shows a 3DS model (the bundled one without MODEL).\n\n"
                       "Options:\n";
    for (const OptionSpec& option : kOptions) {
        std::string names = "  ";
        names += option.shortName ? std::string(option.shortName) + ", " : std::string("    ");
        names += option.longName;
        if (option.argument)
            names += std::string(" ") + option.argument;
        // Help texts start at column 28, or two spaces after a longer name: --help is padded from
        // 12 characters to 28, while --background with its argument takes 38 and is padded to 40.
        names.resize(std::max<std::size_t>(names.size() + 2, 28), ' ');
        text += names + option.help + "\n";
    }
    text += "\nKeys: H help, L lighting, P wires, R reset camera, F4 window/fullscreen,\n"
            "F12 screenshot, Ctrl+L language, Escape quit. Drop a 3DS file on the window\n"
            "to show it.\n";
    return text;
}
