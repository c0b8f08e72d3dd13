/*
 * Lets tests wait for asynchronous effects and answer modal dialogs that block the code under
 * test. ModalScript runs a timer that also fires inside a dialog's own event loop; on each tick it
 * looks for a new modal widget and hands it to the next step. The functions below it build such
 * steps for file dialogs and message boxes. A step that meets the wrong kind of dialog records a
 * failure and rejects it, so that the blocked caller returns and the test fails instead of
 * hanging.
 */
#include "GuiTestSupport.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "ApplicationTitle.h"

// The condition is tested before the clock, so one that already holds returns true without
// processing events, and one that comes true during the final wait still counts.
bool ProcessEventsUntil(const std::function<bool()>& condition, int timeoutMs) {
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + timeoutMs;
    while (!condition()) {
        if (QDateTime::currentMSecsSinceEpoch() > deadline) return false;
        // Runs the event loop for 5 ms, so queued signals and posted events arrive between two
        // tests of the condition.
        QTest::qWait(5);
    }
    return true;
}

ModalScript::ModalScript(std::vector<Step> steps, int timeoutMs)
    : steps_(std::move(steps)), deadline_(QDateTime::currentMSecsSinceEpoch() + timeoutMs) {
    // A zero interval fires on each pass of whichever event loop is running, including the one a
    // modal dialog starts.
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    if (!steps_.empty()) timer_.start();
}

// A dialog that never came fails the test here, even if the deadline has not passed.
ModalScript::~ModalScript() {
    timer_.stop();
    EXPECT_TRUE(Done()) << "dialogs answered: " << next_ << " of " << steps_.size();
}

void ModalScript::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // Past the deadline the open dialog is rejected, since otherwise the code waiting for its
    // result would block the test for good.
    if (QDateTime::currentMSecsSinceEpoch() > deadline_) {
        timer_.stop();
        ADD_FAILURE() << "no dialog for step " << next_ + 1 << " of " << steps_.size();
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        return;
    }
    // A dialog that has been answered can stay the active one for a moment. Comparing it with the
    // last one keeps it from using up the next step.
    if (modal == nullptr || !modal->isVisible() || modal == last_.data()) return;
    last_ = modal;
    // The step may open nothing further, but may run nested loops: stop polling first.
    timer_.stop();
    // The index moves on before the step runs, so the count of answered dialogs is right even if
    // the step reaches Done through a nested loop.
    steps_[next_++](modal);
    if (!Done()) timer_.start();
}

namespace {

QLineEdit* FileNameField(QFileDialog* dialog) {
    // This is the object name Qt gives the field in its own widget dialog. Without such a child
    // the result is null, which the callers check.
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

}  // namespace

// The step runs later, from the timer, so the variable that prefilled points to must outlive the
// script. The same holds for the pointers given to the other steps.
ModalScript::Step TypeFileName(const std::string& path, QString* prefilled) {
    return [path, prefilled](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr) {
            ADD_FAILURE() << "expected a file dialog, got " << modal->metaObject()->className();
            if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
            return;
        }
        QLineEdit* field = FileNameField(dialog);
        if (field == nullptr) {
            ADD_FAILURE() << "the file dialog has no name field";
            dialog->reject();
            return;
        }
        // Read before the typing below replaces it.
        if (prefilled != nullptr) *prefilled = field->text();
        // Typing replaces the selection shown only while the field has the focus, as it
        // has for a user.
        dialog->activateWindow();
        if (!QTest::qWaitForWindowActive(dialog)) ADD_FAILURE() << "the dialog is not active";
        field->setFocus();
        field->setText(QString::fromStdString(path));
        QTest::keyClick(field, Qt::Key_Return);
        // Return leaves the dialog open when it does not accept the name. Rejecting it then frees
        // the caller that waits in the dialog.
        if (dialog->isVisible()) {
            ADD_FAILURE() << "Return did not confirm " << path;
            dialog->reject();
        }
    };
}

ModalScript::Step CancelFileDialog(QString* prefilled, QString* folder) {
    return [prefilled, folder](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr) {
            ADD_FAILURE() << "expected a file dialog, got " << modal->metaObject()->className();
            if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
            return;
        }
        // A missing name field is no failure here, because cancelling does not need it. The text
        // is then left as it was.
        if (prefilled != nullptr && FileNameField(dialog) != nullptr) {
            *prefilled = FileNameField(dialog)->text();
        }
        if (folder != nullptr) *folder = dialog->directory().absolutePath();
        QTest::keyClick(dialog, Qt::Key_Escape);
        // Closes the dialog by force if Escape did not.
        if (dialog->isVisible()) dialog->reject();
    };
}

// Reports the first mismatch only, in the order caption, icon, buttons, format. It asks for OK as
// the single button and for plain text, with which markup in a message is shown as written.
testing::AssertionResult IsProgramMessageBox(const SeenMessageBox& seen, int icon) {
    if (seen.title != ApplicationTitle()) {
        return testing::AssertionFailure() << "captioned " << seen.title.toStdString();
    }
    if (seen.icon != icon) return testing::AssertionFailure() << "icon " << seen.icon;
    if (seen.buttonCount != 1 || !seen.okButton) {
        return testing::AssertionFailure()
               << seen.buttonCount << " buttons, OK among them " << seen.okButton;
    }
    if (seen.format != Qt::PlainText) {
        return testing::AssertionFailure() << "text format " << seen.format;
    }
    return testing::AssertionSuccess();
}

ModalScript::Step AnswerMessageBox(SeenMessageBox* seen) {
    return [seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) {
            ADD_FAILURE() << "expected a message box, got " << modal->metaObject()->className();
            if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
            return;
        }
        // Everything is copied before the click, because the box may be destroyed once it closes.
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->buttonCount = static_cast<int>(box->buttons().size());
        seen->format = box->textFormat();
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        seen->okButton = ok != nullptr;
        // Runs with the values above already filled in and the box still open, so a test can look
        // at the program in that state.
        if (seen->whileOpen) seen->whileOpen();
        if (ok != nullptr) {
            QTest::mouseClick(ok, Qt::LeftButton);
        } else {
            // Without an OK button the box is closed another way, and okButton stays false for the
            // test to judge.
            box->reject();
        }
    };
}
