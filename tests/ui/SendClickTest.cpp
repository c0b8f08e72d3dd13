// TransferButtonClick as the user drives it: real clicks, real dialogs, a raw peer listening.
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <future>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "MainWindowFixture.h"
#include "RawReceiver.h"
#include "SendBatch.h"
#include "StatusTexts.h"
#include "Stream.h"
#include "WindowControls.h"

namespace {

class SendClickTest : public MainWindowFixture {
  protected:
    // One click on the transfer button, the dialogs answered by the steps.
    void Click(std::vector<ModalScript::Step> steps) {
        ModalScript script(std::move(steps));
        QTest::mouseClick(&TransferButton(Window()), Qt::LeftButton);
    }
    QString Status() { return StatusLine(Window()).text(); }
};

TEST_F(SendClickTest, AFileLeavesWithItsFiveStatusTexts) {
    const std::string path = folder_ / "a.txt";
    WriteFileBytes(path, "Hello, receiver!\n");
    CapturingPeer peer;
    Window().Client().Port = peer.Port();
    Click({TypeFileName(path)});
    EXPECT_EQ(Status(), QString::fromUtf8(kStatusDisconnected));
    EXPECT_EQ(peer.Bytes(), TransferBytes(path, "Hello, receiver!\n"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// One way for a send to fail. The status line keeps the text of the step that failed, so
// statusAfter tells how far the send got.
struct FailureCase {
    const char* what;
    bool peerListens;
    bool fileExists;
    const char* shownTemplate;  // %s: the chosen path
    const char* statusAfter;
};

// The first row fails at the connect, before any byte leaves. The second connects and sends the
// name line, then fails on opening the file, so its peer has something to check.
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
        Window().Client().Port = peer ? peer->Port() : refused.Port();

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
        Window().Client().Port = next.Port();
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
    MainWindow& mainWindow = Window();
    mainWindow.Client().Port = peer.Port();
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));

    // A click that arrives while the name line is on its way: pending when the send
    // returns, so it runs at the yield point.
    auto process = mainWindow.AntiFreezer().ProcessEvents;
    int yields = 0;
    QString statusAtYield;
    mainWindow.AntiFreezer().ProcessEvents = [&] {
        if (++yields == 1) {
            const QPoint centre = TransferButton(mainWindow).rect().center();
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                QCoreApplication::postEvent(
                    &TransferButton(mainWindow),
                    new QMouseEvent(
                        type, centre, TransferButton(mainWindow).mapToGlobal(centre),
                        Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier));
            }
        }
        process();
        if (yields == 1) statusAtYield = Status();
    };
    SeenMessageBox seen;
    Click({TypeFileName(first), TypeFileName(second), AnswerMessageBox(&seen)});
    mainWindow.AntiFreezer().ProcessEvents = process;

    EXPECT_EQ(yields, 2);
    EXPECT_EQ(seen.text, QStringLiteral("Already connected."));
    EXPECT_EQ(statusAtYield, QString::fromUtf8(kStatusConnecting)) << "the nested run's text";
    EXPECT_EQ(Status(), QString::fromUtf8(kStatusDisconnected));
    EXPECT_EQ(peer.Bytes(), TransferBytes(first, PatternBytes(70000, 1)));
}

// The application's cursor now.
std::string CursorNow() {
    // Qt returns null when no override cursor is set, which is the state at rest.
    const QCursor* cursor = QApplication::overrideCursor();
    if (cursor == nullptr) return "normal";
    return cursor->shape() == Qt::WaitCursor ? "hourglass" : "other";
}

// Sits between the file sender and the window's displays, noting the application's cursor
// at every status text.
class CursorProbe : public DisplayOperations {
  public:
    // Keeps a reference only, so the wrapped display must outlive the probe.
    explicit CursorProbe(DisplayOperations& display) : display_(display) {}
    std::vector<std::string> log;

