#pragma once

#include <gtest/gtest.h>

#include <string>

// A suite whose tests share one set of test hosts, set up once for the whole suite: Hosts is
// built when missing() names nothing that the machine lacks, and every test skips loudly
// otherwise. Hosts holds an `error` that is empty when it came up.
template <typename Hosts, std::string (*missing)()>
class SharedHostsTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        skip_ = new std::string(missing());
        if (skip_->empty()) hosts_ = new Hosts;
    }
    static void TearDownTestSuite() {
        delete hosts_;
        hosts_ = nullptr;
        delete skip_;
        skip_ = nullptr;
    }
    void SetUp() override {
        if (!skip_->empty()) GTEST_SKIP() << "SKIPPED: " << *skip_;
        ASSERT_TRUE(hosts_->error.empty()) << hosts_->error;
    }

    static inline Hosts* hosts_ = nullptr;
    static inline std::string* skip_ = nullptr;
};
