/*
 * Feeds hand-made transfers to the window's receive and checks what reaches the folder, the
 * display and the failure text. The table tests go through ReceiveFrom, which fills a loopback
 * socket first and then receives on the test thread. The later ones start a ReceivingServer and
 * connect raw sockets to it, so that timing, stopping and simultaneous transfers come into play.
 * Folder snapshots serve as the main evidence, because they also show leftovers and damaged
 * neighbours. The switches set on ReceiveTarget outlive a single receive, so the tests that change
 * them put them back at their end.
 */
#include "WindowTransfers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Exception.h"
#include "OpenFiles.h"
#include "ReceiveTarget.h"
#include "ReceivingServer.h"
#include "RecordingDisplay.h"
#include "StatusTexts.h"
#include "TcpServer.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

// The statuses of one complete receive, in order. Tests compare the whole list, so a step that is
// skipped, repeated or moved fails them.
const std::vector<std::string> kAllSteps = {kStatusClientConnected, kStatusNameReceived,
                                            kStatusFileCreated,     kStatusSizeReceived,
                                            kStatusReceiving,       kStatusReceived};

// Close ends the stream in order after the last byte. Reset breaks the connection, and bytes not
// yet read may be lost with it. StayOpen sends no end at all until the receive has returned.
enum class PeerEnd { Close, Reset, StayOpen };

// What one receive left behind, gathered after it has ended so that a failure's closing status is
// included.
struct Outcome {
    std::string error;  // empty when the receive completed
    std::vector<std::string> statuses;
};

// Runs one receive on the test thread against a raw peer that has sent `bytes` and then
// ends as told.
Outcome ReceiveFrom(const std::string& bytes, PeerEnd end, RecordingDisplay& display) {
    // peer is closed by this function, at one of three places according to end; ours is handed to
    // the connection and not closed here.
    const auto [ours, peer] = LoopbackPair();
    ServerConnection connection(ours);
    // Nothing reads while this write runs, since the receive starts later on the same thread. The
    // bytes must therefore fit in the socket buffers; the largest input of the tables is a little
    // over 100000 bytes.
    EXPECT_TRUE(RawWrite(peer, bytes));
    if (end == PeerEnd::Close) ::close(peer);
    if (end == PeerEnd::Reset) RawReset(peer);
    Outcome outcome;
    try {
        ReceiveAsTheWindow(connection, display);
    } catch (const std::exception& e) {
        outcome.error = e.what();
        if (outcome.error.empty()) outcome.error = "(empty failure text)";
    }
    // Closed only now, so the receive must have ended by its own decision and not because the peer
    // went away.
    if (end == PeerEnd::StayOpen) ::close(peer);
    outcome.statuses = display.Statuses();
    return outcome;
}

// Builds name line, CR LF, size field and body. The size is not derived from the body, so a case
// can announce a wrong one: Transfer("keep.txt", 10, "12345") promises ten bytes and brings five.
// The name goes out byte for byte, without any encoding.
std::string Transfer(const std::string& nameLine, std::int32_t size, const std::string& body) {
    return nameLine + "\r\n" + SizeField(size) + body;
}

}  // namespace

// --- Completed receives ---------------------------------------------------------------------

struct CompletedCase {
    const char* label;
    // Must not be empty: the test looks at its last character to see whether the line brings its
    // own end.
    std::string nameLine;  // as the peer sends it, Windows-1251
    // Only what is announced; the stored file is expected to equal body even when the two
    // disagree.
    std::int32_t size;
    std::string body;
    // Empty means that no file is made beforehand.
    std::string existing;    // old content of the stored file, when there is one
    std::string folderTail;  // what the folder text adds to the temporary folder's path
    std::string stored;      // the name the file is stored under, in that folder
};

