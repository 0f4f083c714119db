// The command line: a table of argument lists and what each one asks for.
#include "app/command_line.h"
#include "app/file_uri.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Action = CommandLine::Action;

// One argument list and the result it must give. An empty optional means that the arguments leave
// the option unset, which is not the same as a value: LaterModeWins expects fullscreen to hold
// false, Nothing expects it to hold no value.
struct Row {
    const char* name;
    std::vector<const char*> args; // after the program's name
    Action action;
    std::string error;
    std::optional<std::string> model;
    std::optional<bool> fullscreen;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<bool> english;
};

// GoogleTest finds this overload through the argument's namespace and shows the row's name in a
// failure, where it would otherwise dump the object's bytes.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// Must stay above the tables and kBadSize: objects of one file are constructed in the order they
// are defined, and their initialisers append this string.
const std::string kSee = " (see quarzel --help)";

// Together the rows fix when an error is settled. An unknown option ends the parse where it
// stands, so --bogus before --help is an error. A second model is only refused once no later
// argument has asked for something else: a.3ds b.3ds --version still gives Version.
const Row kRows[] = {
    {"Nothing", {}, Action::Run, "", {}, {}, {}, {}, {}},
    {"ModelOnly", {"room.3ds"}, Action::Run, "", "room.3ds", {}, {}, {}, {}},
    {"Everything",
     {"--window", "--size", "1024x768", "--language", "sk", "jeep.3ds"},
     Action::Run,
     "",
     "jeep.3ds",
     false,
     1024,
     768,
     false},
    {"EqualsForms",
     {"--size=640X480", "--language=en", "--fullscreen"},
     Action::Run,
     "",
     {},
     true,
     640,
     480,
     true},
    {"LaterModeWins", {"--fullscreen", "--window"}, Action::Run, "", {}, false, {}, {}, {}},
    {"DashDashEndsOptions", {"--", "--help"}, Action::Run, "", "--help", {}, {}, {}, {}},
    {"LoneDashIsAFile", {"-"}, Action::Run, "", "-", {}, {}, {}, {}},
    {"ShortHelp", {"-h"}, Action::Help, "", {}, {}, {}, {}, {}},
    // Left to right: help stands before the bad option, so it wins.
    {"HelpBeforeBogus", {"--help", "--bogus", "room.3ds"}, Action::Help, "", {}, {}, {}, {}, {}},
    {"BogusBeforeHelp",
     {"--bogus", "--help"},
     Action::Error,
     "quarzel: unknown option '--bogus'" + kSee,
     {},
     {},
     {},
     {},
     {}},
    {"VersionAfterModels",
     {"a.3ds", "b.3ds", "--version"},
     Action::Version,
     "",
     {},
     {},
     {},
     {},
     {}},
    {"SecondModel",
     {"a.3ds", "b.3ds"},
     Action::Error,
     "quarzel: only one MODEL can be shown" + kSee,
     {},
     {},
     {},
     {},
     {}},
    {"UnknownShort",
     {"-x"},
     Action::Error,
     "quarzel: unknown option '-x'" + kSee,
     {},
     {},
     {},
     {},
     {}},
    {"MissingValue",
     {"--size"},
     Action::Error,
     "quarzel: option '--size' needs a value WxH" + kSee,
     {},
     {},
     {},
     {},
     {}},
    {"FlagWithValue",
     {"--window=yes"},
     Action::Error,
     "quarzel: option '--window' takes no value" + kSee,
     {},
     {},
     {},
     {},
     {}},
    {"BadLanguage",
     {"--language", "de"},
     Action::Error,
     "quarzel: bad language 'de': expected en or sk" + kSee,
     {},
     {},
     {},
     {},
     {}},
};

// Starts with the quote that closes the refused text. For 800 the whole message reads: quarzel:
// bad size '800': expected WxH, each side 1 to 16384 (see quarzel --help).
const std::string kBadSize = "': expected WxH, each side 1 to 16384" + kSee;

class CommandLineTest : public testing::TestWithParam<Row> {};

TEST_P(CommandLineTest, GivesTheActionAndOptions) {
    const Row& row = GetParam();
    // The program's name takes the first place, as in main. No null pointer closes this list, so
    // the parser has to go by the count.
    std::vector<const char*> argv = {"quarzel"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.action, row.action);
    EXPECT_EQ(line.error, row.error);
    // The options matter only when the program is to run. Rows for the other actions leave them
    // empty as filler, without claiming that the parser does: SecondModel says nothing about
    // whether a.3ds was kept.
    if (row.action == Action::Run) {
        EXPECT_EQ(line.model, row.model);
        EXPECT_EQ(line.fullscreen, row.fullscreen);
        EXPECT_EQ(line.width, row.width);
        EXPECT_EQ(line.height, row.height);
        EXPECT_EQ(line.english, row.english);
    }
}

