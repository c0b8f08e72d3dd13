// Finding the other computers, end to end: two hosts (network namespaces joined by a veth
// pair), each with its own system bus and mDNS responder. Host A runs the window in this
// process; host B runs lanfile-cli. Announcements are only hints: the hostile ones below are
// shown as plain text or ignored, and never lead to a transfer.
#include <stdlib.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QTest>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "MdnsResponder.h"
#include "PeerBrowser.h"
#include "SharedHostsTest.h"
#include "SystemSupport.h"
#include "TestSupport.h"
#include "WindowControls.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSeenWithinMs = 15000;

std::string Missing() {
    std::string missing = MissingForResponder();
    if (!missing.empty()) return missing;
    for (const char* program : {"ss"}) {
        if (FindProgram(program).empty()) return std::string(program) + " is missing";
    }
    if (!fs::exists(LANFILE_CLI_PATH)) return "no lanfile-cli at " LANFILE_CLI_PATH;
    if (!BuiltWithResponderClient()) return "built without libavahi-client-dev";
    return {};
}

std::string HostileMissing() {
    for (const char* program : {"avahi-publish", "avahi-browse"}) {
        if (FindProgram(program).empty()) return std::string(program) + " is missing (avahi-utils)";
    }
    return {};
}

// An instance name of 63 bytes, every one a control character.
std::string ControlName() {
    std::string name;
    for (int i = 0; i < 63; ++i) name += static_cast<char>(1 + i % 31);
    return name;
}

QString Replacements(int count) { return QString(count, QChar(0xFFFD)); }

bool Empty(const std::string& folder) { return fs::is_empty(folder); }

// Both hosts with their responders, made once for the suite; host A's window last, so that it
// goes first.
struct Hosts {
    NetnsPair pair;
    TempDir daemonsA;
    TempDir daemonsB;
    TempDir sources;
    TempDir receivedA;
    std::unique_ptr<MdnsResponder> a;
    std::unique_ptr<MdnsResponder> b;
    std::unique_ptr<NetnsScope> onA;
    std::unique_ptr<MainWindow> mainWindow;
    std::string error;

    Hosts() {
        if (!pair.Error().empty()) {
            error = pair.Error();
            return;
        }
        a = std::make_unique<MdnsResponder>(pair.NameA(), "lanfile-a", daemonsA.Path());
        b = std::make_unique<MdnsResponder>(pair.NameB(), "lanfile-b", daemonsB.Path());
        if (!a->Error().empty() || !b->Error().empty()) {
            error = "host A: " + a->Error() + "\nhost B: " + b->Error();
            return;
        }
        WriteFileBytes(sources / "to-b.bin", PatternBytes(70000, 1));
        WriteFileBytes(sources / "to-a.bin", PatternBytes(5000, 2));
        // Host A's window reaches host A's bus; set before it starts its threads.
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", a->BusAddress().c_str(), 1);
        onA = std::make_unique<NetnsScope>(pair.NameA());
        if (!onA->Entered()) {
            error = "cannot enter host A";
            return;
        }
        mainWindow = std::make_unique<MainWindow>();
        ReceiveFolderEdit(*mainWindow).setText(QString::fromStdString(receivedA.Path() + "/"));
        mainWindow->show();
    }
};

class PeerDiscoveryTest : public SharedHostsTest<Hosts, Missing> {
  protected:
    MainWindow& Window() { return *hosts_->mainWindow; }
    const MdnsResponder& A() { return *hosts_->a; }
    const MdnsResponder& B() { return *hosts_->b; }
    std::string Source(const char* name) { return hosts_->sources / name; }

    // What the peer address field's list offers now.
    QStringList Offered() {
        QAbstractItemModel* model = Window().Peers().Completer()->model();
        QStringList rows;
        for (int row = 0; row < model->rowCount(); ++row) {
            rows << model->index(row, 0).data().toString();
        }
        return rows;
    }
    bool WaitOffered(const QString& row, bool present) {
        return ProcessEventsUntil([&] { return Offered().contains(row) == present; },
                                  kSeenWithinMs);
    }
    static bool AnyOffered(const QStringList& rows, const QString& part) {
        for (const QString& row : rows) {
            if (row.contains(part)) return true;
        }
        return false;
    }

    // lanfile-cli on a host; the exit status, its output in *output.
    static int Cli(const MdnsResponder& host, std::vector<std::string> args,
                   std::string* output = nullptr) {
        args.insert(args.begin(), LANFILE_CLI_PATH);
        return RunCommand(host.In(args), 30000, output);
    }
};

