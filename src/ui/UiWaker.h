#pragma once

#include <QObject>
#include <functional>

class QEvent;

// Wakes the UI thread for a latest-value mailbox: Wake, from any thread, posts one event to
// this receiver, and the UI thread runs onWake as part of its ordinary event processing (so
// also inside modal dialogs and when the anti-freeze processes events). Lives on the UI
// thread as a child of owner; close the mailbox it wakes for before it goes.
class UiWaker : public QObject {
  public:
    UiWaker(QObject* owner, std::function<void()> onWake);

    // Any thread.
    void Wake();
    // The mailbox's wake function for this receiver.
    std::function<void()> WakeFunction() {
        return [this] { Wake(); };
    }

  protected:
    bool event(QEvent* event) override;

  private:
    std::function<void()> onWake_;
};
