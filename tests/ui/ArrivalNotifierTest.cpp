// The desktop notification of arrivals, seen by a notification service of the test's own on
// a private bus: the test's own dbus-daemon, never the machine's buses.
#include "ArrivalNotifier.h"

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QTest>
#include <QUrl>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "GuiTestSupport.h"
#include "MainWindowFixture.h"
#include "StatusTexts.h"
#include "WindowControls.h"

namespace {

// The name the fake service claims and, with kPath, the address its signals carry. StartService
// and ServiceSignals share both constants, so what is registered and what is emitted stay in step.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

struct Notice {
    QString app, icon, summary, body;
    QStringList actions;
    QVariantMap hints;
    // Notify returns this number to the window, and ActionInvoked carries it back to say which
    // notification was clicked.
    uint id = 0;
};

// A bus of the test's own: a dbus-daemon on a socket in a fresh folder.
class PrivateBus {
  public:
    PrivateBus() {
        const std::string config = folder_ / "bus.conf";
        WriteFileBytes(config,
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                       "Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/"
                       "busconfig.dtd\">\n<busconfig>\n  <type>session</type>\n"
                       "  <listen>unix:path=" +
                           (folder_ / "bus") +
                           "</listen>\n  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
        // With --nofork the daemon stays the direct child that daemon_ holds, and
        // --print-address=1 writes the bus address to its stdout. That line is the sign that the
        // bus is up.
        daemon_.Start({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"});
        const std::size_t end = daemon_.WaitForStdout("\n");
        // Here end is taken as the offset just past the newline, so end - 1 characters leave the
        // newline out. If no line came, address_ stays empty, which SetUp turns into a failure.
        if (end != std::string::npos) address_ = daemon_.Out().substr(0, end - 1);
    }
    const std::string& Address() const { return address_; }

  private:
    // Members are destroyed in reverse order, so daemon_ goes before the folder that holds its
    // socket and configuration.
    TempDir folder_;
    ChildProcess daemon_;
    std::string address_;
};

}  // namespace

// The notification service, as the desktop's answers it.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    std::vector<Notice> notices;

  public slots:
    // Qt derives the D-Bus signature from these parameter types, and callers find the slot by its
    // name. The unnamed parameters must therefore stay, or a standard Notify call would no longer
    // match.
    uint Notify(const QString& app, uint /*replaces*/, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int /*timeout*/) {
        // The increment comes first, so ids run 1, 2, 3 and the value stored equals the value
        // returned. Zero is never handed out, as the notification specification demands.
        notices.push_back({app, icon, summary, body, actions, hints, ++lastId_});
        return lastId_;
    }

  private:
    uint lastId_ = 0;
};

// Takes the file URLs that the desktop would open.
class OpenedUrls : public QObject {
    Q_OBJECT

  public:
    std::vector<QUrl> urls;
  public slots:
    // QDesktopServices calls this by the name "Open" given in SetUp, so it has to remain a slot
    // with that name and a single QUrl parameter.
    void Open(const QUrl& url) { urls.push_back(url); }
};

namespace {

class ArrivalNotifierTest : public MainWindowFixture {
  protected:
    void SetUp() override {
        if (FindProgram("dbus-daemon").empty()) {
            GTEST_SKIP() << "SKIPPED: needs dbus-daemon (package dbus) for a private bus";
        }
        bus_ = std::make_unique<PrivateBus>();
        ASSERT_FALSE(bus_->Address().empty()) << "dbus-daemon did not start";
        // Qt keeps bus connections by name for the whole process, and connecting under a name in
        // use gives back the existing connection. The counter gives each test names of its own:
        // the first gets lanfile-test-window-1, the second -2.
        static int run = 0;
        ++run;
        windowName_ = QStringLiteral("lanfile-test-window-%1").arg(run);
        serviceName_ = QStringLiteral("lanfile-test-service-%1").arg(run);
        const QString address = QString::fromStdString(bus_->Address());
        const QDBusConnection windowBus = QDBusConnection::connectToBus(address, windowName_);
        ASSERT_TRUE(windowBus.isConnected());
        Window().Arrivals().UseBus(windowBus);
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened_, "Open");
    }
    // GoogleTest calls this after a skipped or failed SetUp too, and some tests may never have
    // started the service, so nothing here may assume that a connection exists. The disconnects
    // also come before fake_ and bus_ are destroyed.
    void TearDown() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDBusConnection::disconnectFromBus(windowName_);
        QDBusConnection::disconnectFromBus(serviceName_);
    }