TEST_F(PeerDiscoveryTest, TheWindowAndAReceiverFindEachOtherAndSendsToChosenPeersArrive) {
    TempDir receivedB;
    TempDir logs;
    ChildProcess receiver;
    ASSERT_TRUE(receiver.Start(B().In({LANFILE_CLI_PATH, "receive", receivedB.Path()}),
                               OutputTo(logs / "receive.out", logs / "receive.err")));

    // Host A's window offers host B, and not itself.
    ASSERT_TRUE(WaitOffered("10.77.0.2  lanfile-b", true)) << Offered().join("|").toStdString();
    EXPECT_FALSE(AnyOffered(Offered(), "lanfile-a")) << "our own announcement is offered";

    // Host B lists host A's window.
    std::string listed;
    EXPECT_EQ(Cli(B(), {"peers", "--wait", "3", "--json"}, &listed), 0) << listed;
    EXPECT_NE(listed.find(R"({"name":"lanfile-a","address":"10.77.0.1","port":5002})"),
              std::string::npos)
        << listed;

    // Choosing host B in the list puts its address into the field; the click sends there.
    PeerAddressEdit(Window()).setText(QStringLiteral("127.0.0.1"));
    QTest::mouseClick(&PeerAddressEdit(Window()), Qt::LeftButton);
    QAbstractItemView* popup = Window().Peers().Completer()->popup();
    ASSERT_TRUE(ProcessEventsUntil([&] { return popup->isVisible(); }));
    QModelIndex chosen;
    for (int row = 0; row < popup->model()->rowCount(); ++row) {
        const QModelIndex index = popup->model()->index(row, 0);
        if (index.data().toString() == "10.77.0.2  lanfile-b") chosen = index;
    }
    ASSERT_TRUE(chosen.isValid());
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(chosen).center());
    EXPECT_EQ(PeerAddressEdit(Window()).text(), QStringLiteral("10.77.0.2"));
    {
        ModalScript script({TypeFileName(Source("to-b.bin"))});
        QTest::mouseClick(&TransferButton(Window()), Qt::LeftButton);
    }
    EXPECT_EQ(StatusLine(Window()).text().toStdString(), "Клиент отсоединен.");
    const std::string arrivedB = receivedB / "to-b.bin";
    EXPECT_TRUE(ProcessEventsUntil([&] { return fs::exists(arrivedB); }, 20000));
    EXPECT_TRUE(ReadFileBytes(arrivedB) == PatternBytes(70000, 1));

    // Host B sends to host A by its name.
    std::string sent;
    EXPECT_EQ(Cli(B(), {"send", "lanfile-a", Source("to-a.bin")}, &sent), 0) << sent;
    // It says where the name led before it connects.
    EXPECT_EQ(sent.find("sending to 10.77.0.1 (lanfile-a)\n"), 0u) << sent;
    EXPECT_TRUE(
        ProcessEventsUntil([&] { return StatusLine(Window()).text() == "Прием окончен."; }, 20000));
    EXPECT_TRUE(ReadFileBytes(hosts_->receivedA / "to-a.bin") == PatternBytes(5000, 2));

    // A peer that stops leaves the list.
    receiver.Stop();
    EXPECT_TRUE(WaitOffered("10.77.0.2  lanfile-b", false)) << Offered().join("|").toStdString();
}

