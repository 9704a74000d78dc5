#include "station/EchoRing.h"

#include <gtest/gtest.h>

#include <atomic>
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
        ring.write('x');  // the reader starts somewhere inside the ring
        std::uint8_t reader = ring.writeIndex();
        const std::string text = letters(c.behind);
        for (char ch : text)
            ring.write(static_cast<unsigned char>(ch));
        EXPECT_EQ(ring.readFrom(reader), text.substr(text.size() - c.received)) << c.behind << " behind";
        EXPECT_EQ(reader, ring.writeIndex());
        EXPECT_EQ(ring.readFrom(reader), "");
    }
}

TEST(EchoRing, WritersAndReadersOnThreadsLoseNoWriteIndexStep)
{
    constexpr int kWriters = 4, kReaders = 4, kEach = 5000;
    EchoRing ring;
    std::atomic<int> wakes{0};
    auto subscription = ring.subscribe([&] { ++wakes; });
    std::atomic<bool> writing{true};
    std::vector<std::size_t> received(kReaders, 0);
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            std::uint8_t index = 0;
            while (writing)
                received[r] += ring.readFrom(index).size();
            received[r] += ring.readFrom(index).size();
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
    writing = false;
    for (auto& t : readers)
        t.join();

    // Every write moved the index by one: none was lost to another writer.
    EXPECT_EQ(ring.writeIndex(), (kWriters * kEach) % 256);
    EXPECT_EQ(wakes.load(), kWriters * kEach);
    for (std::size_t n : received)
        EXPECT_EQ(n % 256, std::size_t(kWriters * kEach) % 256);
}

TEST(EchoRing, ASubscriptionEndsWithItsObject)
{
    EchoRing ring;
    int wakes = 0;
    {
        auto subscription = ring.subscribe([&] { ++wakes; });
        ring.write('a');
        EchoRing::Subscription moved = std::move(subscription);
        ring.write('b');
    }
    ring.write('c');
    EXPECT_EQ(wakes, 2);
}
