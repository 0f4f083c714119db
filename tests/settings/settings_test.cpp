/*
 * Checks how the text of data/init.txt becomes the global settings and the answer whether the
 * question is asked. A table pairs each text with its expected result; ReadIn writes the text and
 * ReadWith runs ReadSettings on it in a directory of its own. The results stay in the globals
 * after the call, so they have to be compared before the next run resets them. Further tests put
 * something other than a regular file in its place, go past the size limit, and call the line
 * splitter directly.
 */
#include "app/globals.h"
#include "app/settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Holds what is expected when the file changes nothing, so a case names only its differences. ask
// is compared with ReadSettings' return value, the other fields with globals.
struct Expected {
    int width = 800;
    int height = 600;
    int colorBits = 16;
    int fullscreen = 1;
    int english = 1;
    int vsync = 0;
    int multisample = 0;
    bool ask = false;
};

struct Case {
    const char* name;
    std::optional<std::string> file; // no file when empty
    Expected expected;
};

// Runs ReadSettings in a fresh working directory where `make` has put
// data/init.txt (or not).
bool ReadWith(const std::function<void(const fs::path& initTxt)>& make) {
    // The process id keeps simultaneous test processes apart, the counter the calls within one
    // process.
    static int counter = 0;
    fs::path dir = fs::temp_directory_path() / ("quarzel-settings-" + std::to_string(getpid()) +
                                                "-" + std::to_string(counter++));
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    make(dir / "data" / "init.txt");
    fs::path previous = fs::current_path();
    // The working directory belongs to the whole process: calls must not overlap in threads, and
    // it is put back before the directory is removed.
    fs::current_path(dir);
    // Without the reset, a value set by an earlier case would pass for one read from this file.
    ResetGlobals();
    bool ask = ReadSettings();
    fs::current_path(previous);
    // Removes symbolic links themselves and does not follow them, which matters for the case whose
    // init.txt links to the root directory.
    fs::remove_all(dir);
    return ask;
}

// Runs ReadSettings with `file` as data/init.txt.
bool ReadIn(const std::optional<std::string>& file) {
    return ReadWith([&](const fs::path& initTxt) {
        // An empty string still makes an empty file, which gives the defaults without asking;
        // nullopt makes none, and then the question is expected.
        if (file) {
            std::ofstream out(initTxt, std::ios::binary);
            out << *file;
        }
    });
}

// A 100-byte buffer holds 99 characters and the NUL, so the cut falls between the two texts. They
// may be at most 99 and 51 characters long, or the unsigned padding length wraps.
std::string LongLine(const std::string& first, const std::string& second) {
    // 99 characters of `first` padded with blanks, then the rest of a 150-character line.
    std::string line = first + std::string(99 - first.size(), ' ');
    line += second + std::string(51 - second.size(), ' ');
    return line + "\n";
}

// The copy taken by value is what changes, so kDefaults stays intact for the other cases.
Expected With(Expected e, auto change) {
    change(e);
    return e;
}

const Expected kDefaults{};

// Where the expected value equals the default, an earlier line often moves the setting away first,
// so that the later line's effect shows: multisample goes 0, 4, then back to 0 for "x". A zero
// size or depth leaves the default, while height=-1 is stored as it is.
const Case kCases[] = {
    {"NoFileAsks", std::nullopt, With(kDefaults, [](Expected& e) { e.ask = true; })},
    {"EmptyFile", "", kDefaults},
    {"OnlyComments", "// settings\n/ another\n\n   \n", kDefaults},
    {"CommentAfterValue", "Width = 1024 // wide\n",
     With(kDefaults, [](Expected& e) { e.width = 1024; })},
    {"BlanksInsideWords", "full screen = n\nwid\tth = 1 024\n",
     With(kDefaults,
          [](Expected& e) {
              e.fullscreen = 0;
              e.width = 1024;
          })},
    {"MaybeAsks", "fullscreen=maybe\n", With(kDefaults, [](Expected& e) { e.ask = true; })},
    {"AnoSelectsFullscreen", "fullscreen=n\nfullscreen=ano\n", kDefaults},
    {"YesSelectsFullscreen", "fullscreen=n\nfullscreen=Yes\n", kDefaults},
    {"EmptyValueChangesNothing", "fullscreen=n\nfullscreen=\n",
     With(kDefaults, [](Expected& e) { e.fullscreen = 0; })},
    {"AskIsNotWithdrawn", "fullscreen=n\nfullscreen=m\nfullscreen=y\n",
     With(kDefaults, [](Expected& e) { e.ask = true; })},
    {"NThenMKeepsWindowAndAsks", "fullscreen=n\nfullscreen=m\n",
     With(kDefaults,
          [](Expected& e) {
              // The m line only raises the question; the 0 set by the n line before it remains.
              e.fullscreen = 0;
              e.ask = true;
          })},
    {"LanguageValues", "language=1\nlanguage=2\n",
     With(kDefaults, [](Expected& e) { e.english = 0; })},
    {"LanguageZeroIsEnglish", "language=1\nlanguage=0\n", kDefaults},
    {"CrLfValues", "width=640\r\nheight=480\r\ncolorbit=32\r\n",
     With(kDefaults,
          [](Expected& e) {
              e.width = 640;
              e.height = 480;
              e.colorBits = 32;
          })},
    {"CrLfKeyAloneMatchesNothing", "language=1\r\nlanguage\r\n",
     With(kDefaults, [](Expected& e) { e.english = 0; })},
    {"KeyAloneReadsZero", "language=1\nlanguage\nwidth\n", kDefaults},
    {"ZeroAndNegativeSizes", "width=0\nheight=-1\ncolorbit=abc\n",
     With(kDefaults, [](Expected& e) { e.height = -1; })},
    {"LineOf150IsTwoLines", LongLine("// comment", "width=1024"),
     With(kDefaults, [](Expected& e) { e.width = 1024; })},
    {"LineOf150BothHalvesApply", LongLine("height=480", "colorbit=24"),
     With(kDefaults,
          [](Expected& e) {
              e.height = 480;
              // Comes from the part after character 99, which is read as a setting of its own.
              e.colorBits = 24;
          })},
    {"CapitalKeysAndValues", "HEIGHT=480\nFullScreen=N\nSYNCHRONIZATION=Y\n",
     With(kDefaults,
          [](Expected& e) {
              e.height = 480;
              e.fullscreen = 0;
              e.vsync = 1;
          })},
    {"Synchronization", "synchronization=a\nsynchronization=m\n",
     With(kDefaults, [](Expected& e) { e.vsync = 1; })},
    {"SynchronizationOff", "synchronization=y\nsynchronization=no\n", kDefaults},
    {"Multisample", "multisample=4\n", With(kDefaults, [](Expected& e) { e.multisample = 4; })},
    {"MultisampleNotANumber", "multisample=4\nmultisample=x\n", kDefaults},
    {"FurtherEqualsDropped", "width=1=2\n", With(kDefaults, [](Expected& e) { e.width = 12; })},
    {"LaterLineWins", "width=640\nwidth=1280\n",
     With(kDefaults, [](Expected& e) { e.width = 1280; })},
    {"HugeNumberSaturates", "width=99999999999\nheight=-99999999999\n",
     With(kDefaults,
          [](Expected& e) {
              // Both numbers have eleven digits, beyond a 32-bit int, and must stop at its limits
              // instead of wrapping.
              e.width = INT_MAX;
              e.height = INT_MIN;
          })},
    {"HighBytesStayInKey",
     "w\xE9"
     "dth=5\n",
     kDefaults},
    {"NoFinalLineFeed", "width=320", With(kDefaults, [](Expected& e) { e.width = 320; })},
};