// Each case builds a second folder holding exactly what should be there afterwards and compares
// snapshots of the two. With size 3 and the body "0123456789" all ten bytes are expected, and with
// size -1 everything that came before the close.
TEST(FileReceiverTest, CompletedReceivesStoreExactlyWhatArrived) {
    const std::string body = PatternBytes(100000);
    const CompletedCase cases[] = {
        {"plain name", "a.txt", 100000, body, "", "/", "a.txt"},
        {"longer file replaced", "a.txt", 5, "fresh", PatternBytes(70000, 7), "/", "a.txt"},
        {"0-byte body", "empty.bin", 0, "", "", "/", "empty.bin"},
        {"0-byte body cuts a file", "a.txt", 0, "", "old content", "/", "a.txt"},
        {"Windows path", "C:\\Documents and Settings\\user\\file.bin", 3, "abc", "", "/",
         "file.bin"},
        {"slashes and parents", "../../etc/../x/y.txt", 3, "abc", "", "/", "y.txt"},
        {"drive colon", "C:y.txt", 3, "abc", "", "/", "y.txt"},
        {"folder without separator", "D:\\a.txt", 3, "abc", "", "/in", "ina.txt"},
        {"doubled separator", "a.txt", 3, "abc", "", "//", "a.txt"},
        {"Cyrillic Windows-1251", "C:\\\xCF\xF0\xE8\xE2\xE5\xF2 \xA8\xFF.txt", 3, "abc", "", "/",
         "Привет Ёя.txt"},
        {"negative size", "neg.bin", -1, "seven b", "", "/", "neg.bin"},
        {"body longer than announced", "long.bin", 3, "0123456789", "", "/", "long.bin"},
        {"LF alone ends the line", "lf.txt\n", 3, "abc", "", "/", "lf.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        TempDir expected;
        WriteFileBytes(dir / "other.txt", "untouched");
        WriteFileBytes(expected / "other.txt", "untouched");
        if (!c.existing.empty()) WriteFileBytes(dir / c.stored, c.existing);
        WriteFileBytes(expected / c.stored, c.body);

        // The folder text is a plain prefix and gets no separator added: "/in" followed by "a.txt"
        // names the file ina.txt in the temporary folder.
        RecordingDisplay display(dir.Path() + c.folderTail);
        // The "LF alone" case carries its own line end.
        const std::string bytes = c.nameLine.back() == '\n'
                                      ? c.nameLine + SizeField(c.size) + c.body
                                      : Transfer(c.nameLine, c.size, c.body);
        const Outcome outcome = ReceiveFrom(bytes, PeerEnd::Close, display);

        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.statuses, kAllSteps);
        // The display shows the announced number, not the stored length: the negative case shows
        // "-1" although seven bytes are stored.
        EXPECT_EQ(display.SizeText(), std::to_string(c.size));
        // For "/in" the tail already holds the first part of the stored name, so only "a.txt" is
        // appended here; using c.stored would give "/inina.txt".
        const std::string fileName = c.folderTail == "/in" ? "a.txt" : c.stored;
        EXPECT_EQ(display.TargetPathText(), dir.Path() + c.folderTail + fileName);
        EXPECT_EQ(SnapshotFolder(dir.Path()), SnapshotFolder(expected.Path()))
            << "the stored file differs, or something else changed in the folder";
    }
}

