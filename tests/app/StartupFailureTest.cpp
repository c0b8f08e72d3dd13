// The start-up failure dialog when the transfer port is taken: who holds it, found in the
// process file system, and how to stop it when it is this user's own receiver.
#include "StartupFailure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QMessageBox>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "Exception.h"
#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "PortHolder.h"
#include "TestSupport.h"

namespace {

// The expected notes below spell this port out as text, so they have to change with it.
constexpr int kPort = 5002;
const std::string kPortInUse = "Could not bind socket. Address and port are already in use.";

// A process file system of our own making: socket tables and processes with descriptors.
class FakeProc {
  public:
    FakeProc() { ::mkdir((root_ / "net").c_str(), 0755); }
    const std::string& Root() const { return root_.Path(); }

    // One line of a net/tcp table: local port, state, owner and inode.
    void AddSocket(const char* table, int port, const char* state, uid_t uid, int inode) {
        char line[256];
        // The port is written as four hexadecimal digits, as the kernel does: 5002 becomes 138A.
        std::snprintf(line, sizeof line,
                      "   0: 00000000:%04X 00000000:0000 %s 00000000:00000000 00:00000000 "
                      "00000000 %5u        0 %d 1 0000000000000000 100 0 0 10 0\n",
                      port, state, uid, inode);
        // The table's text is kept between calls because the whole file is written anew each time;
        // the heading line goes in once, before the first socket.
        std::string& text = tables_[table];
        if (text.empty()) text = "  sl  local_address rem_address   st tx_queue rx_queue ...\n";
        text += line;
        WriteFileBytes(root_ / ("net/" + std::string(table)), text);
    }
    // A process holding the socket with that inode as descriptor 3.
    void AddProcess(int pid, const std::vector<std::string>& argv, const std::string& cgroup,
                    int inode, uid_t uid = ::getuid()) {
        const std::string dir = root_ / std::to_string(pid);
        ::mkdir(dir.c_str(), 0755);
        ::mkdir((dir + "/fd").c_str(), 0755);
        // A descriptor that is no socket, so the search has to look past it to find descriptor 3.
        EXPECT_EQ(::symlink("/dev/null", (dir + "/fd/0").c_str()), 0);
        // The link's target names no real file, just as in the kernel's own tree: it can be read
        // as a link but not followed. The inode in it is what ties the process to its line in the
        // socket table.
        EXPECT_EQ(
            ::symlink(("socket:[" + std::to_string(inode) + "]").c_str(), (dir + "/fd/3").c_str()),
            0);
        std::string cmdline;
        // Every argument ends with a zero byte, the last one included, as in the kernel's cmdline
        // files.
        for (const std::string& arg : argv) cmdline += arg + '\0';
        WriteFileBytes(dir + "/cmdline", cmdline);
        WriteFileBytes(dir + "/cgroup", cgroup);
        if (uid != ::getuid()) {
            // Giving a folder to another user takes root, so a case that passes a foreign uid
            // can't be set up without it.
            EXPECT_EQ(::chown(dir.c_str(), uid, uid), 0);
        }
    }

