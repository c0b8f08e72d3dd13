#include <memory>

#include "ApplicationIcon.h"
#include "ApplicationTitle.h"
#include "ErrorDialog.h"
#include "TApplication.h"
#include "Unit1.h"

int main(int argc, char** argv) {
    // The command line is not read: the toolkit is handed the program's name alone.
    char fallbackName[] = "lanfile";
    int qtArgc = 1;
    char* qtArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName, nullptr};
    TApplication application(qtArgc, qtArgv);
    application.setApplicationName(ApplicationTitle());
    application.setWindowIcon(ApplicationIcon());

    std::unique_ptr<TForm1> form;
    try {
        // Builds the window and activates the receiving server; a failure here means the
        // window is never shown.
        form = std::make_unique<TForm1>();
        form->show();
        TApplication::exec();
    } catch (...) {
        ShowException(std::current_exception());
    }
    // The window's destruction sets the closing mark, stops the server, then takes the
    // controls down.
    form.reset();
    return 0;
}
