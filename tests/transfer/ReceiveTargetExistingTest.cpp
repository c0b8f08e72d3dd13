#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Exception.h"
#include "ReceiveTarget.h"
#include "TestSupport.h"

namespace {

// Both ways of holding a receive's bytes: unnamed (true), and the hidden named stand-in.
class ReceiveTargetExistingTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (!GetParam()) {
            ReceiveTarget::AllowUnnamedFiles(false);
            return;
        }
        const int fd = ::open(dir_.Path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        // A skip in SetUp also keeps the test body from running.
        if (fd < 0)
            GTEST_SKIP() << "SKIPPED: the temporary folder's file system has no unnamed files";
        ::close(fd);
    }
    // The switch is static and outlives the test, so it is put back even when SetUp never changed
    // it.
    void TearDown() override { ReceiveTarget::AllowUnnamedFiles(true); }

    // A whole receive of `bytes` into the folder under `name`.
    std::string Receive(const std::string& name, const std::string& bytes, ExistingFile existing) {
        ReceiveTarget target(dir_ / name, name, false, existing);
        EXPECT_EQ(target.File().Write(bytes.data(), bytes.size()), bytes.size());
        target.Commit();
        return target.StoredPath();
    }

    TempDir dir_;
};

TEST_P(ReceiveTargetExistingTest, KeepRefusesAtOnceAndAgainWhenAFileAppearsMeanwhile) {
    WriteFileBytes(dir_ / "there.txt", "old");
    // Before a byte of the body: the target refuses as it is made, not at its commit.
    EXPECT_THROW(ReceiveTarget(dir_ / "there.txt", "there.txt", false, ExistingFile::kKeep),
                 FileExistsError);
    EXPECT_EQ(Receive("free.txt", "new", ExistingFile::kKeep), dir_ / "free.txt");

    {
        ReceiveTarget target(dir_ / "late.txt", "late.txt", false, ExistingFile::kKeep);
        ASSERT_EQ(target.File().Write("new", 3), 3u);
        WriteFileBytes(dir_ / "late.txt", "came first");
        EXPECT_THROW(target.Commit(), FileExistsError);
    }
    // Once the refused receive has let go, nothing of it is left.
    TempDir expected;
    WriteFileBytes(expected / "free.txt", "new");
    WriteFileBytes(expected / "late.txt", "came first");
    WriteFileBytes(expected / "there.txt", "old");
    EXPECT_EQ(SnapshotFolder(dir_.Path()), SnapshotFolder(expected.Path()));
}

// Each receive of one name takes the first free number when it is whole, whatever the
// order in which they began; nothing there is touched, a folder of the name included.
TEST_P(ReceiveTargetExistingTest, RenameGivesEachReceiveOfOneNameTheFirstFreeNumber) {
    WriteFileBytes(dir_ / "a.txt", "old");
    ASSERT_EQ(::mkdir((dir_ / "b").c_str(), 0700), 0);
    std::optional<ReceiveTarget> first(std::in_place, dir_ / "a.txt", "a.txt", false,
                                       ExistingFile::kRename);
    std::optional<ReceiveTarget> second(std::in_place, dir_ / "a.txt", "a.txt", false,
                                        ExistingFile::kRename);
    ASSERT_EQ(second->File().Write("2", 1), 1u);
    second->Commit();
    ASSERT_EQ(first->File().Write("1", 1), 1u);
    first->Commit();
    EXPECT_EQ(second->StoredPath(), dir_ / "a (1).txt");
    EXPECT_EQ(first->StoredPath(), dir_ / "a (2).txt");
    EXPECT_EQ(Receive("b", "3", ExistingFile::kRename), dir_ / "b (1)");
    EXPECT_EQ(ReadFileBytes(dir_ / "a.txt"), "old");
    EXPECT_EQ(ReadFileBytes(dir_ / "a (1).txt"), "2");
    EXPECT_EQ(ReadFileBytes(dir_ / "a (2).txt"), "1");
    EXPECT_EQ(ReadFileBytes(dir_ / "b (1)"), "3");
}

// The parameter becomes part of the test name, so a failure tells which way of holding the bytes
// was in use.
INSTANTIATE_TEST_SUITE_P(Holding, ReceiveTargetExistingTest, ::testing::Values(true, false),
                         [](const auto& holding) {
                             return std::string(holding.param ? "Unnamed" : "Hidden");
                         });

// A leading dot does not count as the start of an ending, so .profile gets its number at the end,
// while a dot in last place still has the number put before it.
TEST(NumberedNameTest, TheNumberGoesBeforeTheLastDot) {
    struct Case {
        const char* name;
        int n;
        const char* numbered;
    };
    // clang-format off
    const Case cases[] = {
        {"a.txt",      1,  "a (1).txt"},
        {"a.txt",      12, "a (12).txt"},
        {"x.tar.gz",   1,  "x.tar (1).gz"},
        {"README",     2,  "README (2)"},
        {".profile",   1,  ".profile (1)"},
        {"trailing.",  1,  "trailing (1)."},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(NumberedName(c.name, c.n), c.numbered) << c.name;
}

}  // namespace