  private:
    TempDir root_;
    std::map<std::string, std::string> tables_;
};

// The two groups differ in their last part, a service or a terminal session. With the same command
// line, that decides which of the two notes is expected.
const std::string kUnitGroup =
    "0::/user.slice/user-1000.slice/user@1000.service/app.slice/lanfile-receive.service\n";
const std::string kTerminalGroup = "0::/user.slice/user-1000.slice/session-2.scope\n";
const std::vector<std::string> kReceiver = {"/usr/bin/lanfile-cli", "receive", "/home/u/Загрузки"};

const std::string kUnitNote =
    "Порт 5002 занят приемником без окна: службой пользователя lanfile-receive (процесс 4321). "
    "Остановите ее командой\nsystemctl --user stop lanfile-receive\nи запустите lanfile снова.";
const std::string kReceiverNote =
    "Порт 5002 занят приемником lanfile-cli receive (процесс 4321). Остановите его (Ctrl+C в его "
    "терминале или kill 4321) и запустите lanfile снова.";

// The first two cases produce a note. Each later one breaks a condition for it, such as the owner,
// the state, the port, the inode or the command, and expects an empty text.
TEST(StartupFailureNote, NamesOnlyThisUsersOwnReceiverListeningOnThePort) {
    const uid_t self = ::getuid();
    const uid_t other = self + 1;
    struct Case {
        const char* label;
        std::function<void(FakeProc&)> make;
        std::string note;
    };
    // clang-format off
    const Case cases[] = {
        {"the user unit", [&](FakeProc& proc) {
             // State 0A is a listening socket. The inode 777 appears both here and in the
             // process's descriptor link, which makes process 4321 the holder.
             proc.AddSocket("tcp", kPort, "0A", self, 777);
             proc.AddProcess(4321, kReceiver, kUnitGroup, 777); }, kUnitNote},
        {"a receiver in a terminal, on IPv6", [&](FakeProc& proc) {
             proc.AddSocket("tcp6", kPort, "0A", self, 778);
             proc.AddProcess(4321, kReceiver, kTerminalGroup, 778); }, kReceiverNote},
        {"a program of this user that is no receiver", [&](FakeProc& proc) {
             proc.AddSocket("tcp", kPort, "0A", self, 779);
             proc.AddProcess(4321, {"/usr/bin/nc", "-l", "5002"}, kTerminalGroup, 779); }, ""},
        {"lanfile-cli sending, not receiving", [&](FakeProc& proc) {
             proc.AddSocket("tcp", kPort, "0A", self, 780);
             // The word "receive" is present but is only an argument of "send", so finding it
             // anywhere on the command line must not be enough.
             proc.AddProcess(4321, {"lanfile-cli", "send", "h", "receive"}, kTerminalGroup,
                             780);
             // A second process holding the same socket, this time without the word at all.
             proc.AddProcess(4322, {"lanfile-cli", "send", "h"}, kTerminalGroup, 780); }, ""},
        {"another user's socket", [&](FakeProc& proc) {
             // Only the table's owner column is foreign here; the process folder still belongs to
             // this user.
             proc.AddSocket("tcp", kPort, "0A", other, 781);
             proc.AddProcess(4321, kReceiver, kUnitGroup, 781); }, ""},
        {"another user's process", [&](FakeProc& proc) {
             // The reverse of the case before: the socket line names this user, while the process
             // folder is handed to another.
             proc.AddSocket("tcp", kPort, "0A", self, 782);
             proc.AddProcess(4321, kReceiver, kUnitGroup, 782, other); }, ""},
        {"a connection, not a listener", [&](FakeProc& proc) {
             // State 01 is an established connection, which can have the same local port as a
             // listener.
             proc.AddSocket("tcp", kPort, "01", self, 783);
             proc.AddProcess(4321, kReceiver, kUnitGroup, 783); }, ""},
        {"another port", [&](FakeProc& proc) {
             // The table holds port 5003 while the note is asked for 5002.
             proc.AddSocket("tcp", kPort + 1, "0A", self, 784);
             proc.AddProcess(4321, kReceiver, kUnitGroup, 784); }, ""},
        {"nobody holds the socket", [&](FakeProc& proc) {
             // The socket has inode 785 but the process holds 786, so no process matches the
             // listener.
             proc.AddSocket("tcp", kPort, "0A", self, 785);
             proc.AddProcess(4321, kReceiver, kUnitGroup, 786); }, ""},
        {"no socket tables", [](FakeProc&) {}, ""},
    };
    // clang-format on
    const auto portInUse = std::make_exception_ptr(CouldNotBindSocket());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Without root the chown in AddProcess would fail the test, so this one case is passed
        // over and the rest still run.
        if (std::string(c.label) == "another user's process" && ::getuid() != 0) {
            std::printf("SKIPPED: %s needs root to hand a folder to another user\n", c.label);
            continue;
        }
        // A fresh tree for each case, so that no socket or process of an earlier one can be found.
        FakeProc proc;
        c.make(proc);
        EXPECT_EQ(StartupFailureNote(portInUse, kPort, proc.Root()), c.note);
    }
    // Other failures at start are not the port's.
    FakeProc proc;
    // The same tree as in the first case, which does give a note. The empty result below can
    // therefore come only from the different exception, and the last check confirms that the tree
    // still works.
    proc.AddSocket("tcp", kPort, "0A", self, 777);
    proc.AddProcess(4321, kReceiver, kUnitGroup, 777);
    EXPECT_EQ(StartupFailureNote(std::make_exception_ptr(InvalidSocket()), kPort, proc.Root()), "");
    EXPECT_EQ(StartupFailureNote(portInUse, kPort, proc.Root()), kUnitNote);
}

