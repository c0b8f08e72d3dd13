#include "ApplicationCursor.h"

#include <QApplication>
#include <QCursor>

ApplicationCursor::~ApplicationCursor() { Set(crDefault); }

void ApplicationCursor::Set(TCursor cursor) {
    const bool busy = cursor == crHourGlass;
    if (busy == busy_) return;
    busy_ = busy;
    if (busy) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        QApplication::restoreOverrideCursor();
    }
}
