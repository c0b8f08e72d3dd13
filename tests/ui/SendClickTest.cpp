// Button1Click as the user drives it: real clicks, real dialogs, a raw peer listening.
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <future>

#include <gtest/gtest.h>

#include "FormFixture.h"
#include "GuiTestSupport.h"
#include "StatusTexts.h"

namespace {

class SendClickTest : public FormFixture {
  protected:
    // One click on the transfer button, the dialogs answered by the steps.
    void Click(std::vector<ModalScript::Step> steps) {
        ModalScript script(std::move(steps));
        QTest::mouseClick(&Form().Button1, Qt::LeftButton);
    }
    QString Status() { return Form().Label7.text(); }
};

TEST_F(SendClickTest, AFileLeavesWithItsFiveStatusTexts) {
    const std::string path = folder_ / "a.txt";
    WriteFileBytes(path, "Hello, receiver!\n");
    CapturingPeer peer;
    Form().IdTCPClient1.Port = peer.Port();
    Click({TypeFileName(path)});
    EXPECT_EQ(Status(), QString::fromUtf8(kStatusDisconnected));
    EXPECT_EQ(peer.Bytes(), TransferBytes(path, "Hello, receiver!\n"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

struct FailureCase {
    const char* what;
    bool peerListens;
    bool fileExists;
    const char* shownTemplate;  // %s: the chosen path
    const char* statusAfter;
};

const FailureCase kFailures[] = {
    {"refused", false, true, "Socket Error # 10061\r\nConnection refused.", kStatusConnecting},
    {"missing typed file", true, false, "Cannot open file %s.", kStatusSendingFile},
};

TEST_F(SendClickTest, AFailureIsShownInTheErrorDialogAndTheNextClickStartsClean) {
    for (const FailureCase& failure : kFailures) {
        SCOPED_TRACE(failure.what);
        const std::string path = folder_ / (std::string(failure.what) + " file");
        if (failure.fileExists) WriteFileBytes(path, "x");
        std::optional<CapturingPeer> peer;
        RefusingPort refused;
        if (failure.peerListens) peer.emplace();
        Form().IdTCPClient1.Port = peer ? peer->Port() : refused.Port();

        SeenMessageBox seen;
        Click({TypeFileName(path), AnswerMessageBox(&seen)});
        QString expected = QString::fromUtf8(failure.shownTemplate);
        expected.replace(QStringLiteral("%s"), QString::fromStdString(path));
        EXPECT_EQ(seen.text, expected);
        EXPECT_TRUE(IsProgramMessageBox(seen, QMessageBox::Critical));
        EXPECT_EQ(Status(), QString::fromUtf8(failure.statusAfter));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        if (peer) {
            EXPECT_EQ(peer->Bytes(), path + "\r\n") << "the name line, then the close";
        }

        // The next click behaves like the first.
        const std::string good = folder_ / "good.bin";
        WriteFileBytes(good, PatternBytes(1000));
        CapturingPeer next;
        Form().IdTCPClient1.Port = next.Port();
        Click({TypeFileName(good)});
        EXPECT_EQ(Status(), QString::fromUtf8(kStatusDisconnected));
        EXPECT_EQ(next.Bytes(), TransferBytes(good, PatternBytes(1000)));
    }
}

TEST_F(SendClickTest, ASecondClickAtAYieldPointFailsAloneAndTheRunningSendCompletes) {
    const std::string first = folder_ / "first.bin";
    const std::string second = folder_ / "second.bin";
    WriteFileBytes(first, PatternBytes(70000, 1));
    WriteFileBytes(second, PatternBytes(10, 2));
    CapturingPeer peer;
    TForm1& form = Form();
    form.IdTCPClient1.Port = peer.Port();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // A click that arrives while the name line is on its way: pending when the send
    // returns, so it runs at the yield point.
    auto process = form.IdAntiFreeze1.ProcessEvents;
    int yields = 0;
    QString statusAtYield;
    form.IdAntiFreeze1.ProcessEvents = [&] {
        if (++yields == 1) {
            const QPoint centre = form.Button1.rect().center();
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                QCoreApplication::postEvent(
                    &form.Button1,
                    new QMouseEvent(
                        type, centre, form.Button1.mapToGlobal(centre), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier));
            }
        }
        process();
        if (yields == 1) statusAtYield = Status();
    };
    SeenMessageBox seen;
    Click({TypeFileName(first), TypeFileName(second), AnswerMessageBox(&seen)});
    form.IdAntiFreeze1.ProcessEvents = process;

    EXPECT_EQ(yields, 2);
    EXPECT_EQ(seen.text, QStringLiteral("Already connected."));
    EXPECT_EQ(statusAtYield, QString::fromUtf8(kStatusConnecting)) << "the nested run's text";
    EXPECT_EQ(Status(), QString::fromUtf8(kStatusDisconnected));
    EXPECT_EQ(peer.Bytes(), TransferBytes(first, PatternBytes(70000, 1)));
}

// The application's cursor now.
std::string CursorNow() {
    const QCursor* cursor = QApplication::overrideCursor();
    if (cursor == nullptr) return "normal";
    return cursor->shape() == Qt::WaitCursor ? "hourglass" : "other";
}

// Sits between the file sender and the window's displays, noting the application's cursor
// at every status text.
class CursorProbe : public DisplayOperations {
  public:
    explicit CursorProbe(DisplayOperations& display) : display_(display) {}
    std::vector<std::string> log;

    void SetStatusText(const std::string& text) override {
        display_.SetStatusText(text);
        log.push_back(text + ": " + CursorNow());
    }
    void SetSizeText(const std::string& text) override { display_.SetSizeText(text); }
    void SetTargetPathText(const std::string& text) override { display_.SetTargetPathText(text); }
    std::string GetPeerAddress() override { return display_.GetPeerAddress(); }
    std::string GetReceiveFolder() override { return display_.GetReceiveFolder(); }

  private:
    DisplayOperations& display_;
};

TEST_F(SendClickTest, TheHourglassShowsOnlyWhileTheFileIsRead) {
    const std::string path = folder_ / "c.bin";
    WriteFileBytes(path, PatternBytes(5000));
    CapturingPeer peer;
    Form().IdTCPClient1.Port = peer.Port();
    CursorProbe probe(*Form().Bridge());
    {
        ModalScript script({TypeFileName(path)});
        RunFileSender(
            Form().IdTCPClient1, probe, [&] { return Form().ChooseFileToSend(); },
            [&](TCursor cursor) {
                Form().SetApplicationCursor(cursor);
                probe.log.push_back(std::string(cursor == crHourGlass ? "busy" : "default") +
                                    " set: " + CursorNow());
            });
    }
    EXPECT_EQ(probe.log, (std::vector<std::string>{
                             std::string(kStatusConnecting) + ": normal",
                             std::string(kStatusConnected) + ": normal",
                             std::string(kStatusSendingFile) + ": normal",
                             "busy set: hourglass",
                             "default set: normal",
                             std::string(kStatusFileSent) + ": normal",
                             std::string(kStatusDisconnected) + ": normal",
                         }));
    EXPECT_EQ(peer.Bytes(), TransferBytes(path, PatternBytes(5000)));
}

TEST_F(SendClickTest, ACancelledDialogDoesNothingAndTheDialogRemembersTheLastPath) {
    const std::string path = folder_ / "remembered.txt";
    WriteFileBytes(path, "r");
    CapturingPeer peer;
    Form().IdTCPClient1.Port = peer.Port();
    Click({TypeFileName(path)});
    ASSERT_EQ(Status(), QString::fromUtf8(kStatusDisconnected));
    Form().Bridge()->SetStatusText("before");

    QString prefilled, shownFolder;
    Click({CancelFileDialog(&prefilled, &shownFolder)});
    EXPECT_EQ(prefilled, QStringLiteral("remembered.txt"));
    EXPECT_EQ(shownFolder, QFileInfo(QString::fromStdString(path)).absolutePath());
    EXPECT_EQ(Status(), QStringLiteral("before"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(Form().IdTCPClient1.Connected());
}

TEST_F(SendClickTest, ASendToTheWindowsOwnServerShowsOnTheThreeDisplays) {
    const std::string path = folder_ / "Отчёт.bin";
    const std::string body = PatternBytes(100000, 7);
    WriteFileBytes(path, body);
    const std::string inbox = folder_ / "in";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(inbox)));
    Form().Edit2.setText(QString::fromStdString(inbox + "/"));
    Form().IdTCPClient1.Port = ServerPort();

    Click({TypeFileName(path)});
    ASSERT_TRUE(ProcessEventsUntil([&] { return Status() == QString::fromUtf8(kStatusReceived); }));
    EXPECT_EQ(Form().Label1.text(), QStringLiteral("100000"));
    EXPECT_EQ(Form().Label2.text(), QString::fromStdString(inbox + "/Отчёт.bin"));
    EXPECT_EQ(ReadFileBytes(inbox + "/Отчёт.bin"), body);
}

TEST_F(SendClickTest, ClosingTheWindowDuringASendLetsTheSendFinishBeforeTheLoopEnds) {
    const std::string path = folder_ / "closing.bin";
    WriteFileBytes(path, PatternBytes(50000, 3));
    CapturingPeer peer;
    TForm1& form = Form();
    form.IdTCPClient1.Port = peer.Port();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // The user closes the window while the name line is on its way.
    auto process = form.IdAntiFreeze1.ProcessEvents;
    int yields = 0;
    form.IdAntiFreeze1.ProcessEvents = [&] {
        if (++yields == 1) QMetaObject::invokeMethod(&form, &QWidget::close, Qt::QueuedConnection);
        process();
    };
    bool handlerReturned = false;
    QTimer guard;  // a loop that never ends would hang the run
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::quit(); });
    guard.start(30000);
    ModalScript script({TypeFileName(path)});
    QTimer::singleShot(0, &form, [&] {
        QTest::mouseClick(&form.Button1, Qt::LeftButton);
        handlerReturned = true;
    });
    QApplication::exec();
    form.IdAntiFreeze1.ProcessEvents = process;

    EXPECT_TRUE(guard.isActive()) << "the loop ended by the guard, not by the close";
    EXPECT_TRUE(handlerReturned);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(Status(), QString::fromUtf8(kStatusDisconnected));
    EXPECT_EQ(peer.Bytes(), TransferBytes(path, PatternBytes(50000, 3)));
}

}  // namespace
