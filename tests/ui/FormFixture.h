#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "Unit1.h"

// A main window whose receiving server listens on a port the system picks and stores
// into a fresh folder.
class FormFixture : public testing::Test {
  protected:
    FormFixture() : form_(std::make_unique<TForm1>(0)) {
        form_->Edit2.setText(QString::fromStdString(folder_.Path() + "/"));
    }

    TForm1& Form() { return *form_; }
    int ServerPort() const { return form_->IdTCPServer1.BoundPort(); }

    TempDir folder_;
    std::unique_ptr<TForm1> form_;
};