    void SetStatusText(const std::string& text) override {
        // The text is passed on first, so the cursor is noted as it stands once the window has the
        // new text.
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
    Window().Client().Port = peer.Port();
    CursorProbe probe(*Window().Bridge());
    {
        ModalScript script({TypeFileName(path)});
        const auto setCursor = [&](Cursor cursor) {
            Window().SetApplicationCursor(cursor);
            probe.log.push_back(std::string(cursor == Cursor::kBusy ? "busy" : "default") +
                                " set: " + CursorNow());
        };
        RunSendBatch({Window().Client(), probe, setCursor, nullptr, {}},
                     Window().ChooseFilesToSend());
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
    Window().Client().Port = peer.Port();
    Click({TypeFileName(path)});
    ASSERT_EQ(Status(), QString::fromUtf8(kStatusDisconnected));
    Window().Bridge()->SetStatusText("before");

    QString prefilled, shownFolder;
    Click({CancelFileDialog(&prefilled, &shownFolder)});
    EXPECT_EQ(prefilled, QStringLiteral("remembered.txt"));
    EXPECT_EQ(shownFolder, QFileInfo(QString::fromStdString(path)).absolutePath());
    EXPECT_EQ(Status(), QStringLiteral("before"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(Window().Client().Connected());
}

TEST_F(SendClickTest, ASendToTheWindowsOwnServerShowsOnTheThreeDisplays) {
    const std::string path = folder_ / "Отчёт.bin";
    const std::string body = PatternBytes(100000, 7);
    WriteFileBytes(path, body);
    const std::string inbox = folder_ / "in";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(inbox)));
    ReceiveFolderEdit(Window()).setText(QString::fromStdString(inbox + "/"));
    Window().Client().Port = ServerPort();

    Click({TypeFileName(path)});
    ASSERT_TRUE(ProcessEventsUntil([&] { return Status() == QString::fromUtf8(kStatusReceived); }));
    EXPECT_EQ(SizeDisplay(Window()).text(), QStringLiteral("100000"));
    EXPECT_EQ(TargetPathDisplay(Window()).text(), QString::fromStdString(inbox + "/Отчёт.bin"));
    EXPECT_EQ(ReadFileBytes(inbox + "/Отчёт.bin"), body);
}

TEST_F(SendClickTest, ClosingTheWindowDuringASendLetsTheSendFinishBeforeTheLoopEnds) {
    const std::string path = folder_ / "closing.bin";
    WriteFileBytes(path, PatternBytes(50000, 3));
    CapturingPeer peer;
    MainWindow& mainWindow = Window();
    mainWindow.Client().Port = peer.Port();
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));

    // The user closes the window while the name line is on its way.
    auto process = mainWindow.AntiFreezer().ProcessEvents;
    int yields = 0;
    mainWindow.AntiFreezer().ProcessEvents = [&] {
        if (++yields == 1)
            QMetaObject::invokeMethod(&mainWindow, &QWidget::close, Qt::QueuedConnection);
        process();
    };
    bool handlerReturned = false;
    QTimer guard;  // a loop that never ends would hang the run
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::quit(); });
    guard.start(30000);
    ModalScript script({TypeFileName(path)});
    QTimer::singleShot(0, &mainWindow, [&] {
        QTest::mouseClick(&TransferButton(mainWindow), Qt::LeftButton);
        handlerReturned = true;
    });
    QApplication::exec();
    mainWindow.AntiFreezer().ProcessEvents = process;

    EXPECT_TRUE(guard.isActive()) << "the loop ended by the guard, not by the close";
    EXPECT_TRUE(handlerReturned);
    EXPECT_FALSE(mainWindow.isVisible());
    EXPECT_EQ(Status(), QString::fromUtf8(kStatusDisconnected));
    EXPECT_EQ(peer.Bytes(), TransferBytes(path, PatternBytes(50000, 3)));
}

}  // namespace

namespace {

// Runs act(yield) at each of the window's yield points, before the window's events run.
class YieldHook {
  public:
    YieldHook(MainWindow& mainWindow, std::function<void(int yield)> act)
        : mainWindow_(mainWindow), process_(mainWindow.AntiFreezer().ProcessEvents) {
        mainWindow_.AntiFreezer().ProcessEvents = [this, act = std::move(act)] {
            act(++yields_);
            process_();
        };
    }
    ~YieldHook() { mainWindow_.AntiFreezer().ProcessEvents = process_; }
    YieldHook(const YieldHook&) = delete;
    YieldHook& operator=(const YieldHook&) = delete;
    int Yields() const { return yields_; }

  private:
    MainWindow& mainWindow_;
    std::function<void()> process_;
    int yields_ = 0;
};

// A dialog that must not come: noted as a failure and closed, so that the test goes on.
class NoDialog {
  public:
    // A modal dialog runs its own event loop, and the zero timer keeps firing in it, so a dialog
    // is caught even while the code under test is blocked on it.
    NoDialog() {
        QObject::connect(&timer_, &QTimer::timeout, [] {
            // The cast gives null both when nothing modal is open and when the modal widget is not
            // a dialog; such a tick does nothing.
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ADD_FAILURE() << "a dialog came: " << dialog->metaObject()->className();
                dialog->reject();
            }
        });
        timer_.start(0);
    }

  private:
    QTimer timer_;
};

void ShowActive(MainWindow& mainWindow) {
    mainWindow.show();
    mainWindow.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
}

}  // namespace

TEST_F(SendClickTest, AFileThatShrinksMidBodyShowsNoDataToReadAndThePeerSeesAReset) {
    const std::string path = folder_ / "shrinking.bin";
    WriteFileBytes(path, PatternBytes(12u << 20, 8));
    EndingPeer peer;
    Window().Client().Port = peer.Port();
    YieldHook hook(Window(), [&](int yield) {
        if (yield == 2) {
            ASSERT_EQ(::truncate(path.c_str(), 5 << 20), 0);
        }
    });
    SeenMessageBox seen;
    {
        ModalScript script({AnswerMessageBox(&seen)});
        Window().SendFiles({path});
    }
    EXPECT_EQ(seen.text, QStringLiteral("No data to read."));
    EXPECT_TRUE(IsProgramMessageBox(seen, QMessageBox::Critical));
    EXPECT_EQ(Status(), QString::fromUtf8(kStatusFileSent)) << "the last step's text stays";
    const PeerReading reading = peer.Reading();
    EXPECT_TRUE(reading.reset);
    EXPECT_LE(reading.bytes.size(), path.size() + 6 + (5u << 20));
    EXPECT_TRUE(Window().Progress().Bar().isHidden());
}

