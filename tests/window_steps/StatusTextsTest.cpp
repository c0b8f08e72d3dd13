#include "StatusTexts.h"

#include <string>

#include <gtest/gtest.h>

#include "TransferPort.h"
#include "WireFormat.h"

// Every other test compares against these definitions; this one pins them to the texts and
// numbers that users and peers see.
TEST(StatusTexts, EachTextIsTheOneTheUserSees) {
    struct Case {
        const char* defined;
        const char* seen;
    };
    // clang-format off
    const Case cases[] = {
        {kStatusConnecting,      "Подключение ..."},
        {kStatusConnected,       "Подключение выполнено, передача названия."},
        {kStatusSendingFile,     "Передача файла, подождите."},
        {kStatusFileSent,        "Передача файла выполнена."},
        {kStatusDisconnected,    "Клиент отсоединен."},
        {kStatusClientConnected, "Подключился клиент."},
        {kStatusNameReceived,    "Получено имя файла."},
        {kStatusFileCreated,     "Создан пустой файл."},
        {kStatusSizeReceived,    "Получен размер файла."},
        {kStatusReceiving,       "Прием файла, подождите."},
        {kStatusReceived,        "Прием окончен."},
        {kStatusReceiveBroken,   "Прием прерван."},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(std::string(c.defined), c.seen);
}

TEST(StatusTexts, ThePortAndTheLimitAreTheWireFormatsOwn) {
    EXPECT_EQ(kTransferPort, 5002);
    EXPECT_EQ(kMaxByteCount, 2147483647);
    EXPECT_EQ(StreamTooLarge().Message(), "File too large to send: the limit is 2147483647 bytes");
}
