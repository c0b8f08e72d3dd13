#include "AntiFreeze.h"

#include <mutex>

namespace {

std::mutex gMutex;
AntiFreeze* gAntiFreeze = nullptr;

}  // namespace

AntiFreeze::AntiFreeze() : owner_(std::this_thread::get_id()) {
    std::lock_guard lock(gMutex);
    gAntiFreeze = this;
}

AntiFreeze::~AntiFreeze() {
    std::lock_guard lock(gMutex);
    if (gAntiFreeze == this) gAntiFreeze = nullptr;
}

void AntiFreeze::DoProcess() {
    AntiFreeze* antiFreeze = nullptr;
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