TEST_F(PeerDiscoveryTest, HostileAnnouncementsAreShownPlainOrIgnoredAndNeverFollowed) {
    const std::string hostile = HostileMissing();
    if (!hostile.empty()) GTEST_SKIP() << "SKIPPED: " << hostile;

    // An address outside the subnet that still leads to host B's receiver: were the
    // announcement followed, the file would arrive.
    const char* kOutside = "10.99.0.9";
    ASSERT_EQ(RunCommand({"ip", "-n", hosts_->pair.NameB(), "addr", "add",
                          std::string(kOutside) + "/32", "dev", "lo"}),
              0);
    ASSERT_EQ(RunCommand({"ip", "-n", hosts_->pair.NameA(), "route", "add",
                          std::string(kOutside) + "/32", "via", NetnsPair::kAddressB}),
              0);
    TempDir receivedB;
    TempDir logs;
    ChildProcess receiver;
    ASSERT_TRUE(receiver.Start(B().In({LANFILE_CLI_PATH, "receive", receivedB.Path()}),
                               OutputTo(logs / "receive.out", logs / "receive.err")));
    ASSERT_TRUE(WaitListening(hosts_->pair.NameB(), 5002));

    ChildProcess controlName;
    ChildProcess outsideAddress;
    ChildProcess outsideService;
    const ChildOptions quiet = OutputTo("/dev/null", "/dev/null");
    ASSERT_TRUE(controlName.Start(
        B().In({"avahi-publish", "-s", ControlName(), "_lanfile._tcp", "5002"}), quiet));
    ASSERT_TRUE(outsideAddress.Start(
        B().In({"avahi-publish", "-a", "-R", "elsewhere.local", kOutside}), quiet));
    ASSERT_TRUE(outsideService.Start(B().In({"avahi-publish", "-s", "-H", "elsewhere.local",
                                             "elsewhere", "_lanfile._tcp", "5002"}),
                                     quiet));

    // Host A's responder sees both announcements, the outside address included.
    std::string browsed;
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
            RunCommand(A().In({"avahi-browse", "-rtp", "_lanfile._tcp"}), 20000, &browsed);
            return browsed.find(std::string(";elsewhere.local;") + kOutside) != std::string::npos;
        },
        kSeenWithinMs))
        << browsed;

    // The window: the control characters shown as plain replacement characters, the name
    // bounded; the outside service not offered.
    const QString plainRow = "10.77.0.2  " + Replacements(63);
    ASSERT_TRUE(WaitOffered(plainRow, true)) << Offered().join("|").toStdString();

    // The command line: the same.
    std::string listed;
    EXPECT_EQ(Cli(A(), {"peers", "--wait", "3", "--json"}, &listed), 0) << listed;
    EXPECT_NE(listed.find("{\"name\":\"" + Replacements(63).toStdString() +
                          "\",\"address\":\"10.77.0.2\",\"port\":5002}"),
              std::string::npos)
        << listed;
    EXPECT_EQ(listed.find("elsewhere"), std::string::npos) << listed;
    EXPECT_EQ(listed.find(kOutside), std::string::npos) << listed;
    for (const char c : listed) {
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << "control byte listed";
    }
    EXPECT_FALSE(AnyOffered(Offered(), "elsewhere")) << Offered().join("|").toStdString();
    EXPECT_FALSE(AnyOffered(Offered(), kOutside)) << Offered().join("|").toStdString();

    // A send by the outside service's name does not go there.
    std::string sent;
    EXPECT_NE(Cli(A(), {"send", "elsewhere", Source("to-b.bin")}, &sent), 0) << sent;
    EXPECT_TRUE(Empty(receivedB.Path())) << "the announcement was followed";

    // The control: the address itself, typed, is reached.
    EXPECT_EQ(Cli(A(), {"send", kOutside, Source("to-b.bin")}, &sent), 0) << sent;
    EXPECT_TRUE(ProcessEventsUntil([&] { return fs::exists(receivedB / "to-b.bin"); }, 20000));
}

}  // namespace

namespace {

// When another peer already announces our name, ours takes the responder's next choice and
// the program says so; no host lists any announcement of its own, under either name and on
// no address of its own (loopback included).
TEST_F(PeerDiscoveryTest, ARenamedAnnouncementIsToldAndNoHostListsItsOwn) {
    const std::string hostile = HostileMissing();
    if (!hostile.empty()) GTEST_SKIP() << "SKIPPED: " << hostile;
    // Host A announces host B's name before B's receiver starts.
    ChildProcess impostor;
    ASSERT_TRUE(
        impostor.Start(A().In({"avahi-publish", "-s", "lanfile-b", "_lanfile._tcp", "5002"}),
                       OutputTo("/dev/null", "/dev/null")));
    std::string browsed;
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
            RunCommand(B().In({"avahi-browse", "-rtp", "_lanfile._tcp"}), 20000, &browsed);
            return browsed.find(";lanfile-b;_lanfile._tcp;") != std::string::npos;
        },
        kSeenWithinMs))
        << browsed;

    TempDir receivedB;
    ChildProcess receiver;
    ASSERT_TRUE(receiver.Start(B().In({LANFILE_CLI_PATH, "receive", receivedB.Path()})));
    ASSERT_NE(receiver.WaitForStderr("lanfile-cli: another peer announces itself as lanfile-b; "
                                     "this one is announced as lanfile-b #2\n",
                                     0, kSeenWithinMs),
              std::string::npos)
        << receiver.Err();

    // Host A's window offers B under its new name, and not A's own announcement of B's name.
    ASSERT_TRUE(WaitOffered("10.77.0.2  lanfile-b #2", true)) << Offered().join("|").toStdString();
    EXPECT_FALSE(AnyOffered(Offered(), "10.77.0.1")) << Offered().join("|").toStdString();

    // Each host's peers: the other's announcements only.
    std::string listedA;
    std::string listedB;
    EXPECT_EQ(Cli(A(), {"peers", "--wait", "3"}, &listedA), 0) << listedA;
    EXPECT_EQ(Cli(B(), {"peers", "--wait", "3"}, &listedB), 0) << listedB;
    EXPECT_EQ(listedA, "lanfile-b #2\t10.77.0.2\t5002\n");
    EXPECT_EQ(listedB, "lanfile-a\t10.77.0.1\t5002\nlanfile-b\t10.77.0.1\t5002\n");
}

}  // namespace
