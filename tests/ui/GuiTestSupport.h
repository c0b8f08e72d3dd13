#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Processes the UI thread's events until condition holds or timeoutMs passes; true when it
// held. (WaitUntil, for other threads, only polls.)
bool ProcessEventsUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

// Answers the application's modal dialogs one after another, each step taking the next
// modal widget that opens. It polls from a zero-delay timer, which runs inside the
// dialogs' own event loops. A step left unanswered at the deadline is a test failure,
// and the dialog is rejected so that the test goes on.
class ModalScript {
  public:
    using Step = std::function<void(QWidget* modal)>;
    explicit ModalScript(std::vector<Step> steps, int timeoutMs = 20000);
    ~ModalScript();
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;
    bool Done() const { return next_ == steps_.size(); }

  private:
    void Poll();

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QPointer<QWidget> last_;
    QTimer timer_;
    qint64 deadline_;
};

// A file dialog step: types path into the name field and confirms. The text found in the
// field beforehand lands in prefilled when given.
ModalScript::Step TypeFileName(const std::string& path, QString* prefilled = nullptr);
// A file dialog step: cancels, noting the prefilled name and the folder shown.
ModalScript::Step CancelFileDialog(QString* prefilled = nullptr, QString* folder = nullptr);

// What a message box showed.
struct SeenMessageBox {
    QString title;
    QString text;
    int icon = -1;  // QMessageBox::Icon
    int buttonCount = 0;
    bool okButton = false;
    Qt::TextFormat format = Qt::AutoText;
    std::function<void()> whileOpen;  // runs with the box open, before OK is clicked
};
// A message box step: records it, runs whileOpen, clicks OK.
ModalScript::Step AnswerMessageBox(SeenMessageBox* seen);
// Whether the box was one of the program's own: captioned with the application title, with
// this icon, one OK button and its text as plain text.
testing::AssertionResult IsProgramMessageBox(const SeenMessageBox& seen, int icon);