// Mode 0751 has execute bits, which a file created from rw-rw-rw- cannot have under any umask, so
// the check cannot pass by chance.
TEST(FileReceiverTest, ReplacementKeepsTheOldFilesPermissions) {
    TempDir dir;
    WriteFileBytes(dir / "kept.sh", "old");
    ::chmod((dir / "kept.sh").c_str(), 0751);
    RecordingDisplay display(dir.Path() + "/");
    ASSERT_EQ(ReceiveFrom(Transfer("kept.sh", 3, "new"), PeerEnd::Close, display).error, "");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "kept.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(ReadFileBytes(dir / "kept.sh"), "new");

    // A new file gets what the process's umask leaves of rw-rw-rw-.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_EQ(ReceiveFrom(Transfer("fresh.txt", 1, "x"), PeerEnd::Close, display).error, "");
    ASSERT_EQ(::stat((dir / "fresh.txt").c_str(), &st), 0);
    // mask was read by setting another umask and putting the old one straight back, as umask() has
    // no way to read without writing. With a umask of 022 the expected mode is 0644.
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

// --- Failed receives -------------------------------------------------------------------------

// Makes the folder or the process fail in some way for one receive; what it returns is
// dropped once the receive has ended.
using Arrangement = std::function<std::shared_ptr<void>(const TempDir& dir)>;

// Another process holds the lock on held.txt. An open file description of its own stands
// for it.
std::shared_ptr<void> LockedByAnotherProcess(const TempDir& dir) {
    WriteFileBytes(dir / "held.txt", "old");
    const int holder = ::open((dir / "held.txt").c_str(), O_RDONLY | O_CLOEXEC);
    // flock belongs to the open file description, so a second open of the file conflicts with this
    // one even within one process. LOCK_NB turns an unexpected holder into a failed check instead
    // of a hang.
    EXPECT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    // A shared_ptr runs its deleter even when it holds a null pointer, which makes it a scope
    // guard here. Closing the descriptor releases the lock.
    return std::shared_ptr<void>(nullptr, [holder](void*) { ::close(holder); });
}

// A file size limit makes writes past 40000 bytes fail as a full disk would (EFBIG instead
// of ENOSPC); the signal it raises is ignored, as the write's result tells all.
std::shared_ptr<void> FileSizeLimit(const TempDir&) {
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // The default action of SIGXFSZ ends the process, so it has to be ignored before the limit is
    // lowered.
    void (*savedHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved;
    // Only the soft limit goes down. The hard one stays, so an unprivileged process can raise the
    // soft limit again.
    lowered.rlim_cur = 40000;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
    // Captured by value, because the guard outlives these locals. The limit is restored before the
    // signal handler, so no write can meet the low limit with the default action in force.
    return std::shared_ptr<void>(nullptr, [saved, savedHandler](void*) {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);
    });
}

struct FailedCase {
    const char* label;
    std::string bytes;
    PeerEnd end;
    // Empty when the steps reached depend on timing, as after a reset; then only the last status
    // is checked.
    std::vector<std::string> statuses;
    std::string error;  // "" to accept any failure text; "%s" stands for the target path
    std::string folderTail = "/";
    std::string target = "";  // the target's file name, for %s
    // Null when the case needs nothing beyond the common folder contents.
    Arrangement arrange = nullptr;
};

// Each case starts from a folder with an old file, a FIFO and a subfolder, and must leave its
// snapshot unchanged. That covers both the old contents of a target and any temporary file of the
// receive.
TEST(FileReceiverTest, FailedReceivesLeaveTheFolderAsItWas) {
    const std::string tooLong(70000, 'x');
    const std::vector<std::string> atName = {kStatusClientConnected, kStatusReceiveBroken};
    // A name line cut off by the close also fails here, not at the name: "C:\dir\keep.t" without a
    // line end counts as received but gives an empty file name, so nothing is stored under the
    // shortened name.
    const std::vector<std::string> atOpen = {kStatusClientConnected, kStatusNameReceived,
                                             kStatusReceiveBroken};
    const std::vector<std::string> atSize = {kStatusClientConnected, kStatusNameReceived,
                                             kStatusFileCreated, kStatusReceiveBroken};
    const std::vector<std::string> inBody = {kStatusClientConnected, kStatusNameReceived,
                                             kStatusFileCreated,     kStatusSizeReceived,
                                             kStatusReceiving,       kStatusReceiveBroken};
    const std::string closed = "Connection Closed Gracefully.";
    // Expected where no file can be made under the path: an empty, dotted, over-long or
    // control-character name, a missing folder, or a folder already sitting there.
    const std::string cannotCreate = "Cannot create file %s";
    // Expected where something exists under the name but cannot be taken over: a FIFO, or a file
    // that another holder has locked.
    const std::string cannotOpen = "Cannot open file %s";
    const FailedCase cases[] = {
        {"close before any byte", "", PeerEnd::Close, atName, closed},
        {"close mid-line", "C:\\dir\\keep.t", PeerEnd::Close, atOpen, cannotCreate},
        {"close before the size is complete", "keep.txt\r\n\x00\x00", PeerEnd::Close, atSize,
         closed, "/", "keep.txt"},
        {"close before the size, new file", "new.txt\r\n\x00", PeerEnd::Close, atSize, closed},
        {"short body", Transfer("keep.txt", 10, "12345"), PeerEnd::Close, inBody, closed},
        {"short body, new file", Transfer("new.txt", 10, "12345"), PeerEnd::Close, inBody, closed},
        {"reset mid-body",
         Transfer("keep.txt", 100000, PatternBytes(50000)),
         PeerEnd::Reset,
         {},
         ""},
        {"a FIFO at the target", Transfer("fifo", 3, "abc"), PeerEnd::Close, atOpen, cannotOpen,
         "/", "fifo"},
        {"a folder at the target", Transfer("sub", 3, "abc"), PeerEnd::Close, atOpen, cannotCreate,
         "/", "sub"},
        {"missing folder", Transfer("a.txt", 3, "abc"), PeerEnd::Close, atOpen, cannotCreate,
         "/missing/", "a.txt"},
        {"name ending in a separator", Transfer("C:\\dir\\", 3, "abc"), PeerEnd::Close, atOpen,
         cannotCreate},
        {"name of one dot", Transfer("C:\\.", 3, "abc"), PeerEnd::Close, atOpen, cannotCreate, "/",
         "."},
        {"name of two dots", Transfer("../..", 3, "abc"), PeerEnd::Close, atOpen, cannotCreate, "/",
         ".."},
        {"control character", Transfer("a\tb", 3, "abc"), PeerEnd::Close, atOpen, cannotCreate, "/",
         "a\tb"},
        {"DEL", Transfer("a\177b", 3, "abc"), PeerEnd::Close, atOpen, cannotCreate, "/", "a\177b"},
        {"name too long for the file system", Transfer(std::string(256, 'n'), 3, "abc"),
         PeerEnd::Close, atOpen, cannotCreate, "/", std::string(256, 'n')},
        {"over-long name line, peer silent", tooLong, PeerEnd::StayOpen, atName,
         "Name line too long."},
        {"over-long name line with its end", tooLong + "\r\n" + SizeField(1) + "x", PeerEnd::Close,
         atName, "Name line too long."},
        {"a target locked by another process", Transfer("held.txt", 3, "new"), PeerEnd::Close,
         atOpen, cannotOpen, "/", "held.txt", LockedByAnotherProcess},
        {"a write that fails mid-body", Transfer("keep.txt", 100000, PatternBytes(100000)),
         PeerEnd::Close, inBody, "Stream write error", "/", "", FileSizeLimit},
    };
    // Both with the unnamed file and with the named one that stands in for it.
    for (const bool unnamed : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            SCOPED_TRACE(unnamed ? "unnamed file" : "named file");
            // Set before each receive, and it stays in force for those that follow, hence the
            // reset after the loops.
            ReceiveTarget::AllowUnnamedFiles(unnamed);
            TempDir dir;
            WriteFileBytes(dir / "keep.txt", "the old contents, kept byte for byte");
            ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
            ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
            // Must come before the snapshot, because an arrangement may add files of its own, as
            // the locked one does with held.txt.
            std::shared_ptr<void> arranged = c.arrange ? c.arrange(dir) : nullptr;
            const std::string before = SnapshotFolder(dir.Path());

            RecordingDisplay display(dir.Path() + c.folderTail);
            const Outcome outcome = ReceiveFrom(c.bytes, c.end, display);
            // Undone before the checks, so that a lowered file size limit or a held lock cannot
            // disturb them or the next case.
            arranged.reset();

            EXPECT_NE(outcome.error, "") << "the receive did not fail";
            if (!c.error.empty()) {
                std::string expected = c.error;
                const auto at = expected.find("%s");
                if (at != std::string::npos) {
                    // For the missing folder this gives the temporary path, then "/missing/", then
                    // "a.txt". Texts without "%s" are compared as they stand.
                    expected.replace(at, 2, dir.Path() + c.folderTail + c.target);
                }
                EXPECT_EQ(outcome.error, expected);
            }
            if (!c.statuses.empty()) {
                EXPECT_EQ(outcome.statuses, c.statuses);
            } else {
                // Has to stop the test when the list is empty, since back() on an empty vector is
                // undefined.
                ASSERT_FALSE(outcome.statuses.empty());
                EXPECT_EQ(outcome.statuses.back(), kStatusReceiveBroken);
            }
            EXPECT_EQ(SnapshotFolder(dir.Path()), before);
        }
    }
    ReceiveTarget::AllowUnnamedFiles(true);
}

