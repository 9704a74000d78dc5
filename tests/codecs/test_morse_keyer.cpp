#include "codecs/MorseKeyer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

using namespace quorvel::codecs;

namespace {

// A keying line on a tick time base: it records how long the line stayed down
// and up, in ticks of the Morse timer, as runs "D10 U14 ...".
class TickLine : public KeyingLine {
public:
    void keyDown() override { change(true); }
    void keyUp() override { change(false); }
    void wait(int ticks) { runTicks_ += ticks; }

    std::string timeline()
    {
        flush();
        std::string s;
        for (const auto& r : runs_)
            s.append(s.empty() ? "" : " ").append(r.first ? "D" : "U").append(std::to_string(r.second));
        return s;
    }
    int downs = 0;

private:
    void change(bool down)
    {
        EXPECT_NE(down, down_) << "line keyed " << (down ? "down" : "up") << " twice";
        downs += down;
        flush();
        down_ = down;
    }
    void flush()
    {
        if (runTicks_ == 0)
            return;
        if (!runs_.empty() && runs_.back().first == down_)
            runs_.back().second += runTicks_;
        else
            runs_.emplace_back(down_, runTicks_);
        runTicks_ = 0;
    }
    bool down_ = false;
    int runTicks_ = 0;
    std::vector<std::pair<bool, int>> runs_;
};

// The timeline a Morse text must give, written in dots and dashes: letters
// separated by one blank, a "/" for each blank character of the text. Dot 10,
// dash 20, 14 after every element, `charGap` after every letter, 6 for a blank.
std::string expectedTimeline(const std::string& morse, int charGap)
{
    std::vector<std::pair<bool, int>> runs;
    auto add = [&](bool down, int ticks) {
        if (!runs.empty() && runs.back().first == down)
            runs.back().second += ticks;
        else
            runs.emplace_back(down, ticks);
    };
    std::istringstream words(morse);
    std::string token;
    while (words >> token) {
        if (token == "/") {
            add(false, 6);
            continue;
        }
        for (char e : token) {
            add(true, e == '.' ? 10 : 20);
            add(false, 14);
        }
        add(false, charGap);
    }
    std::string s;
    for (const auto& r : runs)
        s.append(s.empty() ? "" : " ").append(r.first ? "D" : "U").append(std::to_string(r.second));
    return s;
}

std::string keyText(const std::string& text, bool cwId)
{
    TickLine line;
    MorseKeyer keyer(line);
    const auto wait = [&](int n) { line.wait(n); };
    for (char c : text)
        cwId ? keyer.SendCwIdChar(c, wait) : keyer.SendCwChar(c, wait);
    return line.timeline();
}

}  // namespace

TEST(MorseKeyer, CharactersKeyTheirElementsAndGaps)
{
    struct Case {
        std::string text;
        const char* morse;
    } cases[] = {
        {"SOS", "... --- ..."},
        {"?", "..--.."},
        {"E", "."},
        {"e", "."},
        {"A B", ".- / -..."},
        {"(", "-.--.-"},  // keyed as ")"
        {")", "-.--.-"},
        {":", "...---"},
        {"-", "--.--"},
        {",", "--..--"},
        {".", ".-.-.-"},
        {"/", "-..-."},
        {";", "-.-.-."},
        {"0", "-----"},
        {"9", "----."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyText(c.text, false), expectedTimeline(c.morse, 10)) << c.text;
    // Gaps: 14 inside a letter, 24 between letters, 30 across a blank.
    EXPECT_EQ(keyText("SOS", false),
              "D10 U14 D10 U14 D10 U24 D20 U14 D20 U14 D20 U24 D10 U14 D10 U14 D10 U24");
    EXPECT_EQ(keyText("E", false), "D10 U24");  // 34 ticks
}

TEST(MorseKeyer, CharactersNotSentOnlyWait)
{
    const std::string unsent[] = {" ", "\r", "\n", "\t", "\xE9", "{", "~", "\x7F", "!", "@",
                                  "^", "_", "`", "<", "=", std::string(1, '\0')};
    for (const auto& c : unsent) {
        TickLine line;
        MorseKeyer keyer(line);
        keyer.SendCwChar(static_cast<unsigned char>(c[0]), [&](int n) { line.wait(n); });
        keyer.SendCwIdChar(c[0], [&](int n) { line.wait(n); });  // signed char widened
        EXPECT_EQ(line.downs, 0) << int(static_cast<unsigned char>(c[0]));
        EXPECT_EQ(line.timeline(), "U12") << int(static_cast<unsigned char>(c[0]));
    }
}

TEST(MorseKeyer, CwIdentificationTimeline)
{
    const std::string morse = "-.. . / -. ----- -.-. .- .-.. .-.. / -. ----- -.-. .- .-.. .-.. /";
    const std::string timeline = keyText("de N0CALL N0CALL ", true);
    EXPECT_EQ(timeline, expectedTimeline(morse, 13));
    // Between letters 27 ticks, across a word 33.
    EXPECT_NE(timeline.find("D20 U14 D10 U14 D10 U27 D10 U33 D20"), std::string::npos) << timeline;
}

TEST(MorseKeyer, OneKeyerKeysAtATime)
{
    // Two threads key "S" and "O" at once; every character must reach the line
    // whole, never mixed with elements of the other.
    struct Event {
        int thread;
        bool down;
    };
    std::mutex m;
    std::vector<Event> events;
    thread_local int self = 0;
    class SharedLine : public KeyingLine {
    public:
        SharedLine(std::mutex& m, std::vector<Event>& e) : m_(m), e_(e) {}
        void keyDown() override { record(true); }
        void keyUp() override { record(false); }

    private:
        void record(bool down)
        {
            std::lock_guard g(m_);
            e_.push_back({self, down});
        }
        std::mutex& m_;
        std::vector<Event>& e_;
    } line(m, events);
    MorseKeyer keyer(line);
    constexpr int kChars = 100;
    std::latch start(2);
    auto sender = [&](int id, char c) {
        self = id;
        start.arrive_and_wait();
        for (int i = 0; i < kChars; ++i)
            keyer.SendCwChar(c, [](int) { std::this_thread::yield(); });
    };
    std::thread a(sender, 1, 'S');
    std::thread b(sender, 2, 'O');
    a.join();
    b.join();

    ASSERT_EQ(events.size(), 2u * kChars * 6);
    for (std::size_t i = 0; i < events.size(); i += 6) {
        for (std::size_t k = 0; k < 6; ++k) {
            EXPECT_EQ(events[i + k].thread, events[i].thread) << "character at event " << i << " mixed";
            EXPECT_EQ(events[i + k].down, k % 2 == 0);
        }
    }
}
