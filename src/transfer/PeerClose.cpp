#include "PeerClose.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <thread>

#include "Exception.h"

bool AwaitPeerClose(SocketHandle socket, int confirmMs, int stallMs,
                    const std::function<void()>& whileWaiting) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    bool peerClosed = false;
    std::int64_t lastUnacknowledged = -1;
    auto movedAt = Clock::now();  // when the acknowledgement last moved on
    auto servedAt = movedAt;      // when whileWaiting last ran
    std::optional<Clock::time_point> acknowledgedAt;
    // Acknowledgements wake no wait: look again after a pause that grows while none comes.
    int pauseMs = 1;
    for (;;) {
        // Input left unread would turn our close into a reset.
        if (!peerClosed) peerClosed = socket_io::DropAvailable(socket);
        // Once the peer's FIN is in, a receive reports no failure any more: a reset that
        // follows it (our bytes reached a socket already closed) is read here.
        socket_io::RaisePendingError(socket);
        const std::int64_t unacknowledged = socket_io::UnacknowledgedBytes(socket);
        const auto now = Clock::now();
        // Our FIN counts as one in the queue, and its acknowledgement may be delayed.
        if (unacknowledged <= 1) {
            if (peerClosed || confirmMs <= 0) return peerClosed;
            if (!acknowledgedAt) acknowledgedAt = now;
        } else if (unacknowledged != lastUnacknowledged) {
            lastUnacknowledged = unacknowledged;
            movedAt = now;
        }

        Clock::time_point deadline = Clock::time_point::max();
        if (acknowledgedAt) {
            deadline = *acknowledgedAt + milliseconds(confirmMs);
            if (now >= deadline) throw NoConfirmation(confirmMs);
        } else if (stallMs > 0) {
            deadline = movedAt + milliseconds(stallMs);
            if (now >= deadline) throw ConnectionTimedOut();
        }
        // Waiting for the close alone, the peer's FIN or reset ends the wait; before that,
        // only the pauses look at the acknowledgement again.
        long long waitMs = acknowledgedAt ? std::numeric_limits<int>::max() : pauseMs;
        if (deadline != Clock::time_point::max()) {
            waitMs = std::min<long long>(waitMs,
                                         std::chrono::ceil<milliseconds>(deadline - now).count());
        }
        if (whileWaiting) waitMs = std::min<long long>(waitMs, kWaitSliceMs);
        pauseMs = std::min(pauseMs * 2, 50);
        // After the peer's FIN the socket is always readable and hung up: only sleep.
        if (peerClosed) {
            std::this_thread::sleep_for(milliseconds(std::max<long long>(waitMs, 0)));
        } else {
            socket_io::WaitReadable(socket, static_cast<int>(waitMs));
        }
        if (whileWaiting && Clock::now() - servedAt >= milliseconds(kWaitSliceMs)) {
            whileWaiting();
            servedAt = Clock::now();
        }
    }
}
