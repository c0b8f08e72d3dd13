#pragma once

#include <string>

#include "DisplayOperations.h"
#include "TIdTCPClient.h"

enum TCursor { crDefault, crHourGlass };

// What the file sender needs of the window besides the display operations. All of it is
// called on the UI thread.
class FileSenderWindow : public DisplayOperations {
  public:
    // Runs the file-open dialog; false when the user cancelled it.
    virtual bool ChooseFile(std::string& path) = 0;
    // The application-wide cursor.
    virtual void SetCursor(TCursor cursor) = 0;
};

// One click on the transfer button: asks for a file, sends it to the peer address on the
// client's port over one transfer connection, and closes it. A failure leaves as an
// exception after everything this run took has been given back.
void RunFileSender(TIdTCPClient& client, FileSenderWindow& window);
