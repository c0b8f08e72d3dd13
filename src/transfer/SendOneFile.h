#pragma once

#include <functional>
#include <memory>
#include <string>

#include "SendObserver.h"
#include "Stream.h"
#include "TcpClient.h"
#include "WireFormat.h"

// Opens a file's body once the name line has gone. The send holds it until every byte of it
// has gone and lets it go before the close waits for the receiver.
using BodySource = std::function<std::unique_ptr<Stream>()>;

// One file over one transfer connection, as every sender makes it: opens the client's
// connection (to its Host on its Port), writes the transfer for `nameLine` (UTF-8) with the
// body that openBody opens (WriteTransfer), lets the body go, and closes the connection with
// the client's close, which waits to hear whether the receiver kept the file. Reports each
// step to the observer: connecting to Host, connected, the steps of WriteTransfer, and
// disconnected once the close has ended. A failure (a cancel too: TransferCancelled) is
// reported, then leaves as an exception after everything the send took (the body, the
// connection) has been given back: a connection that does not end in the close is closed at
// once, with a reset once its body has begun, so that no peer takes a part for the whole.
// The cancel check is asked at each yield point of WriteTransfer.
void SendOneFile(TcpClient& client, const std::string& nameLine, const BodySource& openBody,
                 SendObserver& observer, const CancelCheck& cancelled = {});
