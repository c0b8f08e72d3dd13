#include "StartupFailureNote.h"

#include "Exception.h"
#include "MessageBoxes.h"
#include "PortHolder.h"

std::string StartupFailureNote(const std::exception_ptr& failure, int port) {
    try {
        std::rethrow_exception(failure);
    } catch (const CouldNotBindSocket&) {
        // Only then is it worth looking for who listens.
    } catch (...) {
        return {};
    }
    const std::optional<PortHolder> holder = FindOwnPortHolder(port);
    if (!holder || holder->name.empty()) return {};
    const std::string portText = std::to_string(port);
    const std::string pid = std::to_string(holder->pid);
    if (IsCommandLineReceiver(*holder)) {
        return "Порт " + portText + " занят приемником lanfile-cli receive (процесс " + pid +
               "). Остановите его (Ctrl+C в его окне) и запустите lanfile снова.";
    }
    return "Порт " + portText + " занят программой " + holder->name + " (процесс " + pid +
           "). Закройте ее и запустите lanfile снова.";
}

void ShowStartupFailure(const std::exception_ptr& failure, int port) noexcept {
    std::string note;
    try {
        note = StartupFailureNote(failure, port);
    } catch (...) {
        // Without the note the failure is still told.
    }
    ShowException(failure, note);
}
