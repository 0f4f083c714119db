#include "viewer/frame_timer.h"

FrameTimer::FrameTimer() {
    startMs = 0;
    startCount.QuadPart = 0;
    // A counter that claims success with a zero rate would give an infinite
    // tick length; the millisecond timer is the safe fallback then.
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0) {
        QueryPerformanceCounter(&startCount);
        usePerformanceCounter = 1;
        secondsPerTick = static_cast<float>(1.0 / static_cast<double>(frequency.QuadPart));
    } else {
        usePerformanceCounter = 0;
        startMs = timeGetTime();
        frequency.QuadPart = 1000;
        secondsPerTick = 0.001f;
    }
}

float FrameTimer::Elapsed() {
    if (usePerformanceCounter) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return static_cast<float>(now.QuadPart - startCount.QuadPart) * secondsPerTick;
    }
    // Unsigned 32-bit difference: one wrap of the timer (about 49.7 days)
    // still gives the right small interval.
    std::uint32_t ms = timeGetTime() - startMs;
    return static_cast<float>(ms) * secondsPerTick;
}

void FrameTimer::Restart() {
    if (usePerformanceCounter)
        QueryPerformanceCounter(&startCount);
    else
        startMs = timeGetTime();
}

float FpsCounter::Update(float frameTime, float window) {
    // Slower than 25 frames per second: show the frame's own rate at once.
    if (frameTime > 0.04f) {
        value = 1.0f / frameTime;
        accumulated = 0;
        frames = 0;
    } else {
        accumulated += frameTime;
        frames += 1;
        if (accumulated > window) {
            value = frames / accumulated;
            accumulated = 0;
            frames = 0;
        }
    }
    return value;
}
