// The notification's texts of an arrival: plain, one control character no more than a mark,
// a name no longer than a screen line.
#include <gtest/gtest.h>

#include "ArrivalReport.h"

namespace {

Arrival Stored(std::string name, std::int64_t bytes) {
    Arrival arrival;
    arrival.stored = true;
    arrival.fileName = std::move(name);
    arrival.bytes = bytes;
    arrival.peerAddress = "192.168.1.5";
    return arrival;
}

TEST(ArrivalTexts, TheNameSizeAndSenderAsTheWindowWordsThem) {
    const std::string cut(255, 'x');
    Arrival failed = Stored("a.bin", -1);
    failed.stored = false;
    failed.failureText = "Socket Error # 10054\r\nConnection reset by peer.";
    struct Case {
        const char* label;
        Arrival arrival;
        std::string summary;
        std::string body;
    };
    const Case cases[] = {
        {"stored", Stored("Отчёт.pdf", 12345), "Прием окончен.",
         "Отчёт.pdf\nРазмер файла, байт: 12345\nОтправитель: 192.168.1.5"},
        {"control characters", Stored("a\x1b[2Jb\x7f", 0), "Прием окончен.",
         "a\xEF\xBF\xBD[2Jb\xEF\xBF\xBD\nРазмер файла, байт: 0\nОтправитель: 192.168.1.5"},
        {"a long name is cut", Stored(cut + "yyyy", 1), "Прием окончен.",
         cut + "…\nРазмер файла, байт: 1\nОтправитель: 192.168.1.5"},
        {"cut between characters, never inside one", Stored(std::string(254, 'x') + "ЖЖ", 1),
         "Прием окончен.",
         std::string(254, 'x') + "Ж…\nРазмер файла, байт: 1\nОтправитель: 192.168.1.5"},
        {"failed before its size, a socket failure on one line", failed, "Прием прерван.",
         "a.bin\nОтправитель: 192.168.1.5\nSocket Error # 10054 Connection reset by peer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ArrivalTexts texts = ArrivalNotificationTexts(c.arrival);
        EXPECT_EQ(texts.summary, c.summary);
        EXPECT_EQ(texts.body, c.body);
    }
}

}  // namespace
