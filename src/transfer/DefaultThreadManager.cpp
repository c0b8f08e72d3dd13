#include "DefaultThreadManager.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>

#include "Thread.h"

namespace {

// A connection thread needs little stack; a bound keeps a thousand waiting peers small
// (the default would reserve 8 MiB each). The sanitizers need several times more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kStackSize = std::size_t{2} << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr std::size_t kStackSize = std::size_t{2} << 20;
#else
constexpr std::size_t kStackSize = std::size_t{256} << 10;
#endif
#else
constexpr std::size_t kStackSize = std::size_t{256} << 10;
#endif

}  // namespace

// What the manager and its threads share; each thread holds it, so it outlives the manager
// for as long as a thread still runs.
struct DefaultThreadManager::Pool {
    std::mutex mutex;
    std::condition_variable handedOver;
    // Bodies handed to waiting threads and not yet taken: never more than idle.
    std::deque<std::function<void()>> bodies;
    int idle = 0;
    bool closing = false;

    // Runs body, then the bodies handed over while waiting, until none comes in time.
    static void Serve(const std::shared_ptr<Pool>& pool, std::function<void()> body) {
        for (;;) {
            body();
            body = nullptr;
            std::unique_lock lock(pool->mutex);
            if (pool->closing || pool->idle >= kMaxIdle) return;
            ++pool->idle;
            pool->handedOver.wait_for(lock, std::chrono::seconds(kIdleSeconds),
                                      [&] { return pool->closing || !pool->bodies.empty(); });
            --pool->idle;
            if (pool->bodies.empty()) return;
            body = std::move(pool->bodies.front());
            pool->bodies.pop_front();
        }
    }
};

DefaultThreadManager::DefaultThreadManager() : pool_(std::make_shared<Pool>()) {}

DefaultThreadManager::~DefaultThreadManager() {
    const std::lock_guard lock(pool_->mutex);
    pool_->closing = true;
    pool_->handedOver.notify_all();
}

std::size_t DefaultThreadManager::IdleThreadCount() const {
    const std::lock_guard lock(pool_->mutex);
    return static_cast<std::size_t>(pool_->idle) - pool_->bodies.size();
}

void DefaultThreadManager::StartThread(std::function<void()> body) {
    {
        const std::lock_guard lock(pool_->mutex);
        if (static_cast<std::size_t>(pool_->idle) > pool_->bodies.size()) {
            pool_->bodies.push_back(std::move(body));
            pool_->handedOver.notify_one();
            return;
        }
    }
    StartDetachedThread(kStackSize, [pool = pool_, body = std::move(body)]() mutable {
        Pool::Serve(pool, std::move(body));
    });
}
