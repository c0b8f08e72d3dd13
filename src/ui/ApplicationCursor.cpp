#include "ApplicationCursor.h"

#include <QApplication>
#include <QCursor>

ApplicationCursor::~ApplicationCursor() { Set(Cursor::kDefault); }

void ApplicationCursor::Set(Cursor cursor) {
    const bool busy = cursor == Cursor::kBusy;
    if (busy == busy_) return;
    busy_ = busy;
    if (busy) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        QApplication::restoreOverrideCursor();
    }
}
