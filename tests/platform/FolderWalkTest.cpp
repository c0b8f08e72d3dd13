// What a walk asks of the system: the kind of what a path names, a folder's identity by
// whichever path it is reached, and what a folder holds.
#include "FolderWalk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

using Kind = PathFacts::Kind;

TEST(FolderWalk, TellsWhatAPathNamesThroughLinksOrNot) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
    WriteFileBytes(dir / "file", "x");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("file", (dir / "to-file").c_str()), 0);
    ASSERT_EQ(::symlink("folder", (dir / "to-folder").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
    struct Case {
        const char* name;
        Kind throughLinks;
        Kind itself;
    };
    // clang-format off
    const Case cases[] = {
        {"file",      Kind::kRegularFile, Kind::kRegularFile},
        {"folder",    Kind::kFolder,      Kind::kFolder},
        {"fifo",      Kind::kPipe,        Kind::kPipe},
        {"to-file",   Kind::kRegularFile, Kind::kSymbolicLink},
        {"to-folder", Kind::kFolder,      Kind::kSymbolicLink},
        {"dangling",  Kind::kUnknown,     Kind::kSymbolicLink},
        {"missing",   Kind::kUnknown,     Kind::kUnknown},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExaminePath(dir / c.name, true).kind, c.throughLinks);
        EXPECT_EQ(ExaminePath(dir / c.name, false).kind, c.itself);
    }
    EXPECT_EQ(ExaminePath("/dev/null", true).kind, Kind::kOther);

    // One folder by two paths is one folder; another is another.
    const PathFacts folder = ExaminePath(dir / "folder", true);
    EXPECT_EQ(ExaminePath(dir / "to-folder", true).folderId, folder.folderId);
    EXPECT_EQ(ExaminePath(dir / "folder/.", true).folderId, folder.folderId);
    EXPECT_NE(ExaminePath(dir.Path(), true).folderId, folder.folderId);
}

TEST(FolderWalk, ListsAFoldersEntriesWithTheirPaths) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0700), 0);
    WriteFileBytes(dir / "a.txt", "a");
    WriteFileBytes(dir / "отчёт", "b");
    FolderListing listing = ListFolder(dir.Path());
    EXPECT_EQ(listing.failure, "");
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const auto& x, const auto& y) { return x.name < y.name; });
    ASSERT_EQ(listing.entries.size(), 3u);
    const char* names[] = {"a.txt", "sub", "отчёт"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(listing.entries[i].name, names[i]);
        EXPECT_EQ(listing.entries[i].path, dir / names[i]);
    }
    // A folder given with its trailing separator joins without a second one.
    EXPECT_EQ(ListFolder(dir / "sub/").entries.size(), 0u);
    WriteFileBytes(dir / "sub/x", "x");
    ASSERT_EQ(ListFolder(dir.Path() + "/sub/").entries.size(), 1u);
    EXPECT_EQ(ListFolder(dir.Path() + "/sub/").entries[0].path, dir / "sub/x");

    const FolderListing missing = ListFolder(dir / "missing");
    EXPECT_TRUE(missing.entries.empty());
    EXPECT_EQ(missing.failure, "No such file or directory");
}
