// The progress bar below the status line and the desktop entry's progress: shown only while
// a transfer runs, in either direction, with several receives added up.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "MainWindowFixture.h"
#include "StatusTexts.h"
#include "WindowControls.h"

namespace {

class TransferProgressTest : public MainWindowFixture {
  protected:
    QProgressBar& Bar() { return Window().Progress().Bar(); }
    // Every child's place, to compare the window at rest with its layout.
    std::vector<std::pair<QString, QRect>> VisibleControls() {
        // Only direct children that are visible count, so the bar is in the list just while it is
        // shown. Comparing two such lists therefore catches both a bar left behind and a control
        // that moved.
        std::vector<std::pair<QString, QRect>> controls;
        for (QWidget* child : Window().findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisible())
                controls.emplace_back(child->metaObject()->className(), child->geometry());
        }
        return controls;
    }
};

TEST_F(TransferProgressTest, AtRestTheWindowLooksAsLaidOutAndTheBarSitsBelowTheStatusLine) {
    Window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
    EXPECT_TRUE(Bar().isHidden());
    const QRect bar = Bar().geometry();
    EXPECT_GE(bar.top(), StatusLine(Window()).geometry().bottom() + 1);
    EXPECT_TRUE(Window().rect().contains(bar)) << "inside the laid-out client area";
    EXPECT_EQ(Window().size(), QSize(430, 173));
    const auto before = VisibleControls();

    const std::string path = folder_ / "one.bin";
    WriteFileBytes(path, PatternBytes(6u << 20));
    CapturingPeer peer;
    Window().Client().Port = peer.Port();
    Window().SendFiles({path});
    ASSERT_FALSE(peer.Bytes().empty());
    EXPECT_TRUE(Bar().isHidden());
    EXPECT_EQ(VisibleControls(), before);
}

TEST_F(TransferProgressTest, ASendShowsItsBodyGoingAtEachYield) {
    const std::string path = folder_ / "twelve.bin";
    WriteFileBytes(path, PatternBytes(12u << 20));
    CapturingPeer peer;
    MainWindow& mainWindow = Window();
    mainWindow.Client().Port = peer.Port();
    std::vector<int> shown;  // the bar's value at each yield, -1 while hidden
    auto process = mainWindow.AntiFreezer().ProcessEvents;
    mainWindow.AntiFreezer().ProcessEvents = [&] {
        shown.push_back(
            mainWindow.Progress().Bar().isHidden() ? -1 : mainWindow.Progress().Bar().value());
        process();
    };
    mainWindow.SendFiles({path});
    mainWindow.AntiFreezer().ProcessEvents = process;
    ASSERT_FALSE(peer.Bytes().empty());

    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown.front(), -1) << "hidden until the body's size is known";
    // Each piece's report follows its yield: a yield shows the pieces before it.
    EXPECT_EQ(shown[1], 0);
    for (std::size_t i = 2; i < shown.size(); ++i) {
        EXPECT_GT(shown[i], shown[i - 1]);
        EXPECT_LT(shown[i], TransferProgress::kRange);
    }
    EXPECT_TRUE(mainWindow.Progress().Bar().isHidden());
}

TEST_F(TransferProgressTest,
       ReceivesRunningAtOnceShowTheirBytesAgainstTheirAnnouncedSizesTogether) {
    const int port = ServerPort();
    auto head = [](const char* name, std::int32_t size) {
        return std::string(name) + "\r\n" + SizeField(size);
    };
    auto barShows = [&](int value) {
        return ProcessEventsUntil([&] { return !Bar().isHidden() && Bar().value() == value; });
    };
    const int first = RawConnect(port);
    ASSERT_TRUE(RawWrite(first, head("first.bin", 1000) + std::string(500, 'a')));
    EXPECT_TRUE(barShows(500)) << Bar().value();
    const int second = RawConnect(port);
    ASSERT_TRUE(RawWrite(second, head("second.bin", 3000) + std::string(2500, 'b')));
    EXPECT_TRUE(barShows(750)) << "3000 of 4000: " << Bar().value();

    ASSERT_TRUE(RawWrite(first, std::string(500, 'a')));
    RawShutdownWrite(first);
    EXPECT_TRUE(barShows(833)) << "the one left, 2500 of 3000: " << Bar().value();
    ::close(first);
    RawReset(second);  // a receive that breaks off leaves the bar too
    EXPECT_TRUE(ProcessEventsUntil([&] { return Bar().isHidden(); }));
    ASSERT_TRUE(ProcessEventsUntil([&] { return FileExists(folder_ / "first.bin"); }));

    // A connection that never brings a size field shows nothing.
    const int silent = RawConnect(port);
    ASSERT_TRUE(RawWrite(silent, "named.bin\r\n"));
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return StatusLine(Window()).text() == QString::fromUtf8(kStatusFileCreated); }));
    EXPECT_TRUE(Bar().isHidden());
    ::close(silent);
}

