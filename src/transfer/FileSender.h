#pragma once

#include <string>

#include "SendObserver.h"
#include "TcpClient.h"

// One send as the window makes it: connects to peerAddress on the client's port, sends the
// file at `path` over one transfer connection, its body gathered in memory first, and closes
// the connection, reporting each step to the observer. A failure is reported, then leaves as
// an exception after everything this send took (the gathered body, the open file, the
// connection) has been given back. Runs on the UI thread, where the anti-freeze lets the
// window's events run at the yield points.
void SendFile(TcpClient& client, const std::string& peerAddress, const std::string& path,
              SendObserver& observer);
