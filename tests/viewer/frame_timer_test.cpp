#include "platform/headless.h"
#include "viewer/frame_timer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct FpsCase {
    const char* name;
    std::vector<float> frameTimes;
    std::vector<float> values; // `value` after each frame
};

TEST(FpsCounter, PublishesSlowFramesAtOnceAndAveragesFastOnes) {
    const FpsCase cases[] = {
        // 0.03125 s frames: the sum passes the 0.2 s window at the seventh.
        {"steady 32 fps",
         {0.03125f, 0.03125f, 0.03125f, 0.03125f, 0.03125f, 0.03125f, 0.03125f},
         {0, 0, 0, 0, 0, 0, 32}},
        {"slow frame", {0.05f}, {20}},
        // A slow frame throws away the partial average; fast frames then
        // start from nothing again.
        {"slow frame between fast ones",
         {0.03125f, 0.03125f, 0.03125f, 0.05f, 0.03125f, 0.03125f, 0.03125f, 0.03125f, 0.03125f,
          0.03125f, 0.03125f},
         {0, 0, 0, 20, 20, 20, 20, 20, 20, 20, 32}},
        // Exactly 0.04 s is still a fast frame.
        {"0.04 s is averaged", {0.04f, 0.04f, 0.04f, 0.04f, 0.04f, 0.04f}, {0, 0, 0, 0, 0, 25}},
        // A frame of zero duration counts and raises the next average.
        {"zero frame",
         {0, 0.03125f, 0.03125f, 0.03125f, 0.03125f, 0.03125f, 0.03125f, 0.03125f},
         {0, 0, 0, 0, 0, 0, 0, 8 / 0.21875f}},
    };
    for (const FpsCase& c : cases) {
        FpsCounter fps;
        for (size_t i = 0; i < c.frameTimes.size(); ++i) {
            float returned = fps.Update(c.frameTimes[i], 0.2f);
            EXPECT_FLOAT_EQ(fps.value, c.values[i]) << c.name << ", frame " << i;
            EXPECT_EQ(returned, fps.value) << c.name;
        }
    }
}

TEST(FpsCounter, KeepsThePartialSumInsideTheWindow) {
    FpsCounter fps;
    for (int i = 0; i < 6; ++i)
        fps.Update(0.03125f, 0.2f);
    EXPECT_EQ(fps.accumulated, 0.1875f);
    EXPECT_EQ(fps.frames, 6);
    fps.Update(0.03125f, 0.2f);
    EXPECT_EQ(fps.accumulated, 0);
    EXPECT_EQ(fps.frames, 0);
}

class FrameTimerTest : public ::testing::Test {
  protected:
    void SetUp() override { headless::Reset(); }
};

TEST_F(FrameTimerTest, MeasuresFromThePerformanceCounter) {
    headless::AdvanceTime(3.0); // the counter need not start at zero
    FrameTimer timer;
    EXPECT_EQ(timer.usePerformanceCounter, 1);
    EXPECT_EQ(timer.startMs, 0u);
    LARGE_INTEGER frequency;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(timer.frequency.QuadPart, frequency.QuadPart);
    EXPECT_EQ(timer.secondsPerTick, static_cast<float>(1.0 / frequency.QuadPart));

    EXPECT_EQ(timer.Elapsed(), 0.0f);
    headless::AdvanceTime(0.25);
    EXPECT_NEAR(timer.Elapsed(), 0.25f, 1e-5f);
    EXPECT_NEAR(timer.Elapsed(), 0.25f, 1e-5f); // reading does not restart
    timer.Restart();
    EXPECT_EQ(timer.Elapsed(), 0.0f);
    headless::AdvanceTime(0.016);
    EXPECT_NEAR(timer.Elapsed(), 0.016f, 1e-5f);
}

TEST_F(FrameTimerTest, FallsBackToTheMillisecondTimerAcrossItsWrap) {
    headless::SetPerformanceCounterAvailable(false);
    headless::SetMillisecondTimer(0xFFFFFFF0u); // 16 ms before the wrap
    FrameTimer timer;
    EXPECT_EQ(timer.usePerformanceCounter, 0);
    EXPECT_EQ(timer.frequency.QuadPart, 1000);
    EXPECT_EQ(timer.secondsPerTick, 0.001f);
    EXPECT_EQ(timer.startMs, 0xFFFFFFF0u);
    EXPECT_EQ(timer.startCount.QuadPart, 0);

    headless::AdvanceTime(0.0004); // within the same millisecond
    EXPECT_EQ(timer.Elapsed(), 0.0f);
    headless::AdvanceTime(0.0326); // 33 ms in all, across the wrap
    EXPECT_FLOAT_EQ(timer.Elapsed(), 0.033f);
    timer.Restart();
    EXPECT_EQ(timer.startMs, timeGetTime());
    headless::AdvanceTime(0.005);
    EXPECT_FLOAT_EQ(timer.Elapsed(), 0.005f);
}

TEST_F(FrameTimerTest, AFailingPerformanceCounterQueryMeansTheMillisecondTimer) {
    headless::FailCall(headless::Fail::QueryPerformanceFrequency);
    FrameTimer timer;
    EXPECT_EQ(timer.usePerformanceCounter, 0);
    EXPECT_EQ(timer.secondsPerTick, 0.001f);
    headless::AdvanceTime(0.5);
    EXPECT_FLOAT_EQ(timer.Elapsed(), 0.5f);
}

} // namespace
