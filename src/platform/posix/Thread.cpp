#include "Thread.h"

#include <pthread.h>

#include <memory>
#include <system_error>

void StartDetachedThread(std::size_t stackBytes, std::function<void()> body) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int error = pthread_create(
        &thread, &attributes,
        [](void* raw) -> void* {
            const std::unique_ptr<std::function<void()>> run(
                static_cast<std::function<void()>*>(raw));
            (*run)();
            return nullptr;
        },
        owned.get());
    pthread_attr_destroy(&attributes);
    if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
    owned.release();  // the thread owns it now
}
