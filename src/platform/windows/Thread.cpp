#include "Thread.h"

#include <process.h>
#include <windows.h>

#include <cerrno>
#include <memory>
#include <system_error>

void StartDetachedThread(std::size_t stackBytes, std::function<void()> body) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    // The stack size is what the thread reserves; its pages are committed as it grows.
    const std::uintptr_t thread = ::_beginthreadex(
        nullptr, static_cast<unsigned>(stackBytes),
        [](void* raw) -> unsigned {
            const std::unique_ptr<std::function<void()>> run(
                static_cast<std::function<void()>*>(raw));
            (*run)();
            return 0;
        },
        owned.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) throw std::system_error(errno, std::generic_category(), "_beginthreadex");
    owned.release();  // the thread owns it now
    // Nobody joins it: its handle is not needed.
    ::CloseHandle(reinterpret_cast<HANDLE>(thread));
}
