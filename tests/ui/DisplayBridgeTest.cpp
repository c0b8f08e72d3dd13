/*
 * Checks the object through which connection threads change three labels and read two edit fields
 * that only the UI thread may touch. Changes made on the UI thread show at once, while those from
 * other threads wait for its event processing, and the latest value of each label wins. Reads are
 * answered from copies that follow the edits. SetClosing stops the changes but not the reads, and
 * Detach must come before the controls are destroyed, after which calls on the bridge still have
 * to work.
 */
#include "DisplayBridge.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "StatusTexts.h"

namespace {

// The bridge over bare controls, with no window or server around it.
class DisplayBridgeTest : public testing::Test {
  protected:
    // Members are initialized in the order of their declaration: the owner first, because the
    // controls are its children, and the bridge last, because it takes pointers to them all.
    DisplayBridgeTest()
        : owner_(std::make_unique<QWidget>()),
          status_(new QLabel(owner_.get())),
          size_(new QLabel(owner_.get())),
          path_(new QLabel(owner_.get())),
          peer_(new QLineEdit(QStringLiteral("127.0.0.1"), owner_.get())),
          folder_(new QLineEdit(QStringLiteral("/tmp/in/"), owner_.get())),
          bridge_(DisplayBridge::Create({status_, size_, path_, peer_, folder_}, owner_.get())) {}

    // Lets go of the controls while they still exist. The last test has already detached the
    // bridge and destroyed the controls by then, so a second Detach must do no harm.
    ~DisplayBridgeTest() override { bridge_->Detach(); }

    // Runs work on a thread of its own and waits for it.
    static void OnOtherThread(const std::function<void()>& work) { std::thread(work).join(); }

    // Owns the controls. The plain pointers below dangle once it is reset.
    std::unique_ptr<QWidget> owner_;
    QLabel* status_;
    QLabel* size_;
    QLabel* path_;
    QLineEdit* peer_;
    QLineEdit* folder_;
    std::shared_ptr<DisplayBridge> bridge_;
};

// No events are processed between the calls and the checks, so the setters themselves must have
// changed the labels.
TEST_F(DisplayBridgeTest, OnTheUiThreadAChangeShowsAtOnce) {
    bridge_->SetStatusText(kStatusConnecting);
    bridge_->SetSizeText("17");
    bridge_->SetTargetPathText("/tmp/in/a.txt");
    EXPECT_EQ(status_->text(), QString::fromUtf8(kStatusConnecting));
    EXPECT_EQ(size_->text(), QStringLiteral("17"));
    EXPECT_EQ(path_->text(), QStringLiteral("/tmp/in/a.txt"));
}

TEST_F(DisplayBridgeTest, ChangesFromAnotherThreadWaitForTheUiThreadAndTheLatestOfEachShows) {
    std::vector<std::string> seen;
    OnOtherThread([&] {
        bridge_->SetStatusText("one");
        bridge_->SetSizeText("5");
        bridge_->SetStatusText("two");
        bridge_->SetTargetPathText("/p");
        bridge_->SetStatusText("three");
    });
    // Nothing is applied behind the UI thread's back.
    EXPECT_EQ(status_->text(), QString());
    // Only the status is waited for. The size and path are then checked without further events, so
    // one pass on the UI thread must apply all three.
    ASSERT_TRUE(ProcessEventsUntil([&] { return status_->text() == QStringLiteral("three"); }));
    EXPECT_EQ(size_->text(), QStringLiteral("5"));
    EXPECT_EQ(path_->text(), QStringLiteral("/p"));
}

TEST_F(DisplayBridgeTest, ManyThreadsAtOnceEndWithTheLastChange) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this, t] {
            // Values run from 0 to 7199, and the order between the threads is open. Only the
            // change sent after all of them have been joined has a certain place, the last.
            for (int i = 0; i < 200; ++i) bridge_->SetSizeText(std::to_string(t * 1000 + i));
        });
    }
    for (std::thread& thread : threads) thread.join();
    OnOtherThread([&] { bridge_->SetSizeText("last"); });
    EXPECT_TRUE(ProcessEventsUntil([&] { return size_->text() == QStringLiteral("last"); }));
}

TEST_F(DisplayBridgeTest, TheClosingMarkDropsQueuedAndLaterChanges) {
    OnOtherThread([&] { bridge_->SetStatusText("queued before the mark"); });
    // The first change is still queued here, since no events have run since it was made. The mark
    // must drop it as well as those that follow, from either thread.
    bridge_->SetClosing();
    OnOtherThread([&] { bridge_->SetStatusText("after the mark"); });
    bridge_->SetSizeText("on the UI thread after the mark");
    QCoreApplication::sendPostedEvents();  // any wake-up that was posted arrives
    EXPECT_EQ(status_->text(), QString());
    EXPECT_EQ(size_->text(), QString());
    // The fields are still answered until the server is gone.
    EXPECT_EQ(bridge_->GetReceiveFolder(), "/tmp/in/");
}

TEST_F(DisplayBridgeTest, TheFieldCopiesFollowEveryEditAndAnswerOtherThreads) {
    std::string folder, peer;
    OnOtherThread([&] {
        folder = bridge_->GetReceiveFolder();
        peer = bridge_->GetPeerAddress();
    });
    EXPECT_EQ(folder, "/tmp/in/");
    EXPECT_EQ(peer, "127.0.0.1");

    // One field is changed by code and the other by typed keys. The copies must follow both ways.
    folder_->setText(QStringLiteral("/home/Папка/"));
    peer_->clear();
    QTest::keyClicks(peer_, QStringLiteral("example.org"));
    OnOtherThread([&] {
        folder = bridge_->GetReceiveFolder();
        peer = bridge_->GetPeerAddress();
    });
    EXPECT_EQ(folder, "/home/Папка/");
    EXPECT_EQ(peer, "example.org");
}

TEST_F(DisplayBridgeTest, AConnectionThreadReadsTheFolderWhileTheUserEditsIt) {
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const std::string folder = bridge_->GetReceiveFolder();
            // A reader may see the first folder or one of the edited ones. Any other text, such as
            // an empty or half-written one, counts as torn.
            if (folder != "/tmp/in/" && folder.rfind("/tmp/edit-", 0) != 0) ++torn;
        }
    });
    for (int i = 0; i < 300; ++i) {
        folder_->setText(QStringLiteral("/tmp/edit-%1/").arg(i));
    }
    stop = true;
    // The reader must have ended before its count is read and before the bridge goes away.
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(bridge_->GetReceiveFolder(), "/tmp/edit-299/");
}

TEST_F(DisplayBridgeTest, AfterTheControlsAreGoneEveryCallIsHarmless) {
    // A second owner of the bridge, as a connection thread that outlives the window would be.
    std::shared_ptr<DisplayBridge> kept = bridge_;
    OnOtherThread([&] { kept->SetStatusText("queued, never applied"); });
    kept->SetClosing();
    kept->Detach();
    // The bridge has let go of the controls: an edit no longer reaches the copies it answers
    // with.
    folder_->setText(QStringLiteral("/after/detach/"));
    EXPECT_EQ(kept->GetReceiveFolder(), "/tmp/in/");
    owner_.reset();  // the controls and the wake-up receiver go
    OnOtherThread([&] {
        kept->SetStatusText("late");
        kept->SetSizeText("late");
        EXPECT_EQ(kept->GetReceiveFolder(), "/tmp/in/");
    });
    kept->SetTargetPathText("late, on the UI thread");
    // Delivers whatever is still posted now that the controls no longer exist.
    QCoreApplication::sendPostedEvents();
}

}  // namespace
