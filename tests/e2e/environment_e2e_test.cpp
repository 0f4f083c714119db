// The real program in unkind surroundings: closed standard descriptors,
// termination signals, keys pressed during a mode switch.
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <ostream>
#include <string>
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
