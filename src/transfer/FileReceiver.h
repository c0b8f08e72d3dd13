#pragma once

#include <string>

#include "DisplayOperations.h"
#include "TIdTCPConnection.h"

// One incoming transfer, on its connection's thread: reads the name line, stores the body
// under the receive folder text followed by the name line's file-name part, and reports
// each step through the display operations. A failure leaves as an exception after the
// folder has been left as it was and the status line says "Прием прерван.".
void ReceiveFile(TIdTCPConnection& connection, DisplayOperations& display);

// The part of a name line after its last backslash, slash or colon; the whole line when it
// has none of them.
std::string FileNamePart(const std::string& nameLine);