// googletest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The table's tests run under the suite name Cases/SettingsFile, so the plain tests below can use
// SettingsFile without this fixture.
class SettingsFile : public ::testing::TestWithParam<Case> {};

TEST_P(SettingsFile, SetsGlobals) {
    const Case& c = GetParam();
    bool ask = ReadIn(c.file);
    EXPECT_EQ(ask, c.expected.ask);
    EXPECT_EQ(g_width, c.expected.width);
    EXPECT_EQ(g_height, c.expected.height);
    EXPECT_EQ(g_colorBits, c.expected.colorBits);
    EXPECT_EQ(g_fullscreen, c.expected.fullscreen);
    EXPECT_EQ(g_english, c.expected.english);
    EXPECT_EQ(g_vsync, c.expected.vsync);
    EXPECT_EQ(g_multisample, c.expected.multisample);
}

// The case names become test names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsFile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

void ExpectDefaults(bool ask, bool expectedAsk) {
    EXPECT_EQ(ask, expectedAsk);
    EXPECT_EQ(g_width, 800);
    EXPECT_EQ(g_height, 600);
    EXPECT_EQ(g_colorBits, 16);
    EXPECT_EQ(g_fullscreen, 1);
    EXPECT_EQ(g_english, 1);
}

// A directory, a FIFO that nobody writes and an endless device are files
// that cannot be opened: the defaults, and the question is asked. (Each
// once hung the reader, or started fullscreen without asking.)
TEST(SettingsFile, AnythingButARegularFileCannotBeOpened) {
    struct Maker {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Maker makers[] = {
        {"directory", [](const fs::path& p) { fs::create_directory(p); }},
        {"fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"link to a directory", [](const fs::path& p) { fs::create_directory_symlink("/", p); }},
    };
    for (const Maker& m : makers) {
        SCOPED_TRACE(m.name);
        ExpectDefaults(ReadWith(m.make), true);
    }
}

// The reader ends after 1 MiB as if the file ended there, also inside a line.
TEST(SettingsFile, ReadingStopsAfterOneMebibyte) {
    const std::string head = "width=1000\n";
    const std::string tail = "height=7";
    std::string file = head;
    // Fills up with comment lines of at most 98 slashes and a line feed, so that height=7 ends
    // exactly at byte 1048576. After the 11 bytes of head come 10591 full lines of 99 bytes, then
    // one of 47 slashes and its line feed.
    while (file.size() < (1u << 20) - tail.size())
        file += std::string(std::min<std::size_t>(98, (1u << 20) - tail.size() - file.size() - 1),
                            '/') +
                "\n";
    // Read whole, this would give height 700, 32 bits and the question; cut at the limit it gives
    // height 7 and nothing more.
    file += tail + "00\ncolorbit=32\nfullscreen=m\n";
    ASSERT_EQ(file.find("height=7"), (1u << 20) - tail.size());
    EXPECT_FALSE(ReadIn(file));
    EXPECT_EQ(g_width, 1000);
    EXPECT_EQ(g_height, 7);
    EXPECT_EQ(g_colorBits, 16);
}

TEST(SplitSettingLine, SplitsAndEndsAtEndOfFile) {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // Blanks and the second equals sign are dropped and the slash ends the value, leaving "ab" and
    // "cd".
    std::fputs(" a b = c=d / e\n", file);
    std::rewind(file);
    char line[100], key[100], value[100];
    ASSERT_TRUE(SplitSettingLine(line, file, key, value, 100));
    EXPECT_STREQ(key, "ab");
    EXPECT_STREQ(value, "cd");
    EXPECT_FALSE(SplitSettingLine(line, file, key, value, 100));
    // At the end of the file the line is emptied too, so the previous text does not linger in the
    // buffer.
    EXPECT_STREQ(line, "");
    std::fclose(file);
}

} // namespace
