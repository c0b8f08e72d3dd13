#pragma once

#include <cstddef>
#include <memory>

#include "ThreadManager.h"

// The thread manager that the server makes when none is given. Each connection runs on a
// thread of its own; a thread whose connection has ended waits a while for the next one
// instead of ending, since starting a thread costs more than a small file's whole receive.
// At most kMaxIdle threads wait, each for at most kIdleSeconds; letting the manager go ends
// the waiting ones, and busy ones end when their connection does.
//
// Threads: StartThread is called by the listener thread; IdleThreadCount by any.
class DefaultThreadManager : public ThreadManager {
  public:
    static constexpr int kMaxIdle = 32;
    static constexpr int kIdleSeconds = 10;

    DefaultThreadManager();
    ~DefaultThreadManager() override;
    DefaultThreadManager(const DefaultThreadManager&) = delete;
    DefaultThreadManager& operator=(const DefaultThreadManager&) = delete;

    void StartThread(std::function<void()> body) override;
    // Threads waiting for a connection now.
    std::size_t IdleThreadCount() const;

  private:
    struct Pool;
    const std::shared_ptr<Pool> pool_;
};
