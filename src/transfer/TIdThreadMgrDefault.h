#pragma once

#include "TIdThreadMgr.h"

// The thread manager that the server makes when none is given: one detached std::thread
// per connection.
class TIdThreadMgrDefault : public TIdThreadMgr {
  public:
    void StartThread(std::function<void()> body) override;
};