// lanfile-cli receive of this user on a port the system picks, as the user unit runs it.
class OwnReceiver {
  public:
    // Port 0 lets the system choose, so the test doesn't depend on a fixed port being free. The
    // real number is then read from the child's stderr.
    OwnReceiver() : process_({LANFILE_CLI_PATH, "receive", folder_.Path(), "--port", "0"}) {
        process_.WaitForStderr(" into ");
        const std::string& err = process_.Err();
        const std::string mark = "receiving on port ";
        const auto at = err.find(mark);
        // If the text never came, the port stays 0, and the test stops at its first assertion with
        // the child's output. The conversion ends at the first character after the digits.
        if (at != std::string::npos) port_ = std::atoi(err.c_str() + at + mark.size());
    }
    int Port() const { return port_; }
    pid_t Pid() const { return process_.Pid(); }
    std::string Output() const { return process_.Err(); }

  private:
    // Declared before the process: its path is needed for the child's arguments, and members are
    // destroyed in reverse order, so the folder goes after the process object.
    TempDir folder_;
    ChildProcess process_;
    int port_ = 0;
};

TEST(StartupFailure, TheDialogNamesTheUsersOwnReceiverHoldingThePort) {
    OwnReceiver receiver;
    ASSERT_GT(receiver.Port(), 0) << receiver.Output();
    // No root is passed here, so the search runs on the live process file system instead of a
    // made-up tree.
    const std::optional<PortHolder> holder = FindOwnPortHolder(receiver.Port());
    ASSERT_TRUE(holder.has_value()) << "the live receiver was not found in /proc";
    EXPECT_EQ(holder->pid, receiver.Pid());
    EXPECT_TRUE(IsCommandLineReceiver(*holder));

    // The window cannot start on that port; the dialog says who holds it.
    std::exception_ptr failure;
    // The constructor is expected to throw. If it doesn't, the pointer stays null and the
    // assertion after the block ends the test.
    try {
        MainWindow mainWindow(receiver.Port());
    } catch (...) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure) << "the window started on a port in use";
    SeenMessageBox seen;
    {
        // The script must be in place before the call that opens the dialog. It writes through the
        // pointer to the result, which is declared outside the block and so outlives it.
        ModalScript script({AnswerMessageBox(&seen)});
        ShowStartupFailure(failure, receiver.Port());
    }
    const std::string pid = std::to_string(receiver.Pid());
    // The failure's own text comes first, then an empty line, then the note with the live port and
    // process number.
    EXPECT_EQ(seen.text.toStdString(), kPortInUse + "\n\nПорт " + std::to_string(receiver.Port()) +
                                           " занят приемником lanfile-cli receive (процесс " + pid +
                                           "). Остановите его (Ctrl+C в его терминале или kill " +
                                           pid + ") и запустите lanfile снова.");
    EXPECT_TRUE(IsProgramMessageBox(seen, QMessageBox::Critical));
}

TEST(StartupFailure, AnyOtherHolderLeavesTheDialogAsItWas) {
    RawListener taken;  // this test program itself, no receiver
    SeenMessageBox seen;
    {
        ModalScript script({AnswerMessageBox(&seen)});
        // The listener belongs to this very process and user, so owner and state fit and only the
        // command line rules the note out.
        ShowStartupFailure(std::make_exception_ptr(CouldNotBindSocket()), taken.Port());
    }
    // An exact comparison: without a note, the empty line that would separate it must be absent
    // too.
    EXPECT_EQ(seen.text.toStdString(), kPortInUse);
}

}  // namespace
