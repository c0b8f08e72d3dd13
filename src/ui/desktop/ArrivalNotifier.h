#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ArrivalReport.h"
#include "LatestValueMailbox.h"

// Tells the desktop, through its notification service on the session bus, of each receive
// that ended while the program is not in front (neither its window nor one of its dialogs
// is the active window): the file's name, size and sender, and an action that opens the
// folder it went to. Without a session bus or a notification service nothing happens.
//
// Threads: OnArrival from any connection thread; it keeps the arrival in a mailbox of a few
// (the newest win) and wakes the UI thread, which alone talks to the bus. So a flood of
// connections grows neither the mailbox nor the event queue nor the calls on the bus: one
// call is under way at a time, and at most a few arrivals wait for it. Close on the UI
// thread, before the window goes: later arrivals are dropped.
class ArrivalNotifier final : public ArrivalSink {
  public:
    // The most arrivals kept for the desktop; older ones give way.
    static constexpr std::size_t kMostWaiting = 8;

    // UI thread. The part that lives on the UI thread becomes a child of window, and the
    // window's being active is read from it.
    static std::shared_ptr<ArrivalNotifier> Create(QWidget* window);

    ArrivalNotifier() = default;
    ArrivalNotifier(const ArrivalNotifier&) = delete;
    ArrivalNotifier& operator=(const ArrivalNotifier&) = delete;

    void OnArrival(const Arrival& arrival) override;

    // UI thread. The bus to tell; until it is given, the session bus at the first notice.
    void UseBus(const QDBusConnection& bus);
    // UI thread. Drops what waits and everything later; never reopened.
    void Close();

  private:
    struct Waiting {
        std::vector<Arrival> arrivals;
    };
    class Front;

    LatestValueMailbox<Waiting> mailbox_;
    Front* front_ = nullptr;  // UI thread; a child of the window
};
