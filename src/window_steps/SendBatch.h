#pragma once

#include <string>
#include <vector>

#include "Cursor.h"
#include "DisplayOperations.h"
#include "Exception.h"
#include "TcpClient.h"
#include "TransferProgressOperations.h"
#include "WireFormat.h"

// What a send started from the window works with besides its files. UI thread.
struct WindowSend {
    TcpClient& client;
    DisplayOperations& display;
    CursorSetter setCursor;                      // empty: the cursor is left alone
    SendProgressOperations* progress = nullptr;  // null: no progress shown
    CancelCheck cancelled;                       // empty: nothing cancels
};

// Two files of one batch that the receiver would store under one name: it keeps only the
// part of the name line after its last backslash, slash or colon.
class SameArrivingName : public Exception {
  public:
    SameArrivingName(const std::string& first, const std::string& second,
                     const std::string& arrivingName);
};

// Sends the files in turn, each over its own connection with the usual status texts, to the
// peer address field's text as it reads when the batch starts. Before anything is sent, two
// files whose names would arrive as one fail with SameArrivingName. A failure ends the
// batch and leaves as an exception; with more than one file the status line then says how
// many went before it. A cancel ends the batch with "Передача прервана." and no failure.
void RunSendBatch(const WindowSend& send, const std::vector<std::string>& files);
