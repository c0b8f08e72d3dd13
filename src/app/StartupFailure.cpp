/*
 * Looks for the port's holder only when the failure is a CouldNotBindSocket, then words the advice
 * by how that holder runs: as the user service or from a command line. Otherwise the note stays
 * empty.
 */
#include "StartupFailure.h"

#include "ErrorDialog.h"
#include "Exception.h"
#include "PortHolder.h"

std::string StartupFailureNote(const std::exception_ptr& failure, int port,
                               const std::string& procRoot) {
    try {
        // Rethrowing lets the catch clauses tell the type of the held exception; the pointer must
        // not be null.
        std::rethrow_exception(failure);
    } catch (const CouldNotBindSocket&) {
        // Only then is it worth looking for who listens.
    } catch (...) {
        return {};
    }
    const std::optional<PortHolder> holder = FindOwnPortHolder(port, procRoot);
    if (!holder) return {};
    const std::string portText = std::to_string(port);
    const std::string pid = std::to_string(holder->pid);
    // Tested before the command line, since a process in the unit may pass that test too, and the
    // unit is to be stopped through systemctl.
    if (holder->inReceiveUnit) {
        return "Порт " + portText +
               " занят приемником без окна: службой пользователя lanfile-receive (процесс " + pid +
               "). Остановите ее командой\n"
               "systemctl --user stop lanfile-receive\n"
               "и запустите lanfile снова.";
    }
    if (!IsCommandLineReceiver(*holder)) return {};
    return "Порт " + portText + " занят приемником lanfile-cli receive (процесс " + pid +
           "). Остановите его (Ctrl+C в его терминале или kill " + pid +
           ") и запустите lanfile снова.";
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
