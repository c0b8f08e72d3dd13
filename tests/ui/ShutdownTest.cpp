// The window's end: the closing mark, the server's stop, then the controls.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QTest>
#include <chrono>

#include <gtest/gtest.h>

#include "FormFixture.h"
#include "GuiTestSupport.h"
#include "StatusTexts.h"

namespace {

using ShutdownTest = FormFixture;

// True when the peer sees the connection end (EOF or reset) within timeoutMs.
bool PeerSeesClose(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) <= 0) return false;
    char byte;
    return ::recv(fd, &byte, 1, 0) <= 0;
}

TEST_F(ShutdownTest, ClosingWithAnIdlePeerConnectedEndsWithinTheStopWait) {
    const int peer = RawConnect(ServerPort());
    ASSERT_TRUE(WaitUntil(
        [&] { return Form().Label7.text() == QString::fromUtf8(kStatusClientConnected); }));
    const int waitMs = Form().IdTCPServer1.TerminateWaitTime;

    const auto start = std::chrono::steady_clock::now();
    form_.reset();
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_LT(elapsed, std::chrono::milliseconds(waitMs));
    EXPECT_TRUE(PeerSeesClose(peer, 5000));
    ::close(peer);
}

TEST_F(ShutdownTest, AReceiversDisplayChangeAfterTheClosingMarkIsDropped) {
    const int peer = RawConnect(ServerPort());
    ASSERT_TRUE(WaitUntil(
        [&] { return Form().Label7.text() == QString::fromUtf8(kStatusClientConnected); }));

    // Shutdown's first step; then the receiver goes on and takes a whole file.
    Form().Bridge()->SetClosing();
    ASSERT_TRUE(RawWrite(peer, "late.txt\r\n" + SizeField(3) + "abc"));
    ::close(peer);
    ASSERT_TRUE(WaitUntil([&] { return Form().IdTCPServer1.LiveConnectionCount() == 0; }));
    EXPECT_EQ(ReadFileBytes(folder_ / "late.txt"), "abc");
    QTest::qWait(20);  // any wake-up the receiver posted has arrived

    EXPECT_EQ(Form().Label7.text(), QString::fromUtf8(kStatusClientConnected));
    EXPECT_EQ(Form().Label2.text(), QStringLiteral("Label2"));
    EXPECT_EQ(Form().Label1.text(), QStringLiteral("Label1"));
}

TEST_F(ShutdownTest, AConnectionThreadThatOutlivesTheWindowTouchesNothing) {
    // A stop wait far shorter than the receiver's work: the bridge is all the thread has.
    Form().IdTCPServer1.SetActive(false);
    Form().IdTCPServer1.TerminateWaitTime = 0;
    Form().IdTCPServer1.SetActive(true);
    std::weak_ptr<DisplayBridge> bridge = Form().Bridge();
    const int peer = RawConnect(ServerPort());
    ASSERT_TRUE(WaitUntil(
        [&] { return Form().Label7.text() == QString::fromUtf8(kStatusClientConnected); }));
    form_.reset();
    ::close(peer);
    // Whether or not the thread outlived the wait, the bridge goes once it has ended.
    EXPECT_TRUE(WaitUntil([&] { return bridge.expired(); }));
}

}  // namespace