// A private session bus for the test, and a connection that listens on it.
class PrivateBus {
  public:
    // Each early return leaves the address empty, which is how Runs() tells that there is no bus
    // and the test can skip itself.
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) return;
        // With --nofork the daemon stays this process's child, so terminate() in the destructor
        // reaches it. With --print-address it writes its address as a line to standard output,
        // which is read below.
        process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address")});
        if (!process_.waitForReadyRead(10000)) return;
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    // The names must match those the test connects under. Both connections are dropped before the
    // daemon they lead to is stopped.
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus(QStringLiteral("lanfile-test-sender"));
        QDBusConnection::disconnectFromBus(QStringLiteral("lanfile-test-listener"));
        process_.terminate();
        process_.waitForFinished(5000);
    }
    bool Runs() const { return !address_.isEmpty(); }
    // The name is Qt's key for the connection, so two names give two separate connections to the
    // same bus.
    QDBusConnection Connect(const QString& name) {
        return QDBusConnection::connectToBus(address_, name);
    }

  private:
    QProcess process_;
    QString address_;
};

// Keeps the launcher entry's signals it sees.
class LauncherSignals : public QObject {
    Q_OBJECT

  public:
    std::vector<QVariantMap> seen;
    bool marker = false;  // a signal sent after the entry's, on the same connection

  public slots:
    // The marker travels as the same signal with another URI, so this one slot tells the entry's
    // updates and the marker apart.
    void Update(const QString& uri, const QVariantMap& properties) {
        if (uri == LauncherEntry::ApplicationUri()) seen.push_back(properties);
        if (uri == QStringLiteral("marker")) marker = true;
    }
};

TEST(LauncherEntryTest, TheDesktopEntryShowsTheProgressAndLosesItAtTheEnd) {
    PrivateBus bus;
    if (!bus.Runs()) GTEST_SKIP() << "SKIPPED: no dbus-daemon to run a private session bus";
    QDBusConnection listener = bus.Connect(QStringLiteral("lanfile-test-listener"));
    ASSERT_TRUE(listener.isConnected());
    LauncherSignals updates;
    ASSERT_TRUE(
        listener.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                         QStringLiteral("Update"), &updates, SLOT(Update(QString, QVariantMap))));
    QWidget window;
    QDBusConnection sender = bus.Connect(QStringLiteral("lanfile-test-sender"));
    {
        // The bar's parent is declared outside the block and outlives it, and everything this
        // object sends goes out before the marker does.
        TransferProgress progress(&window, LauncherEntry(sender));
        progress.SetSendProgress(0, 1000);
        // 1 of 1000 is 0.1 per cent, while the next call's 500 is 50 per cent and does go out.
        progress.SetSendProgress(1, 1000);  // under a whole per cent: nothing new goes out
        progress.SetSendProgress(500, 1000);
        progress.EndSendProgress();
    }
    // The bus keeps one connection's signals in order: once the marker is here, all are.
    QDBusMessage marker = QDBusMessage::createSignal(
        LauncherEntry::ObjectPath(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
        QStringLiteral("Update"));
    // The arguments must have the slot's types, a string and a map, or the listener would not
    // receive the signal; the map may be empty.
    marker << QStringLiteral("marker") << QVariantMap();
    // Sent on the entry's own connection, since the order holds only within one connection.
    ASSERT_TRUE(sender.send(marker));
    ASSERT_TRUE(ProcessEventsUntil([&] { return updates.marker; }));
    // Four calls give three signals: shown at 0, moved to 0.5, and hidden at the end.
    ASSERT_EQ(updates.seen.size(), 3u);
    EXPECT_EQ(updates.seen[0].value(QStringLiteral("progress-visible")).toBool(), true);
    EXPECT_DOUBLE_EQ(updates.seen[0].value(QStringLiteral("progress")).toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(updates.seen[1].value(QStringLiteral("progress")).toDouble(), 0.5);
    EXPECT_EQ(updates.seen[2].value(QStringLiteral("progress-visible")).toBool(), false);
}

TEST(LauncherEntryTest, WithoutASessionBusNothingHappens) {
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // Clearing the address alone is not enough, as a client may still find the session bus through
    // a socket in the runtime directory; that variable is pointed at a path that does not exist.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", "/nonexistent");
    {
        // Nothing is compared here: the test passes if creating the entry, showing a value and
        // hiding it all end without a crash or an exception.
        LauncherEntry entry;
        entry.Show(0.5);
        entry.Show(std::nullopt);
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    qputenv("XDG_RUNTIME_DIR", runtime);
}

}  // namespace

#include "TransferProgressTest.moc"
