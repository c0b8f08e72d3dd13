#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "DisplayOperations.h"
#include "ExistingFile.h"
#include "TcpConnection.h"

// What the command-line receiver adds to a receive; the window uses none of it.
struct ReceiveExtras {
    bool flush = false;  // as ReceiveFile's flush
    // With Rename the display's target path becomes the stored one once the file is whole.
    ExistingFile existing = ExistingFile::Replace;
    // Called on the connection thread with the number of body bytes stored so far.
    std::function<void(std::int64_t stored)> progress;
};

// One incoming transfer, on its connection's thread: reads the name line, stores the body
// under the receive folder text followed by the name line's file-name part, and reports
// each step through the display operations. A failure leaves as an exception after the
// folder has been left as it was and the status line says "Прием прерван.".
//
// The body ends at the peer's close or at a local close (the server's stop) alike: it is
// the file when it reached its announced size, or when the size is negative and so
// announces no end; a body short of a non-negative size is a failed receive.
//
// With flush, the file's data are on the disk before it gets its name, and its folder's
// entry after: a power loss right after the receive cannot leave an empty or partial file
// under the name.
void ReceiveFile(TcpConnection& connection, DisplayOperations& display, bool flush = false);
void ReceiveFile(TcpConnection& connection, DisplayOperations& display,
                 const ReceiveExtras& extras);

// The part of a name line after its last backslash, slash or colon; the whole line when it
// has none of them.
std::string FileNamePart(const std::string& nameLine);
