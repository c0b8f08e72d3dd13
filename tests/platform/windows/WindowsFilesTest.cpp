// The Windows file twins where Windows differs from POSIX: the body's hidden file and its
// one-step commit, share modes in place of locks, a target that another program holds, long
// paths, the sweep of stale files.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Exception.h"
#include "FolderSlot.h"
#include "Stream.h"
#include "Utf16.h"

namespace {

namespace fs = std::filesystem;

// The code under test takes paths as UTF-8, while the test's own Win32 calls take them wide; this
// leads from the second to the first.
std::string Narrow(const std::wstring& wide) {
    return Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

// A fresh folder under the system's temporary one, removed with what it holds.
class Folder {
  public:
    Folder() {
        static std::atomic<int> count{0};
        // The process id keeps parallel test processes apart, the counter keeps apart the folders
        // of one process.
        path_ = fs::temp_directory_path().wstring() + L"lanfile-files-" +
                std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++count);
        fs::create_directories(path_);
    }
    ~Folder() {
        std::error_code ignored;
        // The prefix lets the removal reach trees deeper than 260 characters, and the error_code
        // form keeps a failed removal from throwing out of the destructor.
        fs::remove_all(L"\\\\?\\" + path_, ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::wstring& Path() const { return path_; }
    std::string Text() const { return Narrow(path_); }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

  private:
    std::wstring path_;
};

void Write(const std::wstring& path, const std::string& bytes) {
    // CREATE_ALWAYS empties a file that exists already, and share mode 0 makes the open fail while
    // anyone else has the file open.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    // ASSERT leaves only this helper, not the test that called it; it also needs the function to
    // return void.
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError();
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
}

std::string Read(const std::wstring& path) {
    // Deletion is not shared, so a file that is still open with delete access cannot be read here.
    // Any failed open gives "<missing>", not only an absent file, hence the tests let go of their
    // slot before they read.
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    // One read of at most 4096 bytes: enough for the short bodies here, while a longer file would
    // come back cut.
    std::string bytes(4096, '\0');
    DWORD got = 0;
    ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    ::CloseHandle(file);
    bytes.resize(got);
    return bytes;
}

// The names a folder holds, hidden ones too, each with H when it is hidden (Wine shows
// every name that starts with a dot as hidden); sorted. markHidden false: the names alone.
std::string Listing(const std::wstring& folder, bool markHidden = true) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry{};
    const HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return "<no folder>";
    do {
        const std::wstring name = entry.cFileName;
        // In a do-while, continue goes to the condition, so the next entry is still fetched.
        if (name == L"." || name == L"..") continue;
        const bool hidden = markHidden && (entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
        names.push_back(Narrow(name) + (hidden ? " H;" : ";"));
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
    // The order in which FindNextFileW gives names depends on the file system; sorted, the result
    // can be compared as one string.
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string& name : names) all += name;
    return all;
}

std::unique_ptr<FolderSlot> Slot(const std::string& folder) {
    // The counter is shared by every slot in the process and never starts again, so no two slots
    // draw the same hidden name.
    static std::atomic<int> count{0};
    return FolderSlot::Open(folder, [] { return ".part-" + std::to_string(++count); });
}

void WriteBody(FolderSlot& slot, const std::string& bytes) {
    ASSERT_TRUE(slot.CreateHidden(true));
    ASSERT_EQ(slot.File().Write(bytes.data(), bytes.size()), bytes.size());
}

TEST(WindowsFilesTest, TheBodyIsHiddenUntilItGetsItsNameInOneStep) {
    const Folder folder;
    auto slot = Slot(folder.Text());
    ASSERT_NE(slot, nullptr);
    WriteBody(*slot, "body");
    // The number 1 holds only while no earlier slot in this process has drawn a name, as when the
    // case runs in a process of its own.
    EXPECT_EQ(Listing(folder.Path()), ".part-1 H;");
    ASSERT_TRUE(slot->FlushFile());
    // The body is flushed before it gets its name, and the commit is made with the file still
    // open; CloseFile comes after it.
    ASSERT_EQ(slot->CommitWithoutReplace("Привет.txt"), FolderSlot::Commit::kDone);
    slot->CloseFile();
    EXPECT_TRUE(slot->FlushFolder());
    slot.reset();
    EXPECT_EQ(Listing(folder.Path()), "Привет.txt;");
    EXPECT_EQ(Read(folder / L"Привет.txt"), "body");
}

TEST(WindowsFilesTest, ACommitWithoutReplaceLeavesANameTakenMeanwhile) {
    const Folder folder;
    auto slot = Slot(folder.Text());
    WriteBody(*slot, "new");
    // The name is taken after the body was written, so only the commit itself can notice it.
    Write(folder / L"taken.txt", "old");
    EXPECT_EQ(slot->CommitWithoutReplace("taken.txt"), FolderSlot::Commit::kNameTaken);
    // Dropping a slot that did not commit must also remove its hidden body: the listing below has
    // no .part- name left.
    slot.reset();
    EXPECT_EQ(Listing(folder.Path()), "taken.txt;");
    EXPECT_EQ(Read(folder / L"taken.txt"), "old");
}

TEST(WindowsFilesTest, ATargetThatAnotherProgramHoldsUndeletableIsLeftWhole) {
    const Folder folder;
    Write(folder / L"held.txt", "old");
    // Another program reads it and lets nobody delete or rename it meanwhile.
    const HANDLE other = ::CreateFileW((folder / L"held.txt").c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    auto slot = Slot(folder.Text());
    // The hold succeeds although the other program bars deletion. The refusal comes only at the
    // commit, as kNameTaken and not as an exception.
    ASSERT_TRUE(slot->HoldExisting("held.txt"));
    WriteBody(*slot, "new");
    EXPECT_EQ(slot->CommitReplacing("held.txt"), FolderSlot::Commit::kNameTaken);
    slot.reset();
    ::CloseHandle(other);
    EXPECT_EQ(Listing(folder.Path()), "held.txt;");
    EXPECT_EQ(Read(folder / L"held.txt"), "old");
}

TEST(WindowsFilesTest, AHeldTargetIsReplacedAndRefusedToASecondReceive) {
    const Folder folder;
    Write(folder / L"t.txt", "old");
    auto first = Slot(folder.Text());
    ASSERT_TRUE(first->HoldExisting("t.txt"));
    auto second = Slot(folder.Text());
    // The first slot's hold shuts the second out before any body is written, so two receives
    // cannot both set out to replace one file.
    EXPECT_FALSE(second->HoldExisting("t.txt"));
    second.reset();
    WriteBody(*first, "new");
    EXPECT_EQ(first->CommitReplacing("t.txt"), FolderSlot::Commit::kDone);
    first->CloseFile();
    first.reset();
    EXPECT_EQ(Listing(folder.Path()), "t.txt;");
    EXPECT_EQ(Read(folder / L"t.txt"), "new");
}

TEST(WindowsFilesTest, AFolderPastTheOldPathLimitTakesFiles) {
    const Folder folder;
    std::wstring deep = folder.Path();
    // Each level adds 61 characters, so the loop ends with a path of 300 to 360.
    while (deep.size() < 300) {
        deep += L"\\" + std::wstring(60, L'd');
        ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr)) << ::GetLastError();
    }
    // The slot gets the plain path, without the prefix and with a trailing backslash: getting past
    // the limit is its own work.
    auto slot = Slot(Narrow(deep) + "\\");
    ASSERT_NE(slot, nullptr);
    WriteBody(*slot, "deep");
    ASSERT_EQ(slot->CommitWithoutReplace("f.txt"), FolderSlot::Commit::kDone);
    slot->CloseFile();
    slot.reset();
    EXPECT_EQ(Read(L"\\\\?\\" + deep + L"\\f.txt"), "deep");
}

TEST(WindowsFilesTest, AnExclusiveOpenShutsEveryOtherOpenerOut) {
    const Folder folder;
    Write(folder / L"f.txt", "x");
    const std::string path = folder.Text() + "\\f.txt";
    {
        FileStream held(path, kOpenRead | kShareExclusive);
        EXPECT_THROW(FileStream(path, kOpenRead | kShareExclusive), FileOpenError);
        // A plain read is refused too, so the exclusion does not depend on the second opener
        // asking for it.
        EXPECT_THROW(FileStream(path, kOpenRead), FileOpenError);
    }
    // The refusal lasts only as long as the holder: the same open succeeds once the scope above
    // has closed it.
    EXPECT_NO_THROW(FileStream(path, kOpenRead | kShareExclusive));
}

TEST(WindowsFilesTest, OnlyAFileOnADiskOpens) {
    const Folder folder;
    // clang-format off
    const char* const refused[] = {
        "NUL",          // a device in every folder
        "CONIN$",       // the console
        "",             // the folder itself, below
    };
    // clang-format on
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        const std::string path = *name ? std::string(name) : folder.Text();
        EXPECT_THROW(FileStream(path, kOpenRead), FileOpenError);
    }
}

TEST(WindowsFilesTest, TheSweepTakesOurFilesThatNothingHoldsWhateverTheirAge) {
    const Folder folder;
    for (const wchar_t* name : {L".part-old", L".part-left", L".part-held", L"other-old"})
        Write(folder / name, "x");
    // A day and an hour ago, in FILETIME.
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER then{{now.dwLowDateTime, now.dwHighDateTime}};
    // FILETIME counts units of 100 nanoseconds, 10000000 to a second: 25 hours are 90000 seconds,
    // or 900000000000 units.
    then.QuadPart -= 25ULL * 3600 * 10000000;
    const FILETIME old{then.LowPart, then.HighPart};
    // Only these two are aged. The fresh .part-left must go as well, which shows that age does not
    // protect it, and other-old must stay, which shows that age alone does not condemn a file.
    for (const wchar_t* name : {L".part-old", L"other-old"}) {
        const HANDLE file = ::CreateFileW((folder / name).c_str(), FILE_WRITE_ATTRIBUTES, 0,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ::SetFileTime(file, nullptr, nullptr, &old);
        ::CloseHandle(file);
    }
    // Held as a running receive holds its file: written, shared for deletion alone.
    const HANDLE held =
        ::CreateFileW((folder / L".part-held").c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The cutoff lies 24 hours back, so .part-old is an hour past it and .part-left well inside.
    // The handle on .part-held is closed only after the sweep, since that hold is what keeps the
    // file.
    RemoveStaleFiles(
        folder.Text(), [](const char* name) { return std::string(name).rfind(".part-", 0) == 0; },
        std::time(nullptr) - 24 * 3600);
    ::CloseHandle(held);
    // What a killed receiver left goes at once, old or new; a running receive's file stays.
    EXPECT_EQ(Listing(folder.Path(), false), ".part-held;other-old;");
}

}  // namespace
