#include "StartupFailureNote.h"

#include <algorithm>
#include <cctype>

#include "Exception.h"
#include "MessageBoxes.h"
#include "PortHolder.h"

namespace {

bool IsCommandLineProgram(const PortHolder& holder) {
    std::string name = holder.name;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name == "lanfile-cli.exe" || IsCommandLineReceiver(holder);
}

}  // namespace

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
    if (IsCommandLineProgram(*holder)) {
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
