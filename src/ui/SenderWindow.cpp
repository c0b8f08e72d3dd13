#include "SenderWindow.h"

#include <QApplication>
#include <QCursor>

#include "TOpenDialog.h"

SenderWindow::~SenderWindow() { SetCursor(crDefault); }

bool SenderWindow::ChooseFile(std::string& path) {
    if (!dialog_.Execute()) return false;
    path = dialog_.FileName;
    return true;
}

void SenderWindow::SetCursor(TCursor cursor) {
    // One application-wide cursor, as a property: setting it twice pushes nothing twice.
    const bool busy = cursor == crHourGlass;
    if (busy == busy_) return;
    busy_ = busy;
    if (busy) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        QApplication::restoreOverrideCursor();
    }
}
