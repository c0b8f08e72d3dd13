#pragma once

#include "FuzzPeer.h"

// Runs the file receiver on the connection, into a fresh receive folder that holds one
// existing file, and checks what it leaves: a completed receive has stored exactly the body
// under one name, a failed one has left the folder as it was, and nothing lands outside it.
void RunFileReceiver(const FuzzScript& script, TcpConnection& connection, FuzzPeer& peer);
