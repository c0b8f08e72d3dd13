#include <cstdio>
#include <cstring>
#include <memory>

#include "Application.h"
#include "ApplicationIcon.h"
#include "ApplicationTitle.h"
#include "ErrorDialog.h"
#include "MainWindow.h"
#include "NetworkVersion.h"
#include "QtTranslations.h"
#include "StartupFailure.h"
#include "TerminationSignals.h"
#include "TransferPort.h"

namespace {

// --help and --version answer on standard output before anything else starts: no display
// is needed and the port is not opened. Returns true when one was answered.
bool AnswerInformationalOption(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("lanfile %s (network layer %.*s)\n", LANFILE_VERSION,
                        static_cast<int>(kNetworkVersion.size()), kNetworkVersion.data());
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf(
                "Usage: lanfile [--help | --version]\n"
                "Sends single files to other computers on the LAN and receives theirs, over\n"
                "TCP port 5002, in a window. Other arguments are ignored.\n"
                "Without a display, use lanfile-cli (lanfile-cli --help).\n");
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (AnswerInformationalOption(argc, argv)) return 0;

    // Any other argument is ignored: the toolkit is handed the program's name alone.
    char fallbackName[] = "lanfile";
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName, nullptr};
    Application application(qtArgc, qtArgv);
    application.setApplicationName(ApplicationTitle());
    application.setWindowIcon(ApplicationIcon());
    // The desktop entry it belongs to: its icon and name in docks and window lists.
    application.setDesktopFileName(QStringLiteral("lanfile"));
    InstallQtTranslations();
    // Outlives the window, so that a second signal during the shutdown waits for it too.
    TerminationSignals terminationSignals;

    std::unique_ptr<MainWindow> mainWindow;
    try {
        // Builds the window and activates the receiving server; a failure here means the
        // window is never shown.
        mainWindow = std::make_unique<MainWindow>(kTransferPort);
        mainWindow->show();
        Application::exec();
    } catch (...) {
        // Before the window exists it is the port in use, most likely: the dialog says by
        // whom when this user's own receiver holds it.
        if (mainWindow) {
            ShowException(std::current_exception());
        } else {
            ShowStartupFailure(std::current_exception(), kTransferPort);
        }
    }
    // The window's destruction sets the closing mark, stops the server, then takes the
    // controls down.
    mainWindow.reset();
    return 0;
}
