#pragma once
// TCP sockets of the station's servers: an IPv4 listener on every local
// address, the connections it accepts, and the waits that a session thread
// needs. Every wait also ends when one of the session's wake-up descriptors
// (the station's close request, the servers' stop) becomes readable, so no
// thread ever sits in a socket call that a close cannot end. Descriptors are
// close-on-exec (an outside editor started by the station inherits none),
// sends never raise SIGPIPE, and EINTR is retried everywhere.
//
// A Socket belongs to one thread at a time; shutdown() alone may be called by
// another thread while the owner waits (it wakes the owner).

#include "platform/UniqueFd.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::platform::net {

using Millis = std::chrono::milliseconds;

// How a wait ended.
enum class WaitResult {
    Ready,     // the socket is readable (or writable)
    TimedOut,  // the time-out passed first
    Woken,     // a wake-up descriptor became readable first
    Failed,    // poll() itself failed, or the socket is not open
};

// The outcome of one receive.
struct Received {
    WaitResult wait = WaitResult::Failed;
    // When `wait` is Ready: the bytes received, 0 when the peer has closed, -1
    // on a receive error. Otherwise 0.
    long bytes = 0;
};

// What one wait of waitEvents() saw. `wait` is Ready when the socket or the
// nudge descriptor is ready (the flags say which), Woken when a wake-up
// descriptor is readable (they come first), else TimedOut or Failed.
struct Events {
    WaitResult wait = WaitResult::Failed;
    bool readable = false;  // data, the peer's close or an error waits to be received
    bool writable = false;
    bool hungUp = false;    // the connection is over in both directions, or failed
    bool nudged = false;    // the nudge descriptor is readable
};

class Socket {
public:
    Socket() = default;
    explicit Socket(UniqueFd fd) : fd_(std::move(fd)) {}

    // A listening IPv4 TCP socket bound to every local address and `port` (0:
    // any free port), with SO_REUSEADDR so that a restart gets its port back.
    // On failure the socket is not valid and `error` (optional) says why.
    static Socket listenTcp4(std::uint16_t port, int backlog, std::string* error = nullptr);
    // A connection to 127.0.0.1:`port` (tests and tools); invalid on failure.
    static Socket connectLoopback(std::uint16_t port);

    int fd() const { return fd_.get(); }
    bool valid() const { return fd_.valid(); }
    void close() { fd_.reset(); }

    // The port a socket is bound to (a listener on port 0 learns its port
    // here); 0 when unknown.
    std::uint16_t localPort() const;
    // The peer's IPv4 address as "%03d.%03d.%03d.%03d", the bytes in network
    // order; "000.000.000.000" when unknown.
    std::string peerAddressText() const;

    // Waits for a connection on a listener. Ready: `accepted` holds it. Failed:
    // accept() failed and `error` holds errno (a connection that went away
    // before it was taken gives Failed with EAGAIN or ECONNABORTED).
    WaitResult accept(Socket& accepted, std::span<const int> wake, int& error) const;
    // Takes the connection at the head of a listener's queue without waiting
    // (listeners never block): as accept() after its wait, EAGAIN when none.
    WaitResult acceptNow(Socket& accepted, int& error) const;

    // Waits until the socket is readable, the time-out passes or a wake-up
    // descriptor is readable. A negative time-out waits without limit.
    WaitResult waitReadable(Millis timeout, std::span<const int> wake) const;
    WaitResult waitWritable(Millis timeout, std::span<const int> wake) const;
    // Waits until the peer has closed its sending side or the connection has
    // ended (what it sent is not looked at), the time-out passes or a wake-up
    // descriptor is readable.
    WaitResult waitPeerClosing(Millis timeout, std::span<const int> wake) const;

    // Waits until the socket is readable (when `read`) or writable (when
    // `write`), `nudge` (a descriptor of the caller's own, -1 for none) or a
    // wake-up descriptor is readable, or `timeoutMs` passes (-1: no limit). A
    // hang-up or error of the socket counts as ready whatever was asked.
    Events waitEvents(bool read, bool write, int nudge, int timeoutMs, std::span<const int> wake) const;

    // Receives at most `size` bytes that are there now, without waiting: as
    // receive() after a wait that found the socket ready (TimedOut when
    // nothing is there after all).
    Received receiveNow(char* buffer, std::size_t size) const;

    // Waits at most `timeout` for data, then receives at most `size` bytes.
    Received receive(char* buffer, std::size_t size, Millis timeout, std::span<const int> wake) const;

    // Sends all of `data`, waiting for room at most `timeout` in all. Ready
    // once all of it is sent; TimedOut when the time passed first (the peer
    // does not take it), Woken when a wake-up came first, Failed when the
    // connection failed.
    WaitResult sendAll(std::string_view data, Millis timeout, std::span<const int> wake) const;
    // Sends what the socket takes at once, without waiting: the bytes sent, 0
    // when there is no room now, -1 when the connection failed.
    long sendNow(std::string_view data) const;

    // Limits what the system holds of this socket's unsent output (it would
    // otherwise let the buffer grow to megabytes for a peer that does not
    // read); the system doubles the value for its bookkeeping.
    void setSendBuffer(int bytes) const;
    // Sends every write at once instead of holding a small one back until
    // the peer has acknowledged the one before (which a peer that delays its
    // acknowledgements makes take 40 ms).
    void setNoDelay() const;

    // Ends both directions of the connection; the owner's next wait or
    // receive sees the end. Any thread.
    void shutdown() const;

private:
    UniqueFd fd_;
};

// Waits `timeout` unless a wake-up descriptor becomes readable first; true
// when one did.
bool pauseUnlessWoken(Millis timeout, std::span<const int> wake);

// The name of this machine (gethostname), or "localhost" when it has none.
std::string hostName();

}  // namespace quorvel::platform::net
