/*
 * Checks how failures reach the user as message boxes, first by handing exceptions straight to
 * ShowException, then by letting one escape an event handler. A ModalScript set up beforehand
 * answers each box and records it in a SeenMessageBox, which is checked after the box has closed.
 */
#include "ErrorDialog.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include "Exception.h"
#include "GuiTestSupport.h"

namespace {

TEST(ErrorDialogTest, TheDialogIsACriticalBoxCaptionedWithTheTitle) {
    struct Shown {
        const char* what;
        std::exception_ptr failure;
        QString text;
    };
    // The second row also shows a full stop being added: "<b>x</b>" appears as "<b>x</b>.".
    const Shown cases[] = {
        {"an Exception", std::make_exception_ptr(SocketError(10061)),
         QStringLiteral("Socket Error # 10061\r\nConnection refused.")},
        {"markup stays text", std::make_exception_ptr(Exception("<b>x</b>")),
         QStringLiteral("<b>x</b>.")},
        {"anything else shows no text", std::make_exception_ptr(std::runtime_error("boom")),
         QString()},
    };
    for (const Shown& row : cases) {
        SCOPED_TRACE(row.what);
        SeenMessageBox seen;
        {
            // Must exist before the box opens, because the box blocks until the script answers it.
            ModalScript script({AnswerMessageBox(&seen)});
            ShowException(row.failure);
        }
        EXPECT_EQ(seen.text, row.text);
        EXPECT_TRUE(IsProgramMessageBox(seen, QMessageBox::Critical));
    }
}

// A handler that fails on every event it gets.
class FailingObject : public QObject {
  public:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) throw SocketError(10054);
        return QObject::event(event);
    }
};

TEST(ErrorDialogTest, AFailureLeavingAnyHandlerIsShownAndTheLoopGoesOn) {
    FailingObject failing;
    SeenMessageBox seen;
    {
        ModalScript script({AnswerMessageBox(&seen)});
        QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
        // Delivers the event at once, so the box opens and is answered inside this call.
        QCoreApplication::sendPostedEvents(&failing, QEvent::User);
    }
    EXPECT_EQ(seen.text, QStringLiteral("Socket Error # 10054\r\nConnection reset by peer."));
    bool later = false;
    QTimer::singleShot(0, [&] { later = true; });
    EXPECT_TRUE(ProcessEventsUntil([&] { return later; }));
}

}  // namespace
