#pragma once

#include <functional>
#include <string>

#include "ExistingFile.h"
#include "ReceiveObserver.h"
#include "TcpConnection.h"

// The receive folder's text, read once per receive, when the name line has come; the file
// name is glued straight onto it.
using FolderSource = std::function<std::string()>;

// What becomes of an incoming file beyond the window's defaults.
struct ReceivePolicy {
    // The file's data are on the disk before it gets its name, and its folder's entry after:
    // a power loss right after the receive cannot leave an empty or partial file under it.
    bool flush = false;
    ExistingFile existing = ExistingFile::kReplace;
};

// One incoming transfer, on its connection's thread: reads the name line, stores the body
// under the folder text followed by the name line's file-name part, and reports each step
// to the observer. A failure is reported, then leaves as an exception, after the folder has
// been left as it was.
//
// The body ends at the peer's close, at a local close (the server's stop) or when it goes
// quiet past the connection's idle bound alike: it is
// the file when it reached its announced size, or when the size is negative and so
// announces no end; a body short of a non-negative size is a failed receive.
void ReceiveFile(TcpConnection& connection, const FolderSource& folder, ReceiveObserver& observer,
                 const ReceivePolicy& policy = {});
