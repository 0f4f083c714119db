// How often the main loop draws: the bundled model as fast as it can, a
// model the user chose once a refresh and not at all while nothing
// changes, and any model once a refresh when the settings ask for
// synchronisation.
#include "app/globals.h"
#include "gfx/recording.h"
#include "platform/headless.h"
#include "tests/app/app_fixture.h"
#include "viewer/viewer_scene.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

struct PacingRow {
    const char* name;
    const char* settings;
    std::vector<std::string> arguments;
    // Frames drawn while nothing happens, while a key is held and after it
    // is released; waits with a time limit; waits for a message.
    struct Counts {
        std::size_t quiet, held, after;
        int timedWaits, restingWaits;
        bool operator==(const Counts&) const = default;
    } counts;
    float yaw;
};

void PrintTo(const PacingRow::Counts& c, std::ostream* out) {
    *out << "{quiet " << c.quiet << ", held " << c.held << ", after " << c.after << ", timed "
         << c.timedWaits << ", resting " << c.restingWaits << "}";
}

class PacingTest : public AppTest, public ::testing::WithParamInterface<PacingRow> {};

constexpr int kStretch = 10; // empty polls in each part of the run

TEST_P(PacingTest, FramesFollowTheModelTheSettingsAndTheInput) {
    const PacingRow& row = GetParam();
    std::filesystem::copy_file(Dir() / "data" / "kelvora.3ds", Dir() / "mine.3ds");
    WriteSettings(std::string("fullscreen = n\n") + row.settings);
    arguments = row.arguments;
    std::size_t marks[3] = {};
    float yaw = 0;
    const auto presents = [] { return recording::CallsNamed("Present").size(); };
    EXPECT_EQ(RunProgram([&](int poll) {
                  if (poll < kStretch) {
                      headless::AdvanceTime(1.0); // a user looking at the model
                  } else if (poll == kStretch) {
                      marks[0] = presents();
                      headless::KeyDown(VK_LEFT);
                  } else if (poll == 2 * kStretch) {
                      marks[1] = presents();
                      yaw = g_scene->yaw;
                      headless::KeyUp(VK_LEFT);
                  } else if (poll == 3 * kStretch) {
                      marks[2] = presents();
                      headless::KeyDown(VK_ESCAPE);
                  }
              }),
              0);
    const PacingRow::Counts seen = {marks[0], marks[1] - marks[0], marks[2] - marks[1],
                                    headless::TimedWaitCount(), headless::WaitMessageCount()};
    EXPECT_EQ(seen, row.counts);
    // Left turns 15 degrees a second: by the frames' own time, not by the
    // seconds the window rested or the bundled model's frames took.
    EXPECT_NEAR(yaw, row.yaw, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PacingTest,
    ::testing::Values(
        PacingRow{"Bundled", "", {}, {10, 10, 10, 0, 0}, 0},
        PacingRow{"BundledSynchronised", "synchronization = y\n", {}, {10, 9, 9, 31, 0}, -2.01f},
        PacingRow{"Named", "", {"mine.3ds"}, {1, 9, 2, 11, 20}, -2.005f},
        PacingRow{
            "NamedSynchronised", "synchronization = y\n", {"mine.3ds"}, {1, 9, 2, 11, 20}, -2.005f},
        PacingRow{"NamedNoVsync", "", {"--no-vsync", "mine.3ds"}, {10, 10, 10, 0, 0}, 0},
        PacingRow{"NamedNoVsyncSynchronised",
                  "synchronization = y\n",
                  {"--no-vsync", "mine.3ds"},
                  {10, 9, 9, 31, 0},
                  -2.01f}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
