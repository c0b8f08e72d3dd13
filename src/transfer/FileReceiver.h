#pragma once

#include "DisplayOperations.h"
#include "TIdTCPConnection.h"

// One incoming transfer, on its connection's thread: reads the name line, stores the body
// under the receive folder text followed by the name line's file-name part, and reports
// each step through the display operations. A failure leaves as an exception after the
// folder has been left as it was.
void ReceiveFile(TIdTCPConnection& connection, DisplayOperations& display);
