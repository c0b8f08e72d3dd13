#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "FuzzScript.h"

// The peer of the end-to-end target: one loopback listener and one thread for the whole
// process. Each input gets a fresh TCP connection; the thread writes the script's bytes into
// its far end and ends them as the script says: the peer's close, a reset, or, for the
// receiving side's own close, CloseConnection on the receiving connection from the peer's
// thread right after the last byte went out, as the server's stop does while a receive runs
// (bytes not yet read are then lost). The far end is reset once the input is done, so that
// no connection waits out its close and no port stays taken.
class FilePeer {
  public:
    // The process's peer; made on the first call.
    static FilePeer& Get();

    // A new connection: our end, for the receiving side; the far end stays with the peer.
    int Connect();
    // Starts writing the script's bytes into the far end. The script's bytes must stay valid
    // until Finish.
    void Start(const FuzzScript& script, TcpConnection& connection);
    // Tells the peer that the receiving side is done, and waits until it has let the far
    // end go. Bounded: the peer's writes never wait for the receiving side's reads.
    void Finish();

  private:
    FilePeer();
    void Run();
    void Write();
    void ResetFar();

    int listener_ = -1;
    int port_ = 0;
    int wake_ = -1;  // an eventfd: readable once the receiving side is done
    int far_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;  // a job is posted and not yet let go
    bool finishing_ = false;
    FuzzScript script_;
    TcpConnection* connection_ = nullptr;
    std::thread thread_;  // lives as long as the process
};
