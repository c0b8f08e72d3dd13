// The main of every GUI test: one application object for the whole run.
#include <gtest/gtest.h>

#include "Application.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // CTest sets the offscreen platform for the runs; test discovery and a bare run get it
    // here too, so that no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    Application application(qtArgc, qtArgv);
    return RUN_ALL_TESTS();
}
