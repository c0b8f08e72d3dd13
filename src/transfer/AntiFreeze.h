#pragma once

#include <functional>
#include <thread>

// Lets the window breathe while the UI thread is inside a blocking send: right after each
// send request returns on the thread that made this component, ProcessEvents runs. On any
// other thread nothing happens. The window installs ProcessEvents, so that the transfer
// core knows nothing of the windowing system.
//
// One component at a time is in effect per process: the one made last. It always processes
// the whole event queue, and only sends yield (the file sender never waits to receive), so
// it has no priority switch and no idle time-out.
class AntiFreeze {
  public:
    AntiFreeze();
    ~AntiFreeze();
    AntiFreeze(const AntiFreeze&) = delete;
    AntiFreeze& operator=(const AntiFreeze&) = delete;

    bool Active = true;
    // With true, sending would yield nothing: events are processed only while idle. Off, as
    // the window has it: every send yields.
    bool OnlyWhenIdle = false;
    // Processes all pending window events; set by the window.
    std::function<void()> ProcessEvents;

    // Called by the connection after each send request.
    static void DoProcess();

  private:
    std::thread::id owner_;
};