TEST(FileReceiverTest, AReadOnlyTargetCannotBeOpened) {
    // Root passes the permission check whatever the mode bits say, so the open would succeed.
    if (::geteuid() == 0) GTEST_SKIP() << "SKIPPED: root may write to a read-only file";
    TempDir dir;
    WriteFileBytes(dir / "ro.txt", "old");
    ::chmod((dir / "ro.txt").c_str(), 0444);
    const std::string before = SnapshotFolder(dir.Path());
    RecordingDisplay display(dir.Path() + "/");
    const Outcome outcome = ReceiveFrom(Transfer("ro.txt", 3, "new"), PeerEnd::Close, display);
    // Renaming another file over this one would need write permission on the folder only, so the
    // refusal has to come from the target's own mode.
    EXPECT_EQ(outcome.error, "Cannot open file " + (dir / "ro.txt"));
    EXPECT_EQ(SnapshotFolder(dir.Path()), before);
}

namespace {

// What the flush observer saw: each flush, and whether the target had its name by then.
std::mutex flushMutex;
// Shared by all cases of the flush test, which empties it before each receive.
std::vector<std::string> flushLog;

// Looks for the target at the very moment of the flush, so each entry records the order of
// flushing and naming, for example "data, unnamed".
void NoteFlush(ReceiveTarget::Flushed what, const std::string& targetPath) {
    std::lock_guard lock(flushMutex);
    flushLog.push_back(std::string(what == ReceiveTarget::Flushed::kData ? "data" : "folder") +
                       (FileExists(targetPath) ? ", named" : ", unnamed"));
}

}  // namespace

