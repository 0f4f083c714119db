// Frame durations from the performance counter (or the millisecond timer),
// and the smoothed frames-per-second figure.
#pragma once

#include "platform/win32.h"

#include <cstdint>

class FrameTimer {
  public:
    FrameTimer();
    float Elapsed();
    void Restart();

    LARGE_INTEGER frequency;
    float secondsPerTick;
    std::uint32_t startMs;
    BYTE usePerformanceCounter;
    LARGE_INTEGER startCount;
};

class FpsCounter {
  public:
    float Update(float frameTime, float window);

    float accumulated = 0;
    float frames = 0;
    float value = 0;
};
