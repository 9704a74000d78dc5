#pragma once
// The echo ring: the last 256 characters that went on the air, which every chat
// and ADMIN user receives. Several writers (the file sender, chat and ADMIN
// sessions) and readers use it at once from any thread; each reader keeps its
// own 8-bit read index.
//
// A reader k characters behind gets all k while k is below 256; from 256 on it
// gets only the newest k modulo 256, without notice (nothing records how far
// readers are behind).
//
// Hundreds of sessions may read the ring while one writer puts a line on the
// air a character at a time, so a write wakes as few of them as it can. A
// session reads through a Reader, whose wake-up is called at most once between
// two of its looks: by the first write after a look that found nothing, or,
// when its last look found text, only once it has fallen kLaggard characters
// behind. A session that found text therefore looks again by itself a little
// later and forwards everything written meanwhile in one go; the writer wakes
// only a session that is about to fall too far behind. (Waking the sessions at
// a line end as well was tried: the wake-ups of hundreds of sessions then
// delay the line's last character itself.)

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace quorvel {

class EchoRing {
public:
    static constexpr std::size_t kSize = 256;
    // How far a reader whose last look found text may fall behind before a
    // write wakes it: a quarter of the ring, so that its session has the time
    // of three times as many characters to take them before they are
    // overwritten.
    static constexpr std::uint64_t kLaggard = kSize / 4;

    EchoRing() = default;
    EchoRing(const EchoRing&) = delete;
    EchoRing& operator=(const EchoRing&) = delete;

    // Stores `c` at the write index and advances it, as one step; then wakes
    // the readers that are due.
    void write(unsigned char c);
    // The write index (`txEchoWrite`): where the next character goes, 0 to 255.
    std::uint8_t writeIndex() const;
    // Everything from `readIndex` up to the write index, oldest first; moves
    // `readIndex` to the write index.
    std::string readFrom(std::uint8_t& readIndex) const;

    class Reader;
    // A reader at the write index; `wake` is called on a writer's thread (it
    // must not block) when the reader is due to look.
    Reader reader(std::function<void()> wake);

private:
    struct ReaderState;
    using Queue = std::list<ReaderState*>;

    // readFrom() under mutex_.
    std::string takeFrom(std::uint8_t& readIndex) const;
    // Takes `state` out of the queue it waits in, if any. Under mutex_.
    void unqueue(ReaderState& state);

    mutable std::mutex mutex_;
    std::array<unsigned char, kSize> ring_{};
    std::uint8_t write_ = 0;
    std::uint64_t written_ = 0;  // characters written ever
    Queue idle_;     // readers whose last look found nothing: woken by the next write
    Queue behind_;   // readers whose last look found text, oldest look first
    // Held while wake-ups are called; a reader that ends waits for it.
    std::mutex waking_;
};

struct EchoRing::ReaderState {
    std::function<void()> wake;
    std::uint8_t index = 0;
    std::uint64_t lookedAt = 0;  // `written_` at the last look
    Queue* queue = nullptr;      // idle_, behind_ or none (woken, not looked yet)
    Queue::iterator place;
};

// One session's place in the ring. Movable; ends its wake-up when destroyed
// (a call under way has returned by then).
class EchoRing::Reader {
public:
    Reader() = default;
    Reader(Reader&& other) noexcept = default;
    Reader& operator=(Reader&& other) noexcept;
    ~Reader();

    // Everything written since the last look (the newest k modulo 256 of k
    // characters when 256 or more), oldest first.
    std::string take();
    // Moves to the write index without taking anything.
    void skip();

private:
    friend class EchoRing;
    void end();

    EchoRing* ring_ = nullptr;
    std::unique_ptr<ReaderState> state_;
};

}  // namespace quorvel