// Data must be flushed before the name appears, or a crash could leave the name on a file whose
// contents never reached the disk. The folder is flushed afterwards, because the name itself is an
// entry in it.
TEST(FileReceiverTest, AFlushedReceiveFlushesTheDataBeforeTheNameAndTheFolderAfter) {
    struct Case {
        const char* label;
        bool flush;
        bool unnamed;
        std::string bytes;
        std::vector<std::string> flushes;
    };
    const std::vector<std::string> both = {"data, unnamed", "folder, named"};
    // The failing case announces 50 bytes and brings 5; it must not flush at all, as there is
    // nothing to keep.
    const Case cases[] = {
        {"flushed", true, true, Transfer("a.bin", 5, "hello"), both},
        {"flushed, named stand-in", true, false, Transfer("a.bin", 5, "hello"), both},
        {"not asked for", false, true, Transfer("a.bin", 5, "hello"), {}},
        {"a failed receive", true, true, Transfer("a.bin", 50, "hello"), {}},
    };
    ReceiveTarget::ObserveFlushes(NoteFlush);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ReceiveTarget::AllowUnnamedFiles(c.unnamed);
        flushLog.clear();
        TempDir dir;
        RecordingDisplay display(dir.Path() + "/");
        const auto [ours, peer] = LoopbackPair();
        ServerConnection connection(ours);
        ASSERT_TRUE(RawWrite(peer, c.bytes));
        ::close(peer);
        try {
            ReceiveAsTheWindow(connection, display, {c.flush});
        } catch (const std::exception&) {
        }
        // The log alone decides. Exceptions are swallowed above because one of the cases is meant
        // to throw.
        EXPECT_EQ(flushLog, c.flushes);
    }
    // Removes the observer, so that receives of later tests no longer write to the log.
    ReceiveTarget::ObserveFlushes(nullptr);
    ReceiveTarget::AllowUnnamedFiles(true);
}

// --- Through the server ---------------------------------------------------------------------

