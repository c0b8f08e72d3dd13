/*
 * Checks that a receive leaves the folder holding either the whole new file or what was there
 * before, and that nothing is written through links. ReceiveTarget is built, written to and
 * committed; leaving the scope without Commit discards the bytes. The parameterised tests run with
 * unnamed files and with the hidden named ones. The rest covers SweepStaleReceiveFiles, which
 * removes hidden files left by old receives, and the refusal of incoming names that look like
 * those files.
 */
#include "ReceiveTarget.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Exception.h"
#include "TestSupport.h"

namespace {

// Receives take the hidden named file while it lives, as on a file system without
// unnamed files.
class WithoutUnnamedFiles {
  public:
    WithoutUnnamedFiles() { ReceiveTarget::AllowUnnamedFiles(false); }
    ~WithoutUnnamedFiles() { ReceiveTarget::AllowUnnamedFiles(true); }
    // A second copy would turn unnamed files back on when the first of the two is destroyed, while
    // the other still needs them off.
    WithoutUnnamedFiles(const WithoutUnnamedFiles&) = delete;
    WithoutUnnamedFiles& operator=(const WithoutUnnamedFiles&) = delete;
};

// Support depends on the file system of the folder, so it is tried out by opening such a file
// there. It has no name, and closing it leaves nothing behind.
bool FolderHasUnnamedFiles(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void Write(ReceiveTarget& target, const std::string& bytes) {
    // ASSERT returns from this helper only; the calling test runs on with the failure recorded.
    ASSERT_EQ(target.File().Write(bytes.data(), bytes.size()), bytes.size());
}

// Both ways of holding a receive's bytes: unnamed, and the named stand-in.
class ReceiveTargetTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (!Unnamed()) {
            without_.emplace();
        } else if (!FolderHasUnnamedFiles(dir_.Path())) {
            GTEST_SKIP() << "SKIPPED: the temporary folder's file system has no unnamed files";
        }
    }
    bool Unnamed() const { return GetParam(); }

    TempDir dir_;
    // Filled only in the named case. It is destroyed with the fixture, which turns unnamed files
    // back on for the next test.
    std::optional<WithoutUnnamedFiles> without_;
};

}  // namespace

TEST_P(ReceiveTargetTest, WhileItRunsTheFolderHoldsNothingOrOnlyTheHiddenFile) {
    WriteFileBytes(dir_ / "old.txt", "old");
    {
        ReceiveTarget target(dir_ / "new.txt", "new.txt");
        Write(target, "fresh");
        // Taken while the target is alive and not committed: an unnamed file must not show at all,
        // a named one only under the hidden prefix.
        const std::string during = SnapshotFolder(dir_.Path());
        if (Unnamed()) {
            EXPECT_EQ(during, "old.txt = old\n");
        } else {
            EXPECT_NE(during.find(ReceiveTarget::kHiddenPrefix), std::string::npos) << during;
        }
        target.Commit();
    }
    EXPECT_EQ(SnapshotFolder(dir_.Path()), "new.txt = fresh\nold.txt = old\n");
}

