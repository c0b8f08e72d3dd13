#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "Stream.h"

// A folder as the file system knows it, however its path is spelled.
struct FolderKey {
    std::uint64_t volume = 0;
    std::uint64_t node = 0;
    auto operator<=>(const FolderKey&) const = default;
};

// What a folder holds under a name, its links not followed.
enum class FolderEntry { kNone, kFile, kLink, kFolder, kOther, kUnknown };

// The longest name of a folder's entry, and the longest path, that this system takes.
std::size_t LongestName();
std::size_t LongestPath();

// Whether this system refuses a file name (UTF-8, without its folder) or gives it another
// meaning than a file of that name: on Windows the names of WindowsRefusesName; none on
// POSIX, beyond those that no system takes.
bool SystemRefusesName(const std::string& name);

// The place in one folder where one incoming file is written, and then given its name in
// one step: until then no program that lists the folder sees it under a name it could take
// for the file, and a failure, a crash or a power loss leaves no partial file under that
// name. The folder is held from Open on, so the file lands in the folder that the path
// named then, even when the folder is renamed meanwhile.
//
// Threads: one thread at a time uses a slot; any number of slots may be in use at once.
class FolderSlot {
  public:
    // The folder at folderPath, or nullptr when it cannot be opened. hiddenName gives a
    // fresh name each call, for the files that live in the folder under a hidden name.
    static std::unique_ptr<FolderSlot> Open(const std::string& folderPath,
                                            std::function<std::string()> hiddenName);
    // Drops the file unless it was committed.
    virtual ~FolderSlot() = default;

    virtual FolderKey Key() const = 0;
    virtual FolderEntry Probe(const std::string& name) const = 0;
    // Holds the file there under name for writing, against other receives of this program
    // in any process, until the slot goes; the file that CreateHidden makes then takes its
    // permissions. False when it cannot be written or held.
    virtual bool HoldExisting(const std::string& name) = 0;
    // Makes the file that the body goes into: one without any name where the system has
    // such files and `unnamed` allows them, else under a hidden name. False when none can
    // be made.
    virtual bool CreateHidden(bool unnamed) = 0;
    // The file, from CreateHidden until it is committed.
    virtual FileStream& File() = 0;
    // Puts the file's data on the disk; false when that failed.
    virtual bool FlushFile() = 0;

    enum class Commit { kDone, kNameTaken, kFailed };
    // Gives the file the name only if nothing has it.
    virtual Commit CommitWithoutReplace(const std::string& name) = 0;
    // Gives the file the name in place of whatever has it, so that at every moment the name
    // is the old entry or the new file. kNameTaken: another program holds the file under the
    // name so that it cannot be replaced (Windows); it stays whole.
    virtual Commit CommitReplacing(const std::string& name) = 0;
    // After a commit: closes the file.
    virtual void CloseFile() = 0;
    // After a commit: puts the folder's entries on the disk; false when that failed.
    virtual bool FlushFolder() = 0;
};

// Removes from a folder the regular files of this user whose names `ours` accepts and that
// were last changed before changedBefore; nothing else. Where the system can tell whether a
// program holds such a file open (Windows: a receive holds its file open until it ends), one
// that nothing holds goes whatever its age, so that what a killed receiver left is gone at
// the next start, and one that is held stays. Failures are silent: the folder stays as it is.
void RemoveStaleFiles(const std::string& folderPath, const std::function<bool(const char*)>& ours,
                      std::time_t changedBefore);
