// Feeds each input to the receiving side as a peer's bytes over a loopback TCP connection
// (FuzzPeer.h says how an input is read) and checks what comes out against the format.
// Any crash, sanitizer report, leak, uncaught non-platform exception or broken check below is
// a finding.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Exception.h"
#include "FileReceiverRun.h"
#include "FuzzPeer.h"
#include "Stream.h"
#include "TcpConnection.h"
#include "WireModel.h"

namespace {

// A target with old bytes in it: ReceiveToEnd writes from its first byte and must cut it.
constexpr std::string_view kOldBytes = "old bytes that must be cut off";

void CheckLine(WireModel& model, const std::string& line, std::size_t cap, bool closedLocally) {
    if (line.size() > cap) Broken("ReceiveLine returned a line longer than the cap");
    if (!model.InSync()) return;
    const auto expected = model.NextLine();
    if (expected) {
        if (line == *expected) return model.TakeLine();
        // A local close while part of a line was buffered ends the wait with an empty line.
        if (line.empty() && closedLocally) return model.LoseSync();
        Broken("ReceiveLine returned other bytes than the next line");
    }
    if (!line.empty()) Broken("ReceiveLine returned a line that has no LF");
}

void CheckSize(WireModel& model, std::int32_t size) {
    if (!model.InSync()) return;
    const auto expected = model.NextSize();
    if (!expected || *expected != size) Broken("ReceiveSize returned other than the next 4 bytes");
    model.TakeSize();
}

void CheckBody(WireModel& model, const MemoryStream& target, bool whole) {
    if (target.Position() != target.Size()) Broken("ReceiveToEnd left the target uncut");
    if (!model.InSync()) return;
    const std::string_view got(target.Bytes().data(), target.Bytes().size());
    const std::string_view rest = model.Rest();
    if (got != rest.substr(0, got.size())) Broken("ReceiveToEnd wrote other bytes than arrived");
    if (whole && got.size() != rest.size()) Broken("ReceiveToEnd lost bytes before the close");
    model.Take(got.size());
}

// Up to four bare operations in the order byte 1 gives, each failure caught as a peer's
// failure and the next operation run regardless: bytes survive every failure.
void RunOperations(const FuzzScript& script, TcpConnection& connection) {
    WireModel model(script.bytes);
    const std::size_t cap = connection.MaxLineLength;
    bool closedHere = false;
    for (int i = 0; i < 4; ++i) {
        const int code = (script.operations >> (2 * i)) & 3;
        const bool closedLocally = closedHere || script.end == FuzzScript::End::LocalClose;
        try {
            switch (code) {
                case 0:
                    CheckLine(model, connection.ReceiveLine(), cap, closedLocally);
                    break;
                case 1:
                    CheckSize(model, connection.ReceiveSize());
                    break;
                case 2: {
                    MemoryStream target;
                    target.Write(kOldBytes.data(), kOldBytes.size());
                    target.SetPosition(0);
                    connection.ReceiveToEnd(target);
                    const bool whole = script.end == FuzzScript::End::Fin && !closedHere;
                    CheckBody(model, target, whole);
                    break;
                }
                default:
                    connection.CloseConnection();
                    closedHere = true;
                    break;
            }
        } catch (const LineTooLong&) {
            if (model.InSync() && model.RunBeforeLf() <= cap)
                Broken("a line within the cap refused");
            model.LoseSync();
        } catch (const Exception&) {
            model.LoseSync();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const FuzzScript script = FuzzScript::Decode(data, size);
    FuzzPeer peer(script);
    FuzzConnection connection(peer.TakeNearEnd());
    connection.RecvBufferSize = script.recvBufferSize;
    if (script.lineCap != 0) connection.MaxLineLength = script.lineCap;
    peer.Start(connection);
    if (script.bareOperations) {
        RunOperations(script, connection);
    } else {
        RunFileReceiver(script, connection, peer);
    }
    peer.Finish();
    connection.CloseConnection();
    return 0;
}
