// What the command-line program asks of Windows beside the transfer core: what a path names,
// what a folder holds (also past 260 characters and with names outside any code page), the
// spool of a pipe, and the program's own name.
#include <windows.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Folder.h"
#include "FolderWalk.h"
#include "InputSpool.h"
#include "ProgramName.h"
#include "Stream.h"
#include "TestSupport.h"
#include "Utf16.h"

namespace {

using Kind = PathFacts::Kind;

// Copies the UTF-16 units one for one. That holds because wchar_t is 16 bits on Windows, so a
// surrogate pair stays two units.
std::wstring WideText(const std::string& utf8) {
    const std::u16string wide = Utf8ToUtf16(utf8);
    return std::wstring(wide.begin(), wide.end());
}

TEST(CommandLinePiecesTest, APathIsExaminedAsWhatItNames) {
    TempDir dir;
    ASSERT_TRUE(MakeFolder(dir / "папка"));
    WriteFileBytes(dir / "файл.txt", "x");
    // clang-format off
    struct Case { std::string path; Kind kind; bool folder; };
    // A path that names nothing is an answer, kUnknown, and not an exception. NUL can be opened
    // but is neither file nor folder, hence kOther.
    const Case cases[] = {
        {dir / "файл.txt",  Kind::kRegularFile, false},
        {dir / "папка",     Kind::kFolder,      true},
        {dir / "нет",       Kind::kUnknown,     false},
        {"NUL",             Kind::kOther,       false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The second argument must not change the kind, so both its values are held against the
        // same expectation.
        EXPECT_EQ(ExaminePath(c.path, true).kind, c.kind);
        EXPECT_EQ(ExaminePath(c.path, false).kind, c.kind);
        EXPECT_EQ(IsExistingFolder(c.path), c.folder);
    }
}

TEST(CommandLinePiecesTest, AFolderIsKnownAgainHoweverItIsSpelt) {
    TempDir dir;
    ASSERT_TRUE(MakeFolder(dir / "a"));
    ASSERT_TRUE(MakeFolder(dir / "b"));
    const PathFacts a = ExaminePath(dir / "a", true);
    // A trailing separator, a "." and a way through a sibling and back all differ as text, so only
    // the id can show that they are one folder.
    for (const std::string& spelling : {dir / "a\\", dir / "a/.", dir / "b\\..\\a"}) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(ExaminePath(spelling, true).folderId, a.folderId);
    }
    // Without this an id that is the same for every folder would pass the loop above.
    EXPECT_NE(ExaminePath(dir / "b", true).folderId, a.folderId);
}

TEST(CommandLinePiecesTest, AListingJoinsItsPathsWithTheSystemsSeparator) {
    TempDir dir;
    ASSERT_TRUE(MakeFolder(dir / "sub"));
    WriteFileBytes(dir / "sub/Ёлка.txt", "x");
    // Given with or without its trailing separator, the folder must yield the same entry path,
    // with exactly one backslash before the name.
    for (const std::string& folder : {dir / "sub", dir / "sub\\"}) {
        SCOPED_TRACE(folder);
        const FolderListing listing = ListFolder(folder);
        EXPECT_EQ(listing.failure, "");
        ASSERT_EQ(listing.entries.size(), 1u);
        EXPECT_EQ(listing.entries[0].name, "Ёлка.txt");
        EXPECT_EQ(listing.entries[0].path, dir / "sub\\Ёлка.txt");
    }
    // An empty folder has no entries either; the failure text is what tells a folder that could
    // not be listed.
    const FolderListing missing = ListFolder(dir / "нет");
    EXPECT_TRUE(missing.entries.empty());
    EXPECT_NE(missing.failure, "");
}

TEST(CommandLinePiecesTest, FoldersPastTwoHundredSixtyCharactersAreWalked) {
    TempDir dir;
    std::string folder = dir.Path();
    while (folder.size() < 300) {
        folder += "\\" + std::string(40, 'd');
        ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + WideText(folder)).c_str(), nullptr));
    }
    { FileStream(folder + "\\file.bin", kCreate).Write("abc", 3); }
    EXPECT_TRUE(IsExistingFolder(folder));
    EXPECT_EQ(ExaminePath(folder, true).kind, Kind::kFolder);
    EXPECT_EQ(ExaminePath(folder + "\\file.bin", false).kind, Kind::kRegularFile);
    const FolderListing listing = ListFolder(folder);
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].path, folder + "\\file.bin");
    // The folder's own removal does not reach that far: the test takes its tree down itself.
    ::DeleteFileW((L"\\\\?\\" + WideText(folder + "\\file.bin")).c_str());
    // RemoveDirectoryW takes only an empty folder, so the file goes first and then the levels from
    // the deepest up. The loop stops at the TempDir's own folder.
    while (folder.size() > dir.Path().size()) {
        ::RemoveDirectoryW((L"\\\\?\\" + WideText(folder)).c_str());
        folder.resize(folder.find_last_of('\\'));
    }
}

