// The real program in unkind surroundings: closed standard descriptors,
// termination signals, keys pressed during a mode switch.
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kQuestionCaption[] = "Start FullScreen?";

std::optional<int> EscapeAndWait(e2e::Viewer& viewer, const std::string& id) {
    viewer.HoldKeyUntil(id, "Escape", [&] { return viewer.WaitForExit(0).has_value(); });
    return viewer.WaitForExit();
}

struct ClosedRow {
    const char* name;
    std::vector<int> closed;
};

void PrintTo(const ClosedRow& row, std::ostream* out) {
    *out << row.name;
}

class ClosedDescriptorsTest : public testing::TestWithParam<ClosedRow> {};

// The question's line goes to standard error before its box opens; with
// descriptor 2 closed it must not land in the X connection.
TEST_P(ClosedDescriptorsTest, TheQuestionTheWindowAndEscapeWorkAsUsual) {
    e2e::Viewer viewer({.settings = "width = 640\nheight = 480\nfullscreen = m\n",
                        .closedDescriptors = GetParam().closed});
    viewer.Start();
    const std::string box = viewer.WaitForWindow(kQuestionCaption);
    ASSERT_FALSE(box.empty()) << "no question box";
    viewer.Key(box, "Escape"); // No: a window
    const std::string id = viewer.WaitForWindow("Quarzel");
    ASSERT_FALSE(id.empty()) << "no window after the question";
    EXPECT_EQ(EscapeAndWait(viewer, id), 0);
}

const ClosedRow kClosedRows[] = {
    {"StandardError", {2}},
    {"AllThree", {0, 1, 2}},
};

INSTANTIATE_TEST_SUITE_P(Rows, ClosedDescriptorsTest, testing::ValuesIn(kClosedRows),
                         [](const testing::TestParamInfo<ClosedRow>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

namespace {

using Clock = std::chrono::steady_clock;

struct SignalRow {
    const char* name;
    int signal;
    bool duringBox; // the fullscreen question is open when it comes
    int status;     // the program's exit status
};

void PrintTo(const SignalRow& row, std::ostream* out) {
    *out << row.name;
}

class SignalTest : public testing::TestWithParam<SignalRow> {};

// A termination signal ends the program as closing its window does. An
// open box goes within a second, also when the program is killed outright.
TEST_P(SignalTest, EndsTheProgramAndAnOpenBox) {
    const SignalRow& row = GetParam();
    e2e::Viewer viewer({.settings = std::string("width = 640\nheight = 480\nfullscreen = ") +
                                    (row.duringBox ? "m\n" : "n\n")});
    viewer.Start();
    const std::string id = viewer.WaitForWindow(row.duringBox ? kQuestionCaption : "Quarzel");
    ASSERT_FALSE(id.empty()) << viewer.Stderr();

    viewer.Signal(row.signal);
    const auto sent = Clock::now();
    if (row.duringBox) {
        while (viewer.WindowGeometry(id).viewable && Clock::now() - sent < std::chrono::seconds(1))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(viewer.WindowGeometry(id).viewable) << "the box stayed for a second";
    }
    EXPECT_EQ(viewer.WaitForExit(10), row.status);
    EXPECT_EQ(viewer.WaitForWindow("Quarzel", 0.5), "") << "a window stayed";
}

const SignalRow kSignalRows[] = {
    {"Term", SIGTERM, false, 0},
    {"Int", SIGINT, false, 0},
    {"Hup", SIGHUP, false, 0},
    {"TermDuringBox", SIGTERM, true, 0},
    {"IntDuringBox", SIGINT, true, 0},
    {"HupDuringBox", SIGHUP, true, 0},
    // Nothing runs in the program then: the box dies with it.
    {"KillDuringBox", SIGKILL, true, 128 + SIGKILL},
};

INSTANTIATE_TEST_SUITE_P(Rows, SignalTest, testing::ValuesIn(kSignalRows),
                         [](const testing::TestParamInfo<SignalRow>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
