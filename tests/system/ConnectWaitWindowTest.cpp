// The window sending to a peer that does not answer: the connect gives up at its bound with
// the system's text in the error dialog, and the window keeps painting while it waits but
// takes no input: a click made meanwhile starts nothing inside the connect. The wait for the
// full 21 s bound is ConnectTimeoutTest's; here it is shorter.
#include <QApplication>
#include <QEvent>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "RealWindow.h"
#include "SystemSupport.h"
#include "TestSupport.h"
#include "WindowControls.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts the paints of a display's new text made while the click waits in its connect:
// the status says so and no dialog is open.
class WaitPaintCounter : public QObject {
  public:
    WaitPaintCounter(MainWindow& mainWindow, QLabel& display, QString text)
        : mainWindow_(mainWindow), display_(display), text_(std::move(text)) {
        display_.installEventFilter(this);
    }
    int Count() const { return count_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && display_.text() == text_ &&
            StatusLine(mainWindow_).text() == QStringLiteral("Подключение ...") &&
            QApplication::activeModalWidget() == nullptr) {
            ++count_;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    MainWindow& mainWindow_;
    QLabel& display_;
    QString text_;
    int count_ = 0;
};

TEST(ConnectWaitWindow, GivesUpAtItsBoundAndKeepsPainting) {
    NetnsHost host;
    if (!host.Error().empty()) GTEST_SKIP() << "SKIPPED: " << host.Error();
    ASSERT_EQ(AddSilentPeer(host.Name()), "");
    NetnsScope scope(host.Name());
    ASSERT_TRUE(scope.Entered());

    TempDir folder;
    MainWindow mainWindow(0);
    // The window keeps the client's bound, which ConnectTimeoutTest waits out in full.
    EXPECT_EQ(mainWindow.Client().ConnectTimeout, 21000);
    constexpr int kBoundMs = 3000;
    mainWindow.Client().ConnectTimeout = kBoundMs;
    PeerAddressEdit(mainWindow).setText(QString::fromLatin1(kSilentPeer));
    ReceiveFolderEdit(mainWindow).setText(QString::fromStdString(folder.Path() + "/"));
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    const std::string path = folder / "a.txt";
    WriteFileBytes(path, "x");

    // A receiver's display change arrives from another thread a second into the wait; the
    // window must paint it while the connect still waits.
    WaitPaintCounter paints(mainWindow, SizeDisplay(mainWindow), QStringLiteral("12345"));
    std::atomic<bool> clickStarted{false};
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        while (!clickStarted && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (int i = 0; i < 200 && !stop; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!stop) mainWindow.Bridge()->SetSizeText("12345");
    });
    struct Joiner {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joiner() {
            stop = true;
            thread.join();
        }
    } joiner{stop, receiver};

    SeenMessageBox seen;
    const auto start = Clock::now();
    Clock::time_point failedAt;
    {
        ModalScript script({TypeFileName(path),
                            [&](QWidget* modal) {
                                failedAt = Clock::now();
                                AnswerMessageBox (&seen)(modal);
                            }},
                           40000);
        clickStarted = true;
        QTest::mouseClick(&TransferButton(mainWindow), Qt::LeftButton);
        EXPECT_TRUE(script.Done());
    }
    const auto waitedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(failedAt - start).count();

    EXPECT_EQ(seen.text, QStringLiteral("Socket Error # 10060\r\nConnection timed out."));
    EXPECT_EQ(StatusLine(mainWindow).text(), QStringLiteral("Подключение ..."));
    EXPECT_GE(waitedMs, kBoundMs);
    EXPECT_LT(waitedMs, kBoundMs + 4000);
    EXPECT_EQ(SizeDisplay(mainWindow).text(), QStringLiteral("12345"));
    EXPECT_GE(paints.Count(), 1) << "the display change was not painted during the wait";
}

// The real program on an X server: a click on "Версия сети" while the connect waits opens no
// version message in the middle of the send; the next box to open is the error dialog, once
// the connect has failed. The peer is absent from the link: the connect fails when the lookup
// of its hardware address gives up, a few seconds in.
TEST(ConnectWaitWindow, AClickDuringTheWaitStartsNothing) {
    for (const char* program : {"Xvfb", "xdotool"}) {
        if (FindProgram(program).empty()) GTEST_SKIP() << "SKIPPED: " << program << " is missing";
    }
    NetnsHost host;
    if (!host.Error().empty()) GTEST_SKIP() << "SKIPPED: " << host.Error();
    ASSERT_EQ(AddSilentPeer(host.Name()), "");
    TempDir home;
    RealWindow window(host.Name(), LANFILE_EXECUTABLE, home.Path());
    ASSERT_EQ(window.Error(), "");
    const std::string path = home / "a.txt";
    WriteFileBytes(path, "x");

    std::string why;
    ASSERT_TRUE(window.Send(kAbsentPeer, path, &why)) << why;
    const auto clicked = Clock::now();
    ASSERT_TRUE(window.ClickVersionButton());
    while (!window.MessageBoxOpen()) {
        ASSERT_LT(Clock::now() - clicked, std::chrono::seconds(kAbsentPeerProbes + 10))
            << "no error dialog";
        ASSERT_TRUE(window.Running()) << window.Diagnostics();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The box that opened is the error dialog of the connect, not the version message (that
    // would open at once): it came only when the connect failed, about kAbsentPeerProbes s
    // after it began and well under a second before the click.
    EXPECT_GE(Clock::now() - clicked, std::chrono::seconds(kAbsentPeerProbes - 2));
    EXPECT_TRUE(window.TakeErrorDialog());
}

}  // namespace
