#include "TIdThreadMgrDefault.h"

#include <pthread.h>

#include <cerrno>
#include <memory>
#include <system_error>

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

void* RunBody(void* raw) {
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
    (*body)();
    return nullptr;
}

}  // namespace

void TIdThreadMgrDefault::StartThread(std::function<void()> body) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStackSize);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, RunBody, owned.get());
    pthread_attr_destroy(&attributes);
    if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
    owned.release();  // the thread owns it now
}
