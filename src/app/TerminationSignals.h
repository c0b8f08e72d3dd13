#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (logout, shutdown, Ctrl+C in a terminal) into an end of
// the event loop, so that the program then shuts down in the same order as after closing
// its window, and exits with 0. The handler only writes a byte into a socket pair; the
// UI thread reads it through a socket notifier, so nothing but that write happens inside
// the signal.
//
// Threads: made and used on the UI thread; one per process.
class TerminationSignals : public QObject {
  public:
    TerminationSignals();
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

  private:
    void Take();

    QSocketNotifier* notifier_ = nullptr;
};
