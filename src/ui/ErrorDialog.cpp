#include "ErrorDialog.h"

#include <QMessageBox>

#include "ApplicationTitle.h"
#include "Exception.h"

std::string ErrorDialogText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        return message + '.';
    }
    return message;
}

void ShowErrorDialog(const std::string& message, const std::string& note) {
    std::string text = ErrorDialogText(message);
    if (!note.empty()) text += "\n\n" + note;
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), QString::fromStdString(text),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void ShowException(const std::exception_ptr& failure, const std::string& note) noexcept {
    std::string message;
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& error) {
        message = error.Message();
    } catch (...) {
        // Anything that is not one of our failures is shown without text.
    }
    try {
        ShowErrorDialog(message, note);
    } catch (...) {
        // Nothing is left to tell the user with; the event loop must go on.
    }
}
