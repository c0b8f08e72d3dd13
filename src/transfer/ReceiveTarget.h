#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "FileDescriptor.h"
#include "Stream.h"

// The file that one receive writes. The bytes go into a hidden temporary file beside the
// target, created exclusively, and only Commit puts it in place of the target, in one
// rename. Until then the folder holds what it held: a receive that fails leaves an existing
// file byte for byte as it was and no new file behind.
//
// While a receive runs it holds its target: a second receive of the same target, in this
// process or (for an existing file) in another one that locks too, fails to open it.
//
// Threads: one connection thread uses an object; any number of them may run at once.
class ReceiveTarget {
  public:
    // Opens the target path for a receive, failing as the original platform's file open
    // would: "Cannot open file <path>" for an existing file that cannot be written (or is
    // held by another receive), "Cannot create file <path>" for a file that cannot be made.
    // fileName is the part of the path that came from the peer.
    ReceiveTarget(const std::string& targetPath, const std::string& fileName);
    // Removes the temporary file unless committed; lets the target go.
    ~ReceiveTarget();
    ReceiveTarget(const ReceiveTarget&) = delete;
    ReceiveTarget& operator=(const ReceiveTarget&) = delete;

    // Where the body goes, from its first byte.
    TStream& Stream() { return *stream_; }
    // Puts the received file in place of the target; fails with "Stream write error".
    void Commit();

  private:
    struct Claim;

    void Open(const std::string& fileName);
    void GiveBack();

    std::string targetPath_;
    std::string tempPath_;
    std::unique_ptr<TFileStream> stream_;
    std::unique_ptr<Claim> claim_;
    FileDescriptor lock_;  // an existing target, locked against other receiving processes
    bool committed_ = false;
};
