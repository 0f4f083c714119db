// The command line: a table of argument lists and what each one asks for.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Action = CommandLine::Action;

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

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

const std::string kSee = " (see quarzel --help)";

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

const std::string kBadSize = "': expected WxH, each side 1 to 16384" + kSee;

class CommandLineTest : public testing::TestWithParam<Row> {};

TEST_P(CommandLineTest, GivesTheActionAndOptions) {
    const Row& row = GetParam();
    std::vector<const char*> argv = {"quarzel"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.action, row.action);
    EXPECT_EQ(line.error, row.error);
    if (row.action == Action::Run) {
        EXPECT_EQ(line.model, row.model);
        EXPECT_EQ(line.fullscreen, row.fullscreen);
        EXPECT_EQ(line.width, row.width);
        EXPECT_EQ(line.height, row.height);
        EXPECT_EQ(line.english, row.english);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CommandLineTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

TEST(CommandLineSize, RefusesEverySizeThatIsNotTwoSidesInRange) {
    for (const char* size : {"800", "x600", "800x", "0x600", "800x0", "16385x600", "-800x600",
                             "800x+600", "800 x600", "800x600x2", "99999999999x1", ""}) {
        const char* argv[] = {"quarzel", "--size", size};
        const CommandLine line = ParseCommandLine(3, argv);
        EXPECT_EQ(line.action, Action::Error) << size;
        EXPECT_EQ(line.error, "quarzel: bad size '" + std::string(size) + kBadSize) << size;
    }
    const char* argv[] = {"quarzel", "--size", "16384x1"};
    const CommandLine line = ParseCommandLine(3, argv);
    EXPECT_EQ(line.width, 16384);
    EXPECT_EQ(line.height, 1);
}

TEST(CommandLineUsage, ListsEveryOptionWithItsArgument) {
    const std::string usage = Usage();
    EXPECT_EQ(usage.rfind("Usage: quarzel [OPTIONS] [MODEL]\n", 0), 0u);
    for (const char* line : {"  -h, --help ", "      --version ", "      --window ",
                             "      --fullscreen ", "      --size WxH ", "      --language en|sk "})
        EXPECT_NE(usage.find(std::string("\n") + line), std::string::npos) << line;
}

} // namespace
