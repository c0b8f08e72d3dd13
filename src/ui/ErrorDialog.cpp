#include "ErrorDialog.h"

#include <QMessageBox>

#include "ApplicationTitle.h"
#include "WindowTexts.h"

void ShowErrorDialog(const std::string& message, const std::string& note) {
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(),
                    QString::fromStdString(ErrorDialogText(message, note)), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void ShowException(const std::exception_ptr& failure, const std::string& note) noexcept {
    try {
        ShowErrorDialog(FailureDialogMessage(failure), note);
    } catch (...) {
        // Nothing is left to tell the user with; the event loop must go on.
    }
}
