#include "station/EchoRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <chrono>
#include <semaphore>
#include <thread>
#include <vector>

using quorvel::EchoRing;

namespace {

std::string letters(std::size_t n)
{
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text.push_back(char('A' + i % 26));
    return text;
}

}  // namespace

TEST(EchoRing, AReaderBehindGetsWhatTheRingHolds)
{
    struct Case {
        std::size_t behind;
        std::size_t received;  // the newest this many characters
    };
    for (const Case c : {Case{1, 1}, Case{255, 255}, Case{256, 0}, Case{257, 1}, Case{600, 88}}) {
        EchoRing ring;
        ring.write('x');  // the readers start somewhere inside the ring
        std::uint8_t index = ring.writeIndex();
        auto reader = ring.reader([] {});
        const std::string text = letters(c.behind);
        for (char ch : text)
            ring.write(static_cast<unsigned char>(ch));
        const std::string newest = text.substr(text.size() - c.received);
        EXPECT_EQ(ring.readFrom(index), newest) << c.behind << " behind";
        EXPECT_EQ(index, ring.writeIndex());
        EXPECT_EQ(ring.readFrom(index), "");
        EXPECT_EQ(reader.take(), newest) << c.behind << " behind, a session's reader";
        EXPECT_EQ(reader.take(), "");
    }
}

// A session's wake-up comes once between two of its looks: at the first write
// after a look that found nothing; after a look that found text only once it
// has fallen a quarter of the ring behind.
TEST(EchoRing, AReaderIsWokenOnceBetweenTwoLooks)
{
    EchoRing ring;
    int wakes = 0;
    auto reader = ring.reader([&] { ++wakes; });
    ring.write('a');
    ring.write('b');
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(reader.take(), "ab");

    for (std::uint64_t i = 1; i < EchoRing::kLaggard; ++i)
        ring.write('c');
    EXPECT_EQ(wakes, 1) << "a reader that found text looks again by itself";
    ring.write('d');
    EXPECT_EQ(wakes, 2) << "unless it falls too far behind";
    ring.write('e');
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(reader.take(), std::string(EchoRing::kLaggard - 1, 'c') + "de");
    EXPECT_EQ(reader.take(), "");
    ring.write('f');
    EXPECT_EQ(wakes, 3);

    reader.skip();  // what was written is passed over, and the next write wakes it
    ring.write('g');
    EXPECT_EQ(wakes, 4);
    EXPECT_EQ(reader.take(), "g");
}

// A writer that holds the wake-ups while a fast line goes out: the readers
// are woken after it (or when they fall a quarter of the ring behind); a
// slow line wakes them as it goes, one character late.
TEST(EchoRing, HeldWakeUpsComeAfterAFastLine)
{
    quorvel::platform::VirtualClock clock;
    EchoRing ring;
    ring.useClock(clock);
    int idleWakes = 0, behindWakes = 0;
    auto idle = ring.reader([&] { ++idleWakes; });
    auto behind = ring.reader([&] { ++behindWakes; });
    ring.write('a');
    EXPECT_EQ(idle.take(), "a");
    EXPECT_EQ(idle.take(), "");     // its last look found nothing
    EXPECT_EQ(behind.take(), "a");  // its last look found text
    {
        EchoRing::HeldWakes held(ring);
        {
            EchoRing::HeldWakes another(ring);
            for (int i = 0; i < 10; ++i)
                ring.write('b');
        }
        for (std::uint64_t i = 11; i < EchoRing::kLaggard; ++i)
            ring.write('c');
        EXPECT_EQ(idleWakes, 1) << "only the write before the hold";
        EXPECT_EQ(behindWakes, 1);
        ring.write('d');
        EXPECT_EQ(idleWakes, 2) << "laggards are woken during a hold too";
        EXPECT_EQ(behindWakes, 2);
        EXPECT_EQ(idle.take().size(), EchoRing::kLaggard);
        EXPECT_EQ(idle.take(), "");
        EXPECT_EQ(behind.take().size(), EchoRing::kLaggard);
        ring.write('e');
        EXPECT_EQ(idleWakes, 2);
    }
    EXPECT_EQ(idleWakes, 3) << "the end of the hold";
    EXPECT_EQ(behindWakes, 3);
    EXPECT_EQ(idle.take(), "e");
    EXPECT_EQ(behind.take(), "e");
    EXPECT_EQ(idle.take(), "");

    EchoRing::HeldWakes slow(ring);
    ring.write('f');
    EXPECT_EQ(idleWakes, 3) << "the first write of a hold";
    clock.advanceBy(std::chrono::nanoseconds(EchoRing::kQuickWrite).count());  // a slow line
    ring.write('g');
    EXPECT_EQ(idleWakes, 4) << "a write after a pause";
    EXPECT_EQ(idle.take(), "fg");
}

TEST(EchoRing, AReaderEndsWithItsObject)
{
    EchoRing ring;
    int wakes = 0;
    {
        auto reader = ring.reader([&] { ++wakes; });
        ring.write('a');
        EchoRing::Reader moved = std::move(reader);
        EXPECT_EQ(moved.take(), "a");
        EXPECT_EQ(moved.take(), "");
        ring.write('b');
        EXPECT_EQ(wakes, 2);
        EXPECT_EQ(moved.take(), "b");
        EXPECT_EQ(moved.take(), "");
    }
    ring.write('c');
    EXPECT_EQ(wakes, 2);
}

// Writers and sessions on threads of their own: every write moves the index
// by one, and a session that sleeps until it is woken (after a look that
// found nothing) is always woken; after a look that found text it looks again
// by itself soon.
TEST(EchoRing, WritersAndReadersOnThreadsLoseNoStepAndNoWakeUp)
{
    constexpr int kWriters = 4, kReaders = 4, kEach = 5000;
    EchoRing ring;
    std::atomic<bool> writing{true};
    std::atomic<int> lostWakes{0};
    std::vector<std::size_t> received(kReaders, 0);
    std::vector<std::unique_ptr<std::counting_semaphore<>>> wakes;
    std::vector<EchoRing::Reader> rings;
    for (int r = 0; r < kReaders; ++r) {
        wakes.push_back(std::make_unique<std::counting_semaphore<>>(0));
        rings.push_back(ring.reader([&woken = *wakes.back()] { woken.release(); }));
    }
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            std::counting_semaphore<>& woken = *wakes[std::size_t(r)];
            EchoRing::Reader& reader = rings[std::size_t(r)];
            bool foundText = false;
            while (writing) {
                if (foundText) {
                    (void)woken.try_acquire_for(std::chrono::microseconds(200));
                } else if (!woken.try_acquire_for(std::chrono::seconds(5)) && writing) {
                    ++lostWakes;
                }
                const std::size_t n = reader.take().size();
                received[r] += n;
                foundText = n > 0;
            }
            received[r] += reader.take().size();
        });
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                ring.write('a');
        });
    for (auto& t : writers)
        t.join();
    ring.write('z');
    writing = false;
    for (auto& woken : wakes)  // ends the readers' last sleep; each then takes what is left
        woken->release();
    for (auto& t : readers)
        t.join();

    EXPECT_EQ(ring.writeIndex(), (kWriters * kEach + 1) % 256);
    EXPECT_EQ(lostWakes.load(), 0);
    for (std::size_t n : received)
        EXPECT_EQ(n % 256, std::size_t(kWriters * kEach + 1) % 256);
}
