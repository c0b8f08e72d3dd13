#pragma once

#include <memory>
#include <string>

#include "ExistingFile.h"
#include "Stream.h"

class FolderSlot;

// The file that one receive writes. The bytes go into a file without a name in the
// target's folder, and only Commit gives it the target's name: a receive that fails, a
// crash, a kill or a power loss leave the folder as it was, an existing file byte for byte,
// and nothing new behind. Where the file system has no unnamed files, a hidden temporary
// file beside the target stands in; its name follows kHiddenPrefix and kHiddenSuffix, and
// SweepStaleReceiveFiles removes those that a crash left. An incoming name of that pattern
// is refused ("Cannot create file <path>"), so that the sweep only ever finds our own.
//
// The folder is held open from the start, so the file lands in the folder that the target
// path named when the receive began, even when that folder is renamed in the meantime.
// An existing entry under the target name is probed without following a symlink: a link
// is replaced by the received file, never written through.
//
// While a receive runs it holds its target: a second receive of the same target, in this
// process or (for an existing file) in another one that locks too, fails to open it.
//
// `existing` says what becomes of a file that is there under the target name. Keep refuses
// the receive at once ("File exists: <path>") and, should one appear meanwhile, at Commit;
// Rename neither holds nor touches it: Commit gives the file the first free name of
// "name", "name (1).ext", "name (2).ext", ..., each taken only if nothing has it, so that
// receives of one name at once all land.
//
// Threads: one connection thread uses an object; any number of them may run at once.
class ReceiveTarget {
  public:
    static constexpr const char* kHiddenPrefix = ".lanfile-";
    static constexpr const char* kHiddenSuffix = ".part";

    // Opens the target path for a receive, failing as a file open does:
    // "Cannot open file <path>" for an existing file that cannot be written (or is
    // held by another receive), "Cannot create file <path>" for a file that cannot be made.
    // fileName is the part of the path that came from the peer. With flush, Commit puts the
    // data on the disk before the file gets its name, and the folder after.
    ReceiveTarget(const std::string& targetPath, const std::string& fileName, bool flush = false,
                  ExistingFile existing = ExistingFile::kReplace);
    // Lets the file go unless committed, and the target with it.
    ~ReceiveTarget();
    ReceiveTarget(const ReceiveTarget&) = delete;
    ReceiveTarget& operator=(const ReceiveTarget&) = delete;

    // Where the body goes, from its first byte.
    Stream& File();
    // Gives the received file the target's name; fails with "Stream write error".
    void Commit();
    // Where Commit put the file: the target path, or with Rename the numbered name in the
    // target's folder.
    std::string StoredPath() const;

    // Test seams. Without unnamed files, receives take the hidden named file, as on a file
    // system that has none. The flush observer is called after each flush that a commit
    // makes, on the committing thread; nullptr for none.
    enum class Flushed { kData, kFolder };
    using FlushObserver = void (*)(Flushed what, const std::string& targetPath);
    static void AllowUnnamedFiles(bool allowed);
    static void ObserveFlushes(FlushObserver observer);

  private:
    struct Claim;

    void Open(const std::string& fileName);
    void PlaceNumbered();
    void GiveBack();

    const std::string targetPath_;
    const bool flush_;
    const ExistingFile existing_;
    std::string name_;                  // the target's name in its folder
    std::string storedName_;            // the name Commit gave the file
    std::unique_ptr<FolderSlot> slot_;  // the target's folder, held from the start
    std::unique_ptr<Claim> claim_;
};

// Removes from the folder the hidden files of receives (see ReceiveTarget) that are older
// than a day: regular files of this user whose names follow the pattern, nothing else.
// What a crash or an older version left behind goes; a receive that is running now keeps
// its file. Failures are silent: the folder stays as it is.
void SweepStaleReceiveFiles(const std::string& folder);

// "name (n).ext": the number goes before the last dot, or at the end when there is none
// or the name starts with it (".profile (1)").
std::string NumberedName(const std::string& name, int n);
