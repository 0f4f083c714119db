/*
 * Decides when the main loop draws and how long it sleeps in between. Noted marks a frame as
 * wanted, Due says whether to draw now, Drawn sets the next due time, and Wait sleeps until that
 * time or a message.
 */
#include "app/frame_pacer.h"

#include "app/globals.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr UINT kAssumedRate = 60;

double Now() {
    LARGE_INTEGER frequency = {};
    LARGE_INTEGER count = {};
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0 &&
        QueryPerformanceCounter(&count))
        return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
    return timeGetTime() / 1000.0;
}

} // namespace

bool FramePacer::Rests() const {
    return allowed_ && g_userModel;
}

bool FramePacer::Paced() const {
    return g_vsync || Rests();
}

double FramePacer::Interval() const {
    return 1.0 / (refreshRate_ > 0 ? refreshRate_ : kAssumedRate);
}

bool FramePacer::Idle() const {
    return Rests() && !wanted_ &&
           std::none_of(std::begin(g_keys), std::end(g_keys), [](BYTE key) { return key != 0; });
}

bool FramePacer::Due() const {
    return !Paced() || (!Idle() && Now() >= next_);
}

// At 60 Hz, a frame due at 10.000 s and drawn at 10.005 s sets the next to 10.017 s, so small
// delays do not add up.
void FramePacer::Drawn() {
    wanted_ = false;
    const double now = Now();
    // A late frame starts the count again: no burst to catch up.
    next_ = next_ + Interval() > now ? next_ + Interval() : now + Interval();
}

void FramePacer::Wait() {
    if (Idle()) {
        WaitMessage();
        resting_ = true;
        return;
    }
    const double left = next_ - Now();
    // Rounded up to whole milliseconds: 0.4 ms cut to 0 would not wait at all.
    if (left > 0)
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::ceil(left * 1000.0)),
                                  QS_ALLINPUT);
}

bool FramePacer::TakeRest() {
    const bool rested = resting_;
    resting_ = false;
    return rested;
}
