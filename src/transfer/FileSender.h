#pragma once

#include <string>

#include "SendObserver.h"
#include "TcpClient.h"
#include "WireFormat.h"

// One send as the window makes it: connects to peerAddress on the client's port, sends the
// file at `path` over one transfer connection, its body streamed from the open file in
// pieces, and closes the connection, reporting each step to the observer. The size field is
// the file's size when it was opened. A failure (a cancel too: TransferCancelled) is
// reported, then leaves as an exception after everything this send took (the open file, the
// connection) has been given back. Runs on the UI thread, where the anti-freeze lets the
// window's events run at the yield points, after the name line and after each piece of the
// body, and where the cancel check is asked after each of them.
void SendFile(TcpClient& client, const std::string& peerAddress, const std::string& path,
              SendObserver& observer, const CancelCheck& cancelled = {});