TEST_F(SendClickTest, TypingAndAFurtherClickDuringTheBodyRunAsTheyHappen) {
    const std::string first = folder_ / "first.bin";
    const std::string second = folder_ / "second.bin";
    const std::string body = PatternBytes(12u << 20, 1);
    WriteFileBytes(first, body);
    WriteFileBytes(second, "second");
    CapturingPeer peer;
    MainWindow& mainWindow = Window();
    mainWindow.Client().Port = peer.Port();
    ShowActive(mainWindow);

    const QString folderBefore = ReceiveFolderEdit(mainWindow).text();
    QString folderAtNextYield;
    QString statusAtNextYield;
    YieldHook hook(mainWindow, [&](int yield) {
        if (yield ==
            2) {  // after the body's first piece: a key, then a click, as a user makes them
            QCoreApplication::postEvent(
                &ReceiveFolderEdit(mainWindow),
                new QKeyEvent(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z")));
            const QPoint centre = TransferButton(mainWindow).rect().center();
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                QCoreApplication::postEvent(
                    &TransferButton(mainWindow),
                    new QMouseEvent(
                        type, centre, TransferButton(mainWindow).mapToGlobal(centre),
                        Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier));
            }
        }
        if (yield == 3) {
            folderAtNextYield = ReceiveFolderEdit(mainWindow).text();
            statusAtNextYield = Status();
        }
    });
    SeenMessageBox seen;
    Click({TypeFileName(first), TypeFileName(second), AnswerMessageBox(&seen)});

    EXPECT_GT(hook.Yields(), 3);
    EXPECT_EQ(folderAtNextYield, folderBefore + QStringLiteral("z")) << "typed while it ran";
    EXPECT_EQ(seen.text, QStringLiteral("Already connected."));
    EXPECT_EQ(statusAtNextYield, QString::fromUtf8(kStatusConnecting)) << "the nested run's text";
    EXPECT_EQ(Status(), QString::fromUtf8(kStatusDisconnected));
    EXPECT_TRUE(peer.Bytes() == TransferBytes(first, body));
}

TEST_F(SendClickTest, EscapeMidBodyGivesTheSendUpWithItsOwnTextAndNoDialog) {
    const std::string path = folder_ / "given-up.bin";
    WriteFileBytes(path, PatternBytes(12u << 20, 2));
    EndingPeer peer;
    MainWindow& mainWindow = Window();
    mainWindow.Client().Port = peer.Port();
    ShowActive(mainWindow);
    bool barShownAtEscape = false;
    YieldHook hook(mainWindow, [&](int yield) {
        if (yield != 2) return;
        barShownAtEscape = mainWindow.Progress().Bar().isVisible();
        QTest::keyClick(&mainWindow, Qt::Key_Escape);
    });
    {
        const NoDialog noDialog;
        mainWindow.SendFiles({path});
    }
    EXPECT_EQ(hook.Yields(), 2) << "no piece after the Escape";
    EXPECT_EQ(Status(), QString::fromUtf8(kStatusSendCancelled));
    EXPECT_TRUE(barShownAtEscape);
    EXPECT_TRUE(mainWindow.Progress().Bar().isHidden());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    const PeerReading reading = peer.Reading();
    EXPECT_TRUE(reading.reset) << "the peer must not take a part for the whole";
    EXPECT_NO_THROW(FileStream(path, kOpenRead | kShareExclusive)) << "the file is closed";

    // An Escape at rest asks nothing of the next send.
    QTest::keyClick(&mainWindow, Qt::Key_Escape);
    CapturingPeer next;
    mainWindow.Client().Port = next.Port();
    mainWindow.SendFiles({path});
    EXPECT_EQ(Status(), QString::fromUtf8(kStatusDisconnected));
}

// A receiver that reads the whole file and then resets, as one that could not store it: the
// close step fails with the reset's socket error text in the error dialog, and the status
// line keeps the text it had before the close.
TEST_F(SendClickTest, AReceiverThatDropsTheFileShowsTheResetAtTheClose) {
    const std::string path = folder_ / "dropped.bin";
    WriteFileBytes(path, PatternBytes(20000));
    RawReceiver receiver(Receiver::ReadsAllThenResets);
    Window().Client().Port = receiver.Port();
    SeenMessageBox seen;
    Click({TypeFileName(path), AnswerMessageBox(&seen)});
    EXPECT_EQ(seen.text, QStringLiteral("Socket Error # 10054\r\nConnection reset by peer."));
    EXPECT_TRUE(IsProgramMessageBox(seen, QMessageBox::Critical));
    EXPECT_EQ(Status(), QString::fromUtf8(kStatusFileSent));
    EXPECT_TRUE(receiver.Bytes() == TransferBytes(path, PatternBytes(20000)));
}
