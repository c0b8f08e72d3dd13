// The error dialog's text: the period rule, the note after it, the message of a failure.
#include "WindowTexts.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "Exception.h"

namespace {

struct TextCase {
    const char* what;
    std::string message;
    std::string shown;
};

const TextCase kTexts[] = {
    {"empty", "", ""},
    {"10061", SocketError(10061).Message(), "Socket Error # 10061\r\nConnection refused."},
    {"10066", SocketError(10066).Message(), "Socket Error # 10066\r\nDirectory not empty."},
    {"11001", SocketError(11001).Message(), "Socket Error # 11001\r\n"},
    {"10035", SocketError(10035).Message(), "Socket Error # 10035\r\nOperation would block. "},
    {"path ending in a letter", FileOpenError("/tmp/a.txt").Message(),
     "Cannot open file /tmp/a.txt."},
    {"path ending in a dot", FileOpenError("/tmp/a.").Message(), "Cannot open file /tmp/a."},
    {"Cyrillic last letter", "Файл", "Файл."},
    {"digit", "10", "10."},
    {"slash sorts after the dot", "/tmp/", "/tmp/."},
    {"minus, comma and bang sort before it", "a-,!", "a-,!"},
};

TEST(ErrorDialogText, APeriodIsAppendedOnlyAfterACharacterSortingAfterIt) {
    for (const TextCase& row : kTexts) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(ErrorDialogText(row.message), row.shown);
    }
}

TEST(ErrorDialogText, ANoteFollowsAfterAnEmptyLineAndGainsNoPeriod) {
    // clang-format off
    const struct {
        const char* what;
        std::string message;
        std::string note;
        std::string shown;
    } cases[] = {
        {"after a letter", "Port in use", "systemctl --user stop x", "Port in use.\n\nsystemctl --user stop x"},
        {"after a dot",    "Port in use.", "kill 42",                 "Port in use.\n\nkill 42"},
        {"no message",     "",             "kill 42",                 "\n\nkill 42"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ErrorDialogText(c.message, c.note), c.shown);
    }
}

TEST(FailureDialogMessage, OurFailuresTellTheirMessageAnythingElseNothing) {
    EXPECT_EQ(FailureDialogMessage(std::make_exception_ptr(SocketError(10061))),
              "Socket Error # 10061\r\nConnection refused.");
    EXPECT_EQ(FailureDialogMessage(std::make_exception_ptr(std::runtime_error("inner"))), "");
    EXPECT_EQ(FailureDialogMessage(std::make_exception_ptr(42)), "");
}

}  // namespace
