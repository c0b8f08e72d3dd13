#include "TIdAntiFreeze.h"

#include <mutex>

namespace {

std::mutex gMutex;
TIdAntiFreeze* gAntiFreeze = nullptr;

}  // namespace

TIdAntiFreeze::TIdAntiFreeze() : owner_(std::this_thread::get_id()) {
    std::lock_guard lock(gMutex);
    gAntiFreeze = this;
}

TIdAntiFreeze::~TIdAntiFreeze() {
    std::lock_guard lock(gMutex);
    if (gAntiFreeze == this) gAntiFreeze = nullptr;
}

void TIdAntiFreeze::DoProcess() {
    TIdAntiFreeze* antiFreeze = nullptr;
    {
        std::lock_guard lock(gMutex);
        if (gAntiFreeze != nullptr && gAntiFreeze->owner_ == std::this_thread::get_id()) {
            antiFreeze = gAntiFreeze;
        }
    }
    // Only the owning thread may destroy the component, and it is here: the pointer stays
    // good without the lock, which must not be held while nested events run.
    if (antiFreeze == nullptr || !antiFreeze->Active || antiFreeze->OnlyWhenIdle) return;
    if (antiFreeze->ProcessEvents) antiFreeze->ProcessEvents();
}
