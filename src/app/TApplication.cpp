/*
 * Wraps Qt's event dispatch in a catch-all that shows the exception and returns false for that
 * event.
 */
#include "TApplication.h"

#include "ErrorDialog.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowException(std::current_exception());
        return false;
    }
}