// A pipe's bytes are spooled whole, or not at all past the limit.
TEST(CommandLinePiecesTest, APipeIsSpooledToItsEndWithinTheLimit) {
    // 3 MiB is 48 pieces of 64 KiB, far past the pipe's buffer, so the body gets through only if
    // the reader keeps draining it.
    const std::string body = PatternBytes(3 << 20);
    // clang-format off
    struct Case { std::int64_t limit; bool spooled; };
    // The limit is inclusive: a body of 3145728 bytes passes at 3145728 and is refused at 3145727.
    const Case cases[] = {
        {static_cast<std::int64_t>(body.size()),     true},
        {static_cast<std::int64_t>(body.size()) - 1, false},
    };
    // clang-format on
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        const std::string name = "\\\\.\\pipe\\lanfile-spool-" +
                                 std::to_string(::GetCurrentProcessId()) + "-" +
                                 std::to_string(++round);
        const HANDLE server =
            ::CreateNamedPipeW(WideText(name).c_str(), PIPE_ACCESS_OUTBOUND,
                               PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0, nullptr);
        ASSERT_NE(server, INVALID_HANDLE_VALUE);
        // The server needs a thread of its own: ConnectNamedPipe waits for a client, and that
        // client is the SpoolNamedPipe call further down.
        std::thread writer([&] {
            // A client that opens the pipe before this call makes it return FALSE with
            // ERROR_PIPE_CONNECTED, which still means a connected pipe.
            if (!::ConnectNamedPipe(server, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) {
                return;
            }
            DWORD put = 0;
            for (std::size_t at = 0; at < body.size(); at += put) {
                const auto piece =
                    static_cast<DWORD>(std::min<std::size_t>(body.size() - at, 1 << 16));
                // In the refused case the reader leaves early and the write fails; that ends the
                // loop and is no failure of the test.
                if (!::WriteFile(server, body.data() + at, piece, &put, nullptr)) break;
            }
            // Until the reader has taken every byte or gone; then the close is its end.
            ::FlushFileBuffers(server);
            ::CloseHandle(server);
        });
        std::unique_ptr<FileStream> spool;
        // An exception must not skip the join below: destroying a thread that is still joinable
        // ends the whole process.
        try {
            spool = SpoolNamedPipe(name, c.limit);
        } catch (const std::exception& failure) {
            ADD_FAILURE() << failure.what();
        }
        writer.join();
        ASSERT_EQ(spool != nullptr, c.spooled);
        if (!spool) continue;
        EXPECT_EQ(spool->Size(), static_cast<std::int64_t>(body.size()));
        std::string read(body.size(), '\0');
        // Nothing seeks first, so the spool has to come back positioned at its first byte.
        EXPECT_EQ(spool->Read(read.data(), read.size()), body.size());
        EXPECT_EQ(read, body);
    }
}

TEST(CommandLinePiecesTest, TheProgramsNameHasNoFolderAndNoExtension) {
    EXPECT_STREQ(ProgramName(), "platform_test");
}

}  // namespace
