/*
 * Hands events to Qt's own dispatch; an exception escaping it becomes an error dialog and a "not
 * handled" result.
 */
#include "Application.h"

#include "ErrorDialog.h"

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowException(std::current_exception());
        return false;
    }
}
