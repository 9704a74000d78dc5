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
// only a session that is about to fall too far behind.
//
// A writer that puts a whole line on the air (a chat or ADMIN session, which
// runs at the lowest priority among hundreds of others) holds the wake-ups
// meanwhile (HeldWakes): a write that comes within kQuickWrite of the one
// before it (or is the first of the hold) then wakes only readers that fall
// kLaggard behind, and when the hold ends every reader with something new is
// woken. The sessions' work of forwarding a fast line thus comes after its
// last character instead of competing with the writer for the processor
// while the line goes out; a slow line (a write after a longer pause) wakes
// the readers as it goes, one character late. (Waking them at the line end
// from write() was tried: the wake-ups then delay the line's last character
// itself.)

#include "platform/Clock.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel {

class EchoRing {
public:
    static constexpr std::size_t kSize = 256;
    // How far a reader whose last look found text may fall behind before a
    // write wakes it: a quarter of the ring, so that its session has the time
    // of three times as many characters to take them before they are
    // overwritten.
    static constexpr std::uint64_t kLaggard = kSize / 4;
    // Writes this close together make a fast line, whose wake-ups a hold
    // keeps back (a character at 1,200 baud and faster).
    static constexpr std::chrono::milliseconds kQuickWrite{10};

    EchoRing() = default;
    EchoRing(const EchoRing&) = delete;
    EchoRing& operator=(const EchoRing&) = delete;

    // The clock that tells a fast line from a slow one (the real clock until
    // set); `clock` outlives the ring.
    void useClock(const platform::Clock& clock);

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

    // Holds the wake-ups for its lifetime; holds may overlap (several writers).
    class HeldWakes {
    public:
        explicit HeldWakes(EchoRing& ring);
        ~HeldWakes();
        HeldWakes(const HeldWakes&) = delete;
        HeldWakes& operator=(const HeldWakes&) = delete;

    private:
        EchoRing& ring_;
    };

private:
    struct ReaderState;
    using Queue = std::list<ReaderState*>;

    // readFrom() under mutex_.
    std::string takeFrom(std::uint8_t& readIndex) const;
    // Takes `state` out of the queue it waits in, if any. Under mutex_.
    void unqueue(ReaderState& state);
    // Moves the readers of `queue` that are due (all with something new when
    // `all`, else those kLaggard behind) to `due`. Under mutex_.
    void collect(Queue& queue, bool all, std::vector<ReaderState*>& due);
    // Calls the wake-ups of `due`; `lock` holds mutex_ and is released.
    void wake(std::unique_lock<std::mutex>& lock, const std::vector<ReaderState*>& due);
    void releaseWakes();

    mutable std::mutex mutex_;
    std::array<unsigned char, kSize> ring_{};
    std::uint8_t write_ = 0;
    std::uint64_t written_ = 0;  // characters written ever
    int holds_ = 0;
    std::uint64_t heldWrites_ = 0;  // writes since the first hold began
    const platform::Clock* clock_ = nullptr;  // null: the real clock
    platform::Nanos lastWrite_ = 0;
    Queue idle_;     // readers whose last look found nothing: woken by the next write
    Queue behind_;   // readers whose last look found text; both oldest look first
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
