// The test run asks for each machine code page in turn (LANG under Wine); this shows that
// it got the one it asked for, so that the other tests ran under it.
#include <windows.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

TEST(CodePage, TheMachinesAnsiCodePageIsTheOneTheRunAskedFor) {
    const char* wanted = std::getenv("LANFILE_EXPECTED_CODE_PAGE");
    if (wanted == nullptr) {
        GTEST_SKIP() << "SKIPPED: LANFILE_EXPECTED_CODE_PAGE is not set (scripts/test-windows.sh "
                        "sets it)";
    }
    EXPECT_EQ(std::to_string(::GetACP()), wanted);
}
