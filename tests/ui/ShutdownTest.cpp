// The window's end: the closing mark, the server's stop, then the controls.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <chrono>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "MainWindowFixture.h"
#include "OpenFiles.h"
#include "StatusTexts.h"
#include "WindowControls.h"

namespace {

class ShutdownTest : public MainWindowFixture {
  protected:
    // A raw peer that has connected and sends nothing, once the window shows its receiver
    // started; -1 (a test failure) when it did not.
    int IdlePeer() {
        const int peer = RawConnect(ServerPort());
        if (ProcessEventsUntil([&] {
                return StatusLine(Window()).text() == QString::fromUtf8(kStatusClientConnected);
            })) {
            return peer;
        }
        ADD_FAILURE() << "the window never showed the connection";
        ::close(peer);
        return -1;
    }
};

TEST_F(ShutdownTest, ClosingWithAnIdlePeerConnectedEndsWithinTheStopWait) {
    const int peer = IdlePeer();
    ASSERT_GE(peer, 0);
    const int waitMs = Window().Server().TerminateWaitTime();

    const auto start = std::chrono::steady_clock::now();
    mainWindow_.reset();
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_LT(elapsed, std::chrono::milliseconds(waitMs));
    EXPECT_TRUE(PeerSeesClose(peer, 5000));
    ::close(peer);
}

// A peer that sent its whole body and keeps its socket open (netcat without -N): closing
// the window ends the body as the peer's close would, and the file is stored.
TEST_F(ShutdownTest, ClosingTheWindowKeepsABodyThatArrivedWholeAndDropsAShortOne) {
    const std::string folder = folder_.Path();
    const int whole = RawConnect(ServerPort());
    ASSERT_TRUE(RawWrite(whole, "whole.txt\r\n" + SizeField(5) + "hello"));
    ASSERT_TRUE(WaitForFileOpenIn(::getpid(), folder, 5));
    const int shortOne = RawConnect(ServerPort());
    ASSERT_TRUE(RawWrite(shortOne, "short.txt\r\n" + SizeField(500) + "a little"));
    ASSERT_TRUE(WaitForFileOpenIn(::getpid(), folder, 8));
    ASSERT_TRUE(WaitUntil([&] { return Window().Server().LiveConnectionCount() == 2; }));

    mainWindow_.reset();
    EXPECT_EQ(SnapshotFolder(folder), "whole.txt = hello\n");
    ::close(whole);
    ::close(shortOne);
}

TEST_F(ShutdownTest, AReceiversDisplayChangeAfterTheClosingMarkIsDropped) {
    const int peer = IdlePeer();
    ASSERT_GE(peer, 0);

    // Shutdown's first step; then the receiver goes on and takes a whole file.
    Window().Bridge()->SetClosing();
    ASSERT_TRUE(RawWrite(peer, "late.txt\r\n" + SizeField(3) + "abc"));
    ::close(peer);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Window().Server().LiveConnectionCount() == 0; }));
    EXPECT_EQ(ReadFileBytes(folder_ / "late.txt"), "abc");
    QCoreApplication::sendPostedEvents();  // any wake-up the receiver posted arrives

    EXPECT_EQ(StatusLine(Window()).text(), QString::fromUtf8(kStatusClientConnected));
    EXPECT_EQ(TargetPathDisplay(Window()).text(), QStringLiteral("Label2"));
    EXPECT_EQ(SizeDisplay(Window()).text(), QStringLiteral("Label1"));
}

TEST_F(ShutdownTest, AConnectionThreadThatOutlivesTheWindowTouchesNothing) {
    // A stop wait far shorter than the receiver's work: the bridge is all the thread has.
    Window().Server().SetActive(false);
    Window().Server().SetTerminateWaitTime(0);
    Window().Server().SetActive(true);
    std::weak_ptr<DisplayBridge> bridge = Window().Bridge();
    const int peer = IdlePeer();
    ASSERT_GE(peer, 0);
    mainWindow_.reset();
    ::close(peer);
    // Whether or not the thread outlived the wait, the bridge goes once it has ended.
    EXPECT_TRUE(ProcessEventsUntil([&] { return bridge.expired(); }));
}

}  // namespace
