// Sockets work once the network is started, from any thread, however often it is asked.
// Under CTest each case runs in a process of its own, so nothing has started it before.
#include "NetworkStartup.h"

#include <winsock2.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

TEST(NetworkStartup, StartsOnceForEveryThreadAndSocketsWorkAfter) {
    const SOCKET before = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (before != INVALID_SOCKET) {
        ::closesocket(before);
        GTEST_SKIP() << "SKIPPED: sockets were started in this process already (run through CTest)";
    }
    EXPECT_EQ(::WSAGetLastError(), WSANOTINITIALISED);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([] { StartNetworking(); });
    for (auto& thread : threads) thread.join();
    StartNetworking();
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(listener, INVALID_SOCKET) << ::WSAGetLastError();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << ::WSAGetLastError();
    EXPECT_EQ(::listen(listener, 1), 0) << ::WSAGetLastError();
    ::closesocket(listener);
}
