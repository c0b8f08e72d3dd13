#pragma once

#include <string>

#include "SendObserver.h"
#include "TcpClient.h"
#include "WireFormat.h"

// One send as the window makes it (SendOneFile): connects to peerAddress on the client's
// port and sends the file at `path` under its full path as the name line, the file opened
// only once the name line has gone and held without sharing until its body has been sent.
// The size field is the file's size when it was opened. Runs on the UI thread, where the
// anti-freeze lets the window's events run at the yield points, after the name line and
// after each piece of the body, and where the cancel check is asked after each of them.
void SendFile(TcpClient& client, const std::string& peerAddress, const std::string& path,
              SendObserver& observer, const CancelCheck& cancelled = {});
