#pragma once

#include <functional>
#include <optional>
#include <string>

#include "DisplayOperations.h"
#include "TcpClient.h"

enum Cursor { DefaultCursor, BusyCursor };

// Asks for the file to send: its path, or nothing when the user cancelled.
using FileChooser = std::function<std::optional<std::string>()>;
// Sets the application-wide cursor.
using CursorSetter = std::function<void(Cursor)>;

// One click on the transfer button: asks for a file, sends it to the display's peer address
// on the client's port over one transfer connection, and closes it. A failure leaves as an
// exception after everything this run took has been given back. All of it runs on the UI
// thread; without a cursor setter the cursor is left alone.
void RunFileSender(TcpClient& client, DisplayOperations& display, const FileChooser& chooseFile,
                   const CursorSetter& setCursor = {});