// The last argument names each case after its row instead of its index. GoogleTest wants such
// names unique within the table and made of letters, digits or underscores, so a new row's name
// may hold no blank or dash.
INSTANTIATE_TEST_SUITE_P(Rows, CommandLineTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

TEST(CommandLineSize, RefusesEverySizeThatIsNotTwoSidesInRange) {
    // The entries cover a missing side or separator, a zero, one past the upper limit (16385),
    // signs, a blank, a third side and a number too large for a 32-bit int. The message must quote
    // the text as it was given.
    for (const char* size : {"800", "x600", "800x", "0x600", "800x0", "16385x600", "-800x600",
                             "800x+600", "800 x600", "800x600x2", "99999999999x1", ""}) {
        const char* argv[] = {"quarzel", "--size", size};
        const CommandLine line = ParseCommandLine(3, argv);
        EXPECT_EQ(line.action, Action::Error) << size;
        EXPECT_EQ(line.error, "quarzel: bad size '" + std::string(size) + kBadSize) << size;
    }
    // The ends of the range itself, 16384 and 1, are accepted. Without this check a parser that
    // refused every size would pass the loop above.
    const char* argv[] = {"quarzel", "--size", "16384x1"};
    const CommandLine line = ParseCommandLine(3, argv);
    EXPECT_EQ(line.width, 16384);
    EXPECT_EQ(line.height, 1);
}

TEST(CommandLineUsage, ListsEveryOptionWithItsArgument) {
    const std::string usage = Usage();
    // A search backwards from position 0 can match only there, so this asks whether the text
    // begins with the usage line.
    EXPECT_EQ(usage.rfind("Usage: quarzel [OPTIONS] [MODEL]\n", 0), 0u);
    // The newline put before each entry makes the option begin a line, and the blank at its end
    // keeps a longer word from matching: "--size WxH " must be followed by its description, not by
    // more of the name.
    for (const char* line :
         {"  -h, --help ", "      --version ", "      --window ", "      --fullscreen ",
          "      --size WxH ", "      --language en|sk ", "      --render OUT ", "      --yaw DEG ",
          "      --pitch DEG ", "      --wires ", "      --no-lighting ", "      --no-vsync ",
          "      --background transparent|#RRGGBB "})
        EXPECT_NE(usage.find(std::string("\n") + line), std::string::npos) << line;
}

// The picture's options: what each argument list gives, or its one error.
struct RenderRow {
    const char* name;
    std::vector<const char*> args;
    std::string error; // empty: the parse succeeds
    std::optional<std::string> render;
    std::optional<std::string> model;
    float yaw;
    float pitch;
    bool wires;
    bool lighting;
    // Alpha is in the top byte, then red, green and blue: #3366cC becomes 0xFF3366CC. Rows that
    // leave this member out expect the default, opaque black; transparent has zero alpha.
    std::uint32_t background = 0xFF000000;
};

void PrintTo(const RenderRow& row, std::ostream* out) {
    *out << row.name;
}

// Rows with an error fill the remaining members only to complete the row. Among the others, yaw
// +1e1 is read as 10 and pitch 120 is held at 90, not refused, while inf is an error. File name
// endings count in either case: o.PNG and o.Bmp are pictures, m2.3DS is a model.
const RenderRow kRenderRows[] = {
    {"Defaults", {"--render", "out.png"}, "", "out.png", {}, 0, 0, false, true},
    {"Everything",
     {"--render=a.bmp", "--size", "320x240", "--yaw", "90", "--pitch=-12.5", "--wires",
      "--no-lighting", "m.3ds"},
     "",
     "a.bmp",
     "m.3ds",
     90,
     -12.5f,
     true,
     false},
    {"PlusSignAndPitchHeldAtTheCameraLimit",
     {"--render", "o.png", "--yaw", "+1e1", "--pitch", "120"},
     "",
     "o.png",
     {},
     10,
     90,
     false,
     true},
    {"ThumbnailerLine",
     {"--render", "/tmp/t.png", "--size", "128x128", "file:///home/a/My%20Model.3DS"},
     "",
     "/tmp/t.png",
     "/home/a/My Model.3DS",
     0,
     0,
     false,
     true},
    {"YawNeedsRender",
     {"--yaw", "30", "m.3ds"},
     "quarzel: option '--yaw' needs --render OUT" + kSee,
     {},
     {},
     0,
     0,
     false,
     true},
    {"WiresNeedRender",
     {"--wires"},
     "quarzel: option '--wires' needs --render OUT" + kSee,
     {},
     {},
     0,
     0,
     false,
     true},
    {"WindowRefusesRender",
     {"--render", "o.png", "--fullscreen"},
     "quarzel: option '--fullscreen' cannot be used with --render" + kSee,
     {},
     {},
     0,
     0,
     false,
     true},
    {"EmptyOut",
     {"--render="},
     "quarzel: option '--render' needs a file name OUT" + kSee,
     {},
     {},
     0,
     0,
     false,
     true},
    {"BadAngle",
     {"--render", "o.png", "--pitch", "inf"},
     "quarzel: bad angle 'inf' for '--pitch': expected degrees, e.g. 30 or -12.5" + kSee,
     {},
     {},
     0,
     0,
     false,
     true},
    {"AngleWithJunk",
     {"--render", "o.png", "--yaw", "30deg"},
     "quarzel: bad angle '30deg' for '--yaw': expected degrees, e.g. 30 or -12.5" + kSee,
     {},
     {},
     0,
     0,
     false,
     true},
    {"TransparentBackground",
     {"--render", "o.PNG", "--background", "transparent", "m.3ds"},
     "",
     "o.PNG",
     "m.3ds",
     0,
     0,
     false,
     true,
     0x00000000},
    {"BackgroundColour",
     {"--render", "o.Bmp", "--background=#3366cC"},
     "",
     "o.Bmp",
     {},
     0,
     0,
     false,
     true,
     0xFF3366CC},
    {"BadBackground",
     {"--render", "o.png", "--background", "#12345g"},
     "quarzel: bad background '#12345g': expected transparent or #RRGGBB, e.g. #FFFFFF" + kSee,
     {},
     {},
     0,
     0,
     false,
     true},
    {"BackgroundNeedsRender",
     {"--background", "#000000"},
     "quarzel: option '--background' needs --render OUT" + kSee,
     {},
     {},
     0,
     0,
     false,
     true},
    // OUT forgotten: the model would be written over.
    {"OutNamesAModel",
     {"--render", "m2.3DS"},
     "quarzel: OUT 'm2.3DS' is a model's name: --render OUT.png MODEL writes OUT" + kSee,
     {},
     {},
     0,
     0,
     false,
     true},
    {"OutOfAnotherFormat",
     {"--render", "x.jpg", "m.3ds"},
     "quarzel: OUT 'x.jpg' must end in .png or .bmp" + kSee,
     {},
     {},
     0,
     0,
     false,
     true},
    {"RemoteUri",
     {"--render", "o.png", "file://server/m.3ds"},
     "quarzel: not a local file: file://server/m.3ds" + kSee,
     {},
     {},
     0,
     0,
     false,
     true},
};

// A parameterised fixture is tied to one parameter type, so RenderRow needs its own class beside
// CommandLineTest.
class CommandLineRenderTest : public testing::TestWithParam<RenderRow> {};

TEST_P(CommandLineRenderTest, GivesThePicturesOptionsOrOneError) {
    const RenderRow& row = GetParam();
    std::vector<const char*> argv = {"quarzel"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    // The row has no action of its own: an empty error stands for Run, a filled one for Error.
    EXPECT_EQ(line.action, row.error.empty() ? Action::Run : Action::Error);
    EXPECT_EQ(line.error, row.error);
    if (!row.error.empty())
        return;
    EXPECT_EQ(line.render, row.render);
    EXPECT_EQ(line.model, row.model);
    // Angles are compared exactly, so the table keeps to values that a float holds without
    // rounding, such as -12.5.
    EXPECT_EQ(line.yaw, row.yaw);
    EXPECT_EQ(line.pitch, row.pitch);
    EXPECT_EQ(line.wires, row.wires);
    EXPECT_EQ(line.lighting, row.lighting);
    EXPECT_EQ(line.background, row.background);
}

// The prefix Rows can be used again because the fixture's name is part of the full test name; the
// two rows called Everything do not clash.
INSTANTIATE_TEST_SUITE_P(Rows, CommandLineRenderTest, testing::ValuesIn(kRenderRows),
                         [](const testing::TestParamInfo<RenderRow>& info) {
                             return std::string(info.param.name);
                         });

TEST(FileUri, LocalPathsOnlyWithEveryEscapeDecoded) {
    // The fragment is cut before escapes are decoded: in x%23y.3ds#part the bare # ends the path
    // and %23 then becomes part of the name, giving /x#y.3ds. A host must be absent or localhost
    // in any case, and the path absolute. An incomplete or non-hexadecimal escape gives no path,
    // nor does %00, which would end a C string early.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"file:///a/b.3ds", "/a/b.3ds"},
        {"FILE:///a%20b%2Fc%c3%a9.3ds", "/a b/c\xc3\xa9.3ds"},
        {"file://localhost/x.3ds", "/x.3ds"},
        {"file://LocalHost/x.3ds", "/x.3ds"},
        {"file:/x.3ds", "/x.3ds"},
        {"file:///x%23y.3ds#part", "/x#y.3ds"},
        {"file://localhostx/x.3ds", std::nullopt},
        {"file://host/x.3ds", std::nullopt},
        {"file://localhost", std::nullopt},
        {"file:x.3ds", std::nullopt},
        {"file:///a%2", std::nullopt},
        {"file:///a%zz", std::nullopt},
        {"file:///a%00b", std::nullopt},
        {"http://host/x.3ds", std::nullopt},
    };
    for (const auto& [uri, path] : cases)
        EXPECT_EQ(LocalPathOfFileUri(uri), path) << uri;
    // The scheme matches in any case, but it must open the text with the colon right behind it, so
    // a relative path such as files/x.3ds remains a plain file name.
    EXPECT_TRUE(IsFileUri("File:x"));
    EXPECT_FALSE(IsFileUri("files/x.3ds"));
    EXPECT_FALSE(IsFileUri("/file:x"));
}

} // namespace
