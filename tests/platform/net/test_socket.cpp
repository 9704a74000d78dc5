// The socket layer of the servers on 127.0.0.1.

#include "platform/EventFd.h"
#include "platform/net/Socket.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <thread>

namespace quorvel::platform::net {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// A listener, one connection to it, and the accepted end.
struct Pair {
    // Port 0 lets the system choose a free port. The accept uses no wake descriptors and its error
    // is ignored, so tests check server.valid() where it matters.
    Pair()
    {
        listener = Socket::listenTcp4(0, 4);
        client = Socket::connectLoopback(listener.localPort());
        int error = 0;
        listener.accept(server, {}, error);
    }
    Socket listener;
    Socket client;
    Socket server;
};

bool closeOnExec(const Socket& s)
{
    // FD_CLOEXEC set means a program started with exec does not inherit the socket.
    return (::fcntl(s.fd(), F_GETFD) & FD_CLOEXEC) != 0;
}

TEST(Socket, AListenerOnPortZeroLearnsItsPortAndTheAcceptedPeerIsLoopback)
{
    Pair pair;
    ASSERT_TRUE(pair.server.valid());
    EXPECT_NE(pair.listener.localPort(), 0);
    // The peer address is written with three digits per octet, and a default Socket reports all
    // zeros.
    EXPECT_EQ(pair.server.peerAddressText(), "127.000.000.001");
    EXPECT_EQ(Socket().peerAddressText(), "000.000.000.000");
    EXPECT_TRUE(closeOnExec(pair.listener));
    EXPECT_TRUE(closeOnExec(pair.server));
    EXPECT_TRUE(closeOnExec(pair.client));
}

TEST(Socket, AReceiveEndsOnDataTimeOutCloseOrWakeUp)
{
    Pair pair;
    EventFd wake;
    const int wakeFd = wake.fd();
    char buffer[16];

    // Nothing has been sent and the wake descriptor is not yet signalled, so only the 50 ms limit
    // can end this wait.
    auto r = pair.server.receive(buffer, sizeof buffer, 50ms, {&wakeFd, 1});
    EXPECT_EQ(r.wait, WaitResult::TimedOut);

    ASSERT_EQ(pair.client.sendAll("hi", 1s, {}), WaitResult::Ready);
    r = pair.server.receive(buffer, sizeof buffer, 1s, {&wakeFd, 1});
    EXPECT_EQ(r.wait, WaitResult::Ready);
    EXPECT_EQ(std::string(buffer, std::size_t(r.bytes)), "hi");

    // A wake-up ends even a wait without limit, at once.
    std::thread waker([&] {
        std::this_thread::sleep_for(20ms);
        wake.signal();
    });
    const auto before = SteadyClock::now();
    // Only the other thread's signal can end this wait, and the 2 s bound catches a wait that
    // hangs instead.
    r = pair.server.receive(buffer, sizeof buffer, Millis(-1), {&wakeFd, 1});
    waker.join();
    EXPECT_EQ(r.wait, WaitResult::Woken);
    EXPECT_LT(SteadyClock::now() - before, 2s);
    // Clearing the event keeps it from waking the receive that follows.
    wake.clear();

    pair.client.close();
    r = pair.server.receive(buffer, sizeof buffer, 1s, {&wakeFd, 1});
    // A closed peer reads as Ready with zero bytes, the mark of end of stream.
    EXPECT_EQ(r.wait, WaitResult::Ready);
    EXPECT_EQ(r.bytes, 0);
}

TEST(Socket, ShutdownFromAnotherThreadEndsTheOwnersWait)
{
    Pair pair;
    std::thread killer([&] {
        std::this_thread::sleep_for(20ms);
        // shutdown from another thread makes the blocked receive see end of stream long before its
        // 10 s limit.
        pair.server.shutdown();
    });
    char buffer[16];
    const auto r = pair.server.receive(buffer, sizeof buffer, 10s, {});
    killer.join();
    EXPECT_EQ(r.wait, WaitResult::Ready);
    EXPECT_EQ(r.bytes, 0);
}

TEST(Socket, SendsNeverBlockForLongerThanAskedToAPeerThatDoesNotRead)
{
    Pair pair;
    const std::string block(1 << 16, 'x');
    long total = 0;
    // Non-blocking 64 KiB sends continue until one returns 0, meaning the buffers are full; 1000
    // rounds cap the loop.
    for (int i = 0; i < 1000; ++i) {
        const long n = pair.server.sendNow(block);
        ASSERT_GE(n, 0);
        if (n == 0)
            break;
        total += n;
    }
    EXPECT_GT(total, 0);
    EXPECT_EQ(pair.server.sendNow(block), 0) << "the socket's buffers should be full by now";
    const auto before = SteadyClock::now();
    // sendAll must give up with TimedOut after 100 ms rather than wait for the peer to read.
    EXPECT_EQ(pair.server.sendAll(block, 100ms, {}), WaitResult::TimedOut);
    EXPECT_LT(SteadyClock::now() - before, 2s);
    pair.client.close();
    // The closed peer's reset can take a moment to arrive, so up to ten 10 ms pauses wait for
    // sendNow to start failing.
    for (int i = 0; i < 10 && pair.server.sendNow("y") >= 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(pair.server.sendNow("y"), -1) << "a send to a closed peer fails (and raises no SIGPIPE)";
    EXPECT_EQ(pair.server.sendAll("y", 1s, {}), WaitResult::Failed);
}

TEST(Socket, AcceptEndsOnAWakeUp)
{
    const Socket listener = Socket::listenTcp4(0, 4);
    EventFd wake;
    const int wakeFd = wake.fd();
    // The event is signalled before accept, so accept returns Woken at once without taking a
    // connection.
    wake.signal();
    Socket accepted;
    int error = 0;
    EXPECT_EQ(listener.accept(accepted, {&wakeFd, 1}, error), WaitResult::Woken);
    EXPECT_FALSE(accepted.valid());
    // The event is still set, so pauseUnlessWoken returns true at once despite its 10 s limit.
    EXPECT_TRUE(pauseUnlessWoken(10s, {&wakeFd, 1}));
    wake.clear();
    const auto before = SteadyClock::now();
    // Once cleared, the pause runs its full 30 ms and returns false; elapsed time is checked
    // against 25 ms.
    EXPECT_FALSE(pauseUnlessWoken(30ms, {&wakeFd, 1}));
    EXPECT_GE(SteadyClock::now() - before, 25ms);
}

}  // namespace
}  // namespace quorvel::platform::net
