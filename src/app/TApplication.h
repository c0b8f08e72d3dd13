#pragma once

#include <QApplication>

// The application object. Handlers catch their own failures; this is the last net, so
// that no exception ever unwinds through the event loop.
class TApplication : public QApplication {
  public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
