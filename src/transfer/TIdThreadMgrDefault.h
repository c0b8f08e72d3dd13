#pragma once

#include <cstddef>
#include <memory>

#include "TIdThreadMgr.h"

// The thread manager that the server makes when none is given. Each connection runs on a
// thread of its own; a thread whose connection has ended waits a while for the next one
// instead of ending, since starting a thread costs more than a small file's whole receive.
// At most kMaxIdle threads wait, each for at most kIdleSeconds; letting the manager go ends
// the waiting ones, and busy ones end when their connection does.
//
// Threads: StartThread is called by the listener thread; IdleThreadCount by any.
class TIdThreadMgrDefault : public TIdThreadMgr {
  public:
    static constexpr int kMaxIdle = 32;
    static constexpr int kIdleSeconds = 10;

    TIdThreadMgrDefault();
    ~TIdThreadMgrDefault() override;
    TIdThreadMgrDefault(const TIdThreadMgrDefault&) = delete;
    TIdThreadMgrDefault& operator=(const TIdThreadMgrDefault&) = delete;

    void StartThread(std::function<void()> body) override;
    // Threads waiting for a connection now.
    std::size_t IdleThreadCount() const;

  private:
    struct Pool;
    const std::shared_ptr<Pool> pool_;
};
