#pragma once

#include <QShortcut>

class QWidget;

// Escape on the window while its send runs: asks that send to give up at its next yield
// point. An Escape at rest, or one meant for a dialog, asks nothing. UI thread only.
class SendCancelKey {
  public:
    explicit SendCancelKey(QWidget* window);

    // Marks a send as running while it lives; the outermost one starts with no request.
    class Running {
      public:
        explicit Running(SendCancelKey& key);
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

      private:
        SendCancelKey& key_;
    };

    bool Requested() const { return requested_; }

  private:
    QShortcut shortcut_;
    int running_ = 0;
    bool requested_ = false;
};
