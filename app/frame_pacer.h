// How often the main loop draws. A paced loop draws at most once a refresh
// interval and waits out the rest of it, so presents follow the refresh
// even where the driver ignores the swap interval. A resting one also
// draws nothing while no message comes and no key is down, since the frame
// would be the last one again.
#pragma once

#include "platform/win32.h"

class FramePacer {
  public:
    // `allowed`: a model the user chose (named or dropped) is paced and
    // rests; any model is paced when the settings ask for synchronisation.
    explicit FramePacer(bool allowed) : allowed_(allowed) {}
    // The display's refresh rate; 0 when unknown (60 is assumed then).
    void SetRefreshRate(UINT rate) { refreshRate_ = rate; }
    bool Paced() const;
    double Interval() const;
    // A message was taken from the queue.
    void Noted() { wanted_ = true; }
    // Whether this pass draws a frame.
    bool Due() const;
    void Drawn();
    // Waits for a message, or until the next frame is due.
    void Wait();
    // Before a frame: whether the window rested since the last one.
    bool TakeRest();

  private:
    bool Rests() const;
    bool Idle() const;

    bool allowed_;
    UINT refreshRate_ = 0;
    bool wanted_ = true;
    bool resting_ = false;
    double next_ = 0;
};