TEST(FileReceiverTest, TwoTransfersAtOnceAreServedAtOnce) {
    TempDir dir;
    ReceivingServer receiver(dir.Path() + "/");
    const std::string slowBody = PatternBytes(200000, 1);
    const std::string fastBody = PatternBytes(300000, 2);

    const int slow = RawConnect(receiver.Port());
    // Announces 200000 bytes but sends 1000, which keeps this receive inside its body until the
    // test sends the rest.
    ASSERT_TRUE(RawWrite(slow, Transfer("slow.bin", 200000, slowBody.substr(0, 1000))));
    ASSERT_TRUE(receiver.Display().WaitForStatus(kStatusReceiving));

    const int fast = RawConnect(receiver.Port());
    ASSERT_TRUE(RawWrite(fast, Transfer("fast.bin", 300000, fastBody)));
    ::shutdown(fast, SHUT_WR);
    // The rest of the slow body is sent only further down, so a server taking one connection at a
    // time could never reach this status.
    ASSERT_TRUE(receiver.Display().WaitForStatus(kStatusReceived))
        << "the second waited for the first";
    // Only the sending side of fast was shut down, so its reading side can still observe the
    // receiver's close.
    EXPECT_TRUE(PeerSeesClose(fast));
    ::close(fast);
    EXPECT_EQ(ReadFileBytes(dir / "fast.bin"), fastBody);
    EXPECT_FALSE(FileExists(dir / "slow.bin")) << "a receive in progress is not in place yet";

    ASSERT_TRUE(RawWrite(slow, slowBody.substr(1000)));
    ::close(slow);
    // Waits for the second occurrence: the fast transfer has already produced one, and waiting for
    // a single one would return at once.
    ASSERT_TRUE(receiver.Display().WaitForStatus(kStatusReceived, 2));
    EXPECT_EQ(ReadFileBytes(dir / "slow.bin"), slowBody);
    EXPECT_TRUE(receiver.Failures().empty());
}