TEST_P(ReceiveTargetTest, WhatIsUnderTheNameIsReplacedAndNeverWrittenThrough) {
    TempDir outside;
    WriteFileBytes(outside / "victim", "outside, untouched");
    // The outside file is locked as another receive would lock it: a receive that opened it
    // through the link would fail.
    const int holder = ::open((outside / "victim").c_str(), O_RDONLY | O_CLOEXEC);
    // The lock belongs to this open descriptor, so it lasts until holder is closed after the last
    // case.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(::mkdir((outside / "folder").c_str(), 0755), 0);
    struct Case {
        const char* label;
        std::string linkTo;  // empty: a regular file of old contents
    };
    const Case cases[] = {
        {"regular file", ""},
        {"symlink to an outside file", outside / "victim"},
        {"symlink to a device", "/dev/null"},
        {"symlink to a folder", outside / "folder"},
        {"dangling symlink", outside / "missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = dir_ / "in.txt";
        ::unlink(name.c_str());
        if (c.linkTo.empty()) {
            WriteFileBytes(name, "old contents that are longer");
        } else {
            ASSERT_EQ(::symlink(c.linkTo.c_str(), name.c_str()), 0);
        }
        {
            ReceiveTarget target(name, "in.txt");
            Write(target, "new");
            target.Commit();
        }
        struct stat st {};
        // lstat looks at the entry itself; stat would follow a link left in place and could report
        // a regular file by mistake.
        ASSERT_EQ(::lstat(name.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(SnapshotFolder(dir_.Path()), "in.txt = new\n");
    }
    ::close(holder);
    EXPECT_EQ(ReadFileBytes(outside / "victim"), "outside, untouched");
    EXPECT_TRUE(FileExists(outside / "folder"));
    // Writing through the dangling link would have created this file.
    EXPECT_FALSE(FileExists(outside / "missing"));
}

TEST_P(ReceiveTargetTest, AFolderRenamedAwayMidReceiveKeepsNothingOfACutReceive) {
    ASSERT_EQ(::mkdir((dir_ / "in").c_str(), 0755), 0);
    // The cut-off receive comes first, because a completed one leaves file.bin in the folder and
    // the empty snapshot could no longer match.
    for (const bool completes : {false, true}) {
        SCOPED_TRACE(completes ? "completed" : "cut off");
        {
            ReceiveTarget target(dir_ / "in/file.bin", "file.bin");
            Write(target, PatternBytes(2 << 20));
            // The folder moves while the target is open, so the path given at the start no longer
            // leads to it when Commit or the cleanup runs.
            ASSERT_EQ(::rename((dir_ / "in").c_str(), (dir_ / "moved").c_str()), 0);
            if (completes) target.Commit();
        }
        // The file lands in the folder it began in, wherever that now is, or nowhere.
        EXPECT_EQ(SnapshotFolder(dir_ / "moved"),
                  completes ? "file.bin = " + PatternBytes(2 << 20) + "\n" : "");
        // Puts the folder back under its first name for the next round.
        ASSERT_EQ(::rename((dir_ / "moved").c_str(), (dir_ / "in").c_str()), 0);
    }
}

// Without an ExistingFile argument a file that turns up before Commit is replaced, where Keep
// would refuse.
TEST_P(ReceiveTargetTest, ANewNameThatAppearsMeanwhileIsReplaced) {
    ReceiveTarget target(dir_ / "late.txt", "late.txt");
    Write(target, "ours");
    WriteFileBytes(dir_ / "late.txt", "another program's");
    target.Commit();
    EXPECT_EQ(SnapshotFolder(dir_.Path()), "late.txt = ours\n");
}

INSTANTIATE_TEST_SUITE_P(Files, ReceiveTargetTest, ::testing::Bool(), [](const auto& param) {
    return std::string(param.param ? "Unnamed" : "Named");
});

TEST(ReceiveTargetSweepTest, OnlyOurOwnStaleHiddenFilesGo) {
    TempDir dir;
    const std::time_t now = std::time(nullptr);
    // The limit under test is one day: the first age is a minute beyond it, the second ten minutes
    // short of it, which leaves room for a slow run.
    const std::time_t dayAndMore = now - 24 * 60 * 60 - 60;
    const std::time_t almostADay = now - 24 * 60 * 60 + 600;
    const auto age = [](const std::string& path, std::time_t when) {
        // Access and modification time are both set, and on a link it is the link's own times that
        // change, not those of its target.
        const timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    const std::string stale = ".lanfile-0123456789abcdef.part";
    struct Entry {
        std::string name;
        char kind;  // f: file, d: folder, l: symlink
        std::time_t when;
        bool stays;
    };
    // clang-format off
    const Entry entries[] = {
        {stale,                               'f', dayAndMore, false},
        {".lanfile-fedcba9876543210.part",    'f', dayAndMore, false},
        {".lanfile-00000000000000aa.part",    'f', almostADay, true},   // may be a receive now
        {".lanfile-0123456789ABCDEF.part",    'f', dayAndMore, true},   // not our digits
        {".lanfile-0123456789abcde.part",     'f', dayAndMore, true},   // one digit short
        {".lanfile-0123456789abcdef.part~",   'f', dayAndMore, true},
        {"lanfile-0123456789abcdef.part",     'f', dayAndMore, true},
        {"report.part",                       'f', dayAndMore, true},
        {".lanfile-1111111111111111.part",    'd', dayAndMore, true},
        {".lanfile-2222222222222222.part",    'l', dayAndMore, true},
    };
    // clang-format on
    TempDir outside;
    WriteFileBytes(outside / "target", "kept");
    for (const Entry& e : entries) {
        const std::string path = dir / e.name;
        if (e.kind == 'f') WriteFileBytes(path, "x");
        if (e.kind == 'd') {
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        }
        if (e.kind == 'l') {
            ASSERT_EQ(::symlink((outside / "target").c_str(), path.c_str()), 0);
        }
        // Done last, since writing the file or making the folder sets fresh times.
        age(path, e.when);
    }

    SweepStaleReceiveFiles(dir.Path() + "/");

    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        struct stat st {};
        // lstat again, so the link is judged by its own presence and not by that of its target.
        EXPECT_EQ(::lstat((dir / e.name).c_str(), &st) == 0, e.stays);
    }
    EXPECT_EQ(ReadFileBytes(outside / "target"), "kept");

    // The folder text is glued to the file name: "in" without a separator means the
    // folder that holds it.
    WriteFileBytes(dir / stale, "x");
    age(dir / stale, dayAndMore);
    // The text ends in "in" and no such folder exists; the sweep must take the part up to the last
    // slash.
    SweepStaleReceiveFiles(dir / "in");
    EXPECT_FALSE(FileExists(dir / stale));
}

// An incoming name of our hidden files' pattern is refused before anything is made, so that
// the sweep can never take a file a peer sent; names that only look alike are taken.
TEST_P(ReceiveTargetTest, ANameOfOurHiddenFilesPatternIsRefused) {
    struct Case {
        // In the third case the name alone does not match the pattern; only the folder text and
        // name joined do. The check therefore has to look at the file name of the whole path.
        std::string folderText;  // glued to the name, as the receive folder text is
        std::string name;
        bool refused;
    };
    const std::string folder = dir_.Path() + "/";
    // clang-format off
    const Case cases[] = {
        {folder,                    ".lanfile-0123456789abcdef.part",  true},
        {folder,                    ".lanfile-ffffffffffffffff.part",  true},
        {folder + ".lanfile-",      "0123456789abcdef.part",           true},   // glued into one
        {folder,                    ".lanfile-0123456789ABCDEF.part",  false},  // not our digits
        {folder,                    ".lanfile-0123456789abcdef.part~", false},
        {folder,                    "lanfile-0123456789abcdef.part",   false},
        {folder,                    ".lanfile-notes.part",             false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folderText + c.name);
        const std::string path = c.folderText + c.name;
        if (c.refused) {
            try {
                // Reaching the next line means the constructor accepted the name, which counts as
                // a failure.
                ReceiveTarget target(path, c.name);
                ADD_FAILURE() << "taken";
            } catch (const FileCreateError& e) {
                EXPECT_EQ(e.Message(), "Cannot create file " + path);
            }
            // The refusal comes before any file is made, so the folder is still empty, hidden
            // files included.
            EXPECT_EQ(SnapshotFolder(dir_.Path()), "");
            continue;
        }
        {
            ReceiveTarget target(path, c.name);
            Write(target, "sent");
            target.Commit();
        }
        EXPECT_EQ(ReadFileBytes(path), "sent");
        // Empties the folder again, so that a case never finds the file of the one before.
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
}