    // Gives the service a connection separate from the window's, so calls really cross the bus.
    // The object is registered before the name is claimed: whoever sees the name can already reach
    // Notify.
    void StartService() {
        QDBusConnection service =
            QDBusConnection::connectToBus(QString::fromStdString(bus_->Address()), serviceName_);
        ASSERT_TRUE(service.registerObject(kPath, &fake_, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(kService));
    }
    void ServiceSignals(const QString& name, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createSignal(kPath, kService, name);
        message.setArguments(arguments);
        // Looks up the connection that StartService opened under this name, so StartService must
        // have run first. The signal then comes from the owner of the service name.
        QDBusConnection(serviceName_).send(message);
    }

    // A transfer from a raw peer, to its end and through the window's event processing.
    void Receive(const std::string& bytes, const char* status = kStatusReceived) {
        // The last receive's end text could stand for this one's before it is even accepted;
        // that receive is over and its texts are shown, so the line is free to clear.
        Window().Bridge()->SetStatusText({});
        const int peer = RawConnect(ServerPort());
        ASSERT_TRUE(RawWrite(peer, bytes));
        ::close(peer);
        // Both conditions are needed: the status text may show while the connection's thread still
        // runs, and the live count may be zero before the peer is accepted.
        ASSERT_TRUE(ProcessEventsUntil([&] {
            return StatusLine(Window()).text() == QString::fromUtf8(status) &&
                   Window().Server().LiveConnectionCount() == 0;
        }));
        // The connection's thread has told everything it had to tell: take it all.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Passes at count or more, so the tests check the exact number separately.
    bool NoticesCome(std::size_t count) {
        return ProcessEventsUntil([&] { return fake_.notices.size() >= count; });
    }

    std::unique_ptr<PrivateBus> bus_;
    QString windowName_, serviceName_;
    FakeNotifications fake_;
    OpenedUrls opened_;
};

TEST_F(ArrivalNotifierTest, AStoredFileIsToldAsTextAndItsActionOpensTheFolder) {
    StartService();
    Receive(TransferBytes("C:\\in\\<i>a&b<i>.txt", "abc"));
    ASSERT_TRUE(NoticesCome(1));
    ASSERT_EQ(fake_.notices.size(), 1u);
    // A reference into the vector, valid only while no further notice is pushed; this test
    // receives nothing more.
    const Notice& notice = fake_.notices.front();
    EXPECT_EQ(notice.app, QStringLiteral("lanfile"));
    EXPECT_EQ(notice.summary, QStringLiteral("Прием окончен."));
    // The folder part of the sent path is dropped and the name is escaped, so the markup shows as
    // plain characters, while the stored file keeps the raw name.
    EXPECT_EQ(notice.body.toStdString(),
              "&lt;i&gt;a&amp;b&lt;i&gt;.txt\nРазмер файла, байт: 3\nОтправитель: 127.0.0.1");
    EXPECT_TRUE(notice.actions.contains(QStringLiteral("default")));
    EXPECT_EQ(notice.hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("lanfile"));
    EXPECT_EQ(ReadFileBytes(folder_ / "<i>a&b<i>.txt"), "abc");

    // An action of another notification opens nothing; ours opens the folder, once.
    ServiceSignals(QStringLiteral("ActionInvoked"), {notice.id + 100, QStringLiteral("default")});
    ServiceSignals(QStringLiteral("ActionInvoked"), {notice.id, QStringLiteral("default")});
    ASSERT_TRUE(ProcessEventsUntil([&] { return !opened_.urls.empty(); }));
    // The first notice has id 1, so the signals carry 101 and then 1. One connection delivers them
    // in order, so once the second has opened the folder, the first has been dealt with, and a
    // single URL proves it opened nothing.
    EXPECT_EQ(opened_.urls,
              std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(folder_.Path()))});
}

TEST_F(ArrivalNotifierTest, AFailedReceiveIsToldWithItsFailureText) {
    StartService();
    // Announces 10 bytes but sends 3 before closing. The notice gives the announced size, and the
    // failure text as its last line.
    Receive("C:\\short.bin\r\n" + SizeField(10) + "abc", kStatusReceiveBroken);
    ASSERT_TRUE(NoticesCome(1));
    EXPECT_EQ(fake_.notices.front().summary, QStringLiteral("Прием прерван."));
    EXPECT_EQ(fake_.notices.front().body,
              QStringLiteral("short.bin\nРазмер файла, байт: 10\nОтправитель: 127.0.0.1\n"
                             "Connection Closed Gracefully."));
}

TEST_F(ArrivalNotifierTest, NothingIsToldOfAConnectionThatNeverSentAName) {
    StartService();
    // Closed at once, before a line end, or after a line that names no file.
    for (const std::string& bytes :
         {std::string(), std::string("no line end"), std::string("C:\\folder\\\r\n")}) {
        SCOPED_TRACE(bytes);
        Receive(bytes, kStatusReceiveBroken);
    }
    // What comes next is told, and alone.
    Receive(TransferBytes("next.txt", "n"));
    ASSERT_TRUE(NoticesCome(1));
    EXPECT_EQ(fake_.notices.size(), 1u);
    // "next.txt" and its line break make 9 characters, so the comparison covers the whole first
    // line.
    EXPECT_EQ(fake_.notices.front().body.toStdString().substr(0, 9), "next.txt\n");
}

TEST_F(ArrivalNotifierTest, NothingIsToldWhileTheWindowIsInFront) {
    StartService();
    Window().show();
    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    Receive(TransferBytes("front.txt", "f"));
    Window().hide();
    // Hiding takes effect through events; without this wait the second transfer could still find
    // the window active and go untold.
    ASSERT_TRUE(ProcessEventsUntil([] { return QApplication::activeWindow() == nullptr; }));
    Receive(TransferBytes("back.txt", "b"));
    ASSERT_TRUE(NoticesCome(1));
    EXPECT_EQ(fake_.notices.size(), 1u);
    EXPECT_TRUE(fake_.notices.front().body.startsWith(QStringLiteral("back.txt\n")));
}

TEST_F(ArrivalNotifierTest, WithoutANotificationServiceNothingHappens) {
    Receive(TransferBytes("unseen.txt", "u"));
    EXPECT_EQ(ReadFileBytes(folder_ / "unseen.txt"), "u");
    // A service that comes later hears of what comes later.
    StartService();
    Receive(TransferBytes("seen.txt", "s"));
    ASSERT_TRUE(NoticesCome(1));
    // Exactly one notice shows that the earlier arrival was not kept back for the service.
    EXPECT_EQ(fake_.notices.size(), 1u);
    EXPECT_TRUE(fake_.notices.front().body.startsWith(QStringLiteral("seen.txt\n")));
}

TEST_F(ArrivalNotifierTest, AFloodOfArrivalsIsToldOnlyByItsNewest) {
    StartService();
    // Connection threads without end while the UI thread is busy elsewhere.
    std::vector<std::thread> threads;
    std::atomic<int> sent{0};
    for (int t = 0; t < 4; ++t) {
        // Each thread copies t, since the loop goes on changing it; the rest is captured by
        // reference and outlives the threads because they are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) {
                Arrival arrival;
                arrival.stored = true;
                arrival.fileName = "flood-" + std::to_string(t) + "-" + std::to_string(i);
                arrival.folder = "/tmp";
                arrival.bytes = 1;
                arrival.peerAddress = "10.0.0.1";
                Window().Arrivals().OnArrival(arrival);
                ++sent;
            }
        });
    }
    // The UI thread blocks here and processes no events, so all 4 * 250 = 1000 arrivals pile up
    // before one can be told.
    for (std::thread& thread : threads) thread.join();
    ASSERT_TRUE(NoticesCome(ArrivalNotifier::kMostWaiting));
    Arrival last;
    last.stored = true;
    last.fileName = "last";
    last.folder = "/tmp";
    last.peerAddress = "10.0.0.2";
    Window().Arrivals().OnArrival(last);
    // Notices come in order, so once "last" is at the back the flood's have all arrived and the
    // total is final: kMostWaiting from the flood plus this one.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return !fake_.notices.empty() &&
               fake_.notices.back().body.startsWith(QStringLiteral("last\n"));
    }));
    EXPECT_EQ(fake_.notices.size(), ArrivalNotifier::kMostWaiting + 1);
}

}  // namespace

#include "ArrivalNotifierTest.moc"