TEST(FileReceiverTest, TheSameTargetTwiceAtOnceFailsTheSecond) {
    struct Case {
        const char* label;
        bool existing;
        const char* secondFolderTail;  // another spelling of the same folder, or the same
    } cases[] = {
        {"new target", false, "/"},
        {"existing target", true, "/"},
        {"same folder spelled twice", false, "//"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        if (c.existing) WriteFileBytes(dir / "same.txt", "old");
        ReceivingServer receiver(dir.Path() + "/");

        const int first = RawConnect(receiver.Port());
        // Only the name line goes out, so the first receive holds its target while it waits for
        // the size.
        ASSERT_TRUE(RawWrite(first, "same.txt\r\n"));
        // Without this wait the second connection might reach the target first and the roles would
        // be swapped.
        ASSERT_TRUE(receiver.Display().WaitForStatus(kStatusFileCreated));

        // The first receive has already worked out its path, so the new text affects only the
        // second. With "//" the two paths differ as strings but name the same file, so comparing
        // strings would not find the clash.
        receiver.Display().SetReceiveFolder(dir.Path() + c.secondFolderTail);
        const int second = RawConnect(receiver.Port());
        ASSERT_TRUE(RawWrite(second, Transfer("same.txt", 6, "second")));
        ::shutdown(second, SHUT_WR);
        ASSERT_TRUE(receiver.Display().WaitForStatus(kStatusReceiveBroken))
            << ::testing::PrintToString(receiver.Display().Statuses());
        EXPECT_TRUE(PeerSeesClose(second));
        ::close(second);
        // The text carries the second connection's own spelling of the path.
        EXPECT_EQ(receiver.Failures(), std::vector<std::string>{"Cannot open file " + dir.Path() +
                                                                c.secondFolderTail + "same.txt"});

        ASSERT_TRUE(RawWrite(first, SizeField(5) + "first"));
        ::close(first);
        ASSERT_TRUE(receiver.Display().WaitForStatus(kStatusReceived));
        // The first transfer is unharmed by the refused one: its five bytes are in place, and
        // nothing of "second" or "old" remains.
        EXPECT_EQ(SnapshotFolder(dir.Path()), "same.txt = first\n");
    }
}

TEST(FileReceiverTest, AfterAFailedConnectionTheNextIsServed) {
    TempDir dir;
    ReceivingServer receiver(dir.Path() + "/");
    const int failing = RawConnect(receiver.Port());
    ASSERT_TRUE(RawWrite(failing, Transfer("a.txt", 100, "short")));
    ::close(failing);
    // Makes sure that the failure is over before the next connection starts, so the two never
    // compete for a.txt.
    ASSERT_TRUE(receiver.Display().WaitForStatus(kStatusReceiveBroken));

    const int next = RawConnect(receiver.Port());
    ASSERT_TRUE(RawWrite(next, Transfer("a.txt", 4, "full")));
    ::close(next);
    ASSERT_TRUE(receiver.Display().WaitForStatus(kStatusReceived));
    // Both connections use the same name, so this also shows that a failed receive gives up its
    // hold on the target.
    EXPECT_EQ(SnapshotFolder(dir.Path()), "a.txt = full\n");
}

TEST(FileReceiverTest, TheServersStopEndsABodyAsThePeersCloseWould) {
    // The peer sends its body and keeps its socket open (netcat without -N); then the
    // server stops, or the body's idle bound runs out. A negative size announces no end, so
    // what arrived is the file.
    struct Case {
        const char* label;
        std::int32_t size;
        std::size_t sent;
        bool byIdleBound;  // else by the server's stop
        // True when the bytes sent reach the announced size or the size is negative. Otherwise the
        // old file must survive: 5000 of 100000 bytes leave "old contents" in place.
        bool stored;
    };
    // clang-format off
    const Case cases[] = {
        {"announced size reached",                5000,   5000, false, true},
        {"more than announced",                   4000,   5000, false, true},
        {"negative size",                         -1,     5000, false, true},
        {"announced size not reached",            100000, 5000, false, false},
        {"idle bound, announced size reached",    5000,   5000, true,  true},
        {"idle bound, negative size",             -1,     5000, true,  true},
        {"idle bound, announced size not reached", 100000, 5000, true, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        WriteFileBytes(dir / "cut.bin", "old contents");
        const std::string before = SnapshotFolder(dir.Path());
        ReceivingServer receiver(dir.Path() + "/");
        if (c.byIdleBound) {
            // Starts from the server's current limits, so only the idle bound changes. The server
            // is stopped while they are replaced and started again before the port is asked for.
            ServerLimits limits = *receiver.Server().Limits();
            limits.idleTimeoutMs = 300;
            receiver.Server().SetActive(false);
            receiver.Server().SetLimits(limits);
            receiver.Server().SetActive(true);
        }
        const int peer = RawConnect(receiver.Port());
        const std::string body = PatternBytes(c.sent);
        ASSERT_TRUE(RawWrite(peer, Transfer("cut.bin", c.size, body)));
        const std::string ended = c.stored ? kStatusReceived : kStatusReceiveBroken;
        if (c.byIdleBound) {
            // The bound has to end the body by itself; stopping the server before this status
            // arrived would test the other way of ending.
            ASSERT_TRUE(receiver.Display().WaitForStatus(ended));
        } else {
            // The receiver is this process: its file holds the whole body once it has read
            // it.
            ASSERT_TRUE(
                WaitForFileOpenIn(::getpid(), dir.Path(), static_cast<std::int64_t>(c.sent)));
        }

        // In the cases without the idle bound this call ends the body. The checks after it do not
        // wait, so it must return only when the receive has finished and its file is settled.
        receiver.Server().SetActive(false);
        EXPECT_EQ(receiver.Server().LiveConnectionCount(), 0u);
        EXPECT_EQ(receiver.Display().LastStatus(), ended);
        EXPECT_EQ(SnapshotFolder(dir.Path()), c.stored ? "cut.bin = " + body + "\n" : before);
        ::close(peer);
    }
}

TEST(FileReceiverTest, ALargeFileArrivesWholeFromARawPeer) {
    TempDir dir;
    ReceivingServer receiver(dir.Path() + "/");
    // The extra 3 bytes keep the length off any power-of-two block size, so the last piece is a
    // partial one.
    const std::string body = PatternBytes(16 * 1024 * 1024 + 3);
    const int peer = RawConnect(receiver.Port());
    std::thread writer([&] {
        RawWrite(peer, Transfer("big.bin", static_cast<std::int32_t>(body.size()), body));
        ::shutdown(peer, SHUT_WR);
    });
    // Kept in a variable instead of asserted here: a failed ASSERT returns at once, and destroying
    // a thread that has not been joined ends the whole process.
    const bool done = receiver.Display().WaitForStatus(kStatusReceived, 1, 60s);
    writer.join();
    ::close(peer);
    ASSERT_TRUE(done);
    EXPECT_EQ(ReadFileBytes(dir / "big.bin"), body);
    EXPECT_EQ(receiver.Display().SizeText(), std::to_string(body.size()));
}

// A body past the most the size field describes: the receive takes 2^31 - 1 bytes and the
// rest as a further transfer on the same connection, whose end then confirms both.
TEST(FileReceiverTest, BytesPastTheLargestCountAreAFurtherTransfer) {
    TempDir dir;
    TempDir source;
    // 2^31 - 1, the largest value of a signed 32-bit size. Below it, surplus bytes go into the
    // same file, as the "body longer than announced" case shows; at this value they start a new
    // transfer.
    constexpr std::int64_t kLargest = 2147483647;
    // Asks for 512 MiB beyond the file itself. Only the receive folder is checked, since the
    // source is sparse and takes little room.
    if (FreeBytes(dir.Path()) < kLargest + (std::int64_t{512} << 20)) {
        GTEST_SKIP() << "SKIPPED: no room for a file of 2 GiB in " << dir.Path();
    }
    ReceivingServer receiver(dir.Path() + "/");
    WriteSparseFile(source / "first.bin", kLargest);
    const int body = ::open((source / "first.bin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(body, 0);
    const int peer = RawConnect(receiver.Port());
    std::thread writer([&] {
        RawWrite(peer, "first.bin\r\n" + SizeField(static_cast<std::int32_t>(kLargest)));
        off_t offset = 0;
        // One sendfile call may move less than asked, so it is repeated. The kernel advances
        // offset each time, and the loop ends at the full length, at the end of the file or on an
        // error.
        while (offset<kLargest&& ::sendfile(peer, body, &offset, std::size_t{1} << 30)> 0) {
        }
        // Follows the first body without a gap or a new connection, so only the count of bytes
        // tells the receiver where it begins.
        RawWrite(peer, Transfer("second.txt", 3, "abc"));
        ::shutdown(peer, SHUT_WR);
    });
    // Reads on this thread while the writer sends. An orderly end confirms both files, whereas a
    // reset would mean that they were not kept.
    const PeerReading reading = RawReadToEnd(peer, 120000);
    writer.join();
    ::close(body);
    ::close(peer);
    EXPECT_FALSE(reading.reset) << "the end was not confirmed";
    ASSERT_TRUE(receiver.Display().WaitForStatus(kStatusReceived, 2));
    EXPECT_TRUE(MatchesSparseFile(dir / "first.bin", kLargest));
    EXPECT_EQ(ReadFileBytes(dir / "second.txt"), "abc");
    // front() is evaluated only when the expectation fails, and then the list has at least one
    // entry.
    EXPECT_TRUE(receiver.Failures().empty()) << receiver.Failures().front();
}

TEST(FileReceiverTest, NetcatSendsAFile) {
    if (std::system("command -v nc >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "SKIPPED: netcat (nc) is not installed";
    }
    TempDir dir;
    TempDir source;
    ReceivingServer receiver(dir.Path() + "/");
    const std::string body = PatternBytes(1000000, 3);
    const std::string payload = source / "payload";
    // The four escaped bytes are Windows-1251, as a peer sends them; the name is expected back in
    // UTF-8 as "Файл.bin", both on disk and on the display.
    WriteFileBytes(payload, Transfer("C:\\\xD4\xE0\xE9\xEB.bin", 1000000, body));
    // -N half-closes after the input and then waits for our close: nc only ends when the
    // receiver has closed its side too.
    const std::string command = "timeout 30 nc -N 127.0.0.1 " + std::to_string(receiver.Port()) +
                                " < " + payload + " > /dev/null";
    // If the receiver never closed its side, timeout would end nc after 30 seconds with a nonzero
    // status, so a missing close shows as a failure here and not as a hang.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_TRUE(receiver.Display().WaitForStatus(kStatusReceived));
    EXPECT_EQ(ReadFileBytes(dir / "Файл.bin"), body);
    EXPECT_EQ(receiver.Display().TargetPathText(), dir.Path() + "/Файл.bin");
}
