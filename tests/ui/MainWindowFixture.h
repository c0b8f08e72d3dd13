#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "MainWindow.h"
#include "TestSupport.h"
#include "WindowControls.h"

// A main window whose receiving server listens on a port the system picks and stores
// into a fresh folder.
class MainWindowFixture : public testing::Test {
  protected:
    MainWindowFixture() : mainWindow_(std::make_unique<MainWindow>(0)) {
        ReceiveFolderEdit(*mainWindow_).setText(QString::fromStdString(folder_.Path() + "/"));
    }

    MainWindow& Window() { return *mainWindow_; }
    int ServerPort() const { return mainWindow_->Server().BoundPort(); }

    TempDir folder_;
    std::unique_ptr<MainWindow> mainWindow_;
};
