// The one road of a character to the air, driven as a text file, a chat line
// and the ADMIN session drive it, in every mode: what reaches the echo ring,
// the encoders and the sending client, in order.
#include "air/AirRoad.h"
#include "station/Vocabulary.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace quorvel {
namespace {

std::string ch(int c)
{
    return std::string(1, char(c));
}

// Encoders and a client that write what they are asked into one event list.
struct Recorder final : AirRoad::Encoders, AirClient {
    std::vector<std::string> events;
    int mode = MODE_MILITARY;
    int modeAfterPskWait = -1;  // the mode an operator picks while a chat line waits
    int length = 0;  // `QELTAutoLine72`

    int stationMode() override { return mode; }
    int lineLength() override { return length; }
    void echo(unsigned char c) override { events.push_back("ring " + ch(c)); }
    void SendChar(int code) override { events.push_back("char " + ch(code)); }
    void SendBaudotChar(int c, int m) override { events.push_back("baudot " + ch(c) + "/" + std::to_string(m)); }
    // The air macro of '^' expands to '*' here, so that what goes on shows it.
    int ExpandMacro(int c, int m) override
    {
        events.push_back("air macro " + ch(c) + "/" + std::to_string(m));
        return c == '^' ? '*' : c;
    }
    void SendCwChar(int c) override { events.push_back("cw " + ch(c)); }
    void holdMorseTimer() override { events.push_back("hold Morse"); }
    void releaseMorseTimer() override { events.push_back("release Morse"); }
    void PskSendChar(int code, int flag) override
    {
        events.push_back("psk " + std::to_string(code) + "," + std::to_string(flag));
    }
    void waitPskPending(int count) override
    {
        events.push_back("wait psk " + std::to_string(count));
        if (modeAfterPskWait >= 0)
            mode = modeAfterPskWait;
    }
    // The chat macro of '^' shows '~' to the client.
    int chatMacro(char c) override
    {
        events.push_back("chat macro " + ch(c));
        return c == '^' ? '~' : c;
    }
    void sendByte(int c) override { events.push_back("client " + ch(c)); }
};

enum class Caller { File, Chat, Admin };

struct Case {
    const char* name;
    Caller caller;
    int mode;  // the file's mode, or the station's for a session
    std::string text;
    std::vector<std::string> expected;  // including what the end of the line does
    int modeAfterPskWait = -1;
};

AirOptions optionsOf(Caller caller, int mode)
{
    switch (caller) {
    case Caller::File: return AirOptions::file(mode);
    case Caller::Chat: return AirOptions::chatLine(63);
    case Caller::Admin: return AirOptions::adminByte(63);
    }
    return {};
}

class AirRoadTable : public ::testing::TestWithParam<Case> {};

TEST_P(AirRoadTable, EachCallerKeepsItsOwnRoadInEachMode)
{
    const Case& c = GetParam();
    Recorder recorder;
    // A file goes out in its own mode whatever the station's is now.
    recorder.mode = c.caller == Caller::File ? MODE_CW + 1 : c.mode;
    recorder.modeAfterPskWait = c.modeAfterPskWait;
    AirRoad road(recorder);
    {
        AirLine line;
        for (char x : c.text)
            road.send(x, optionsOf(c.caller, c.mode), line, c.caller == Caller::File ? nullptr : &recorder);
        recorder.events.push_back("line ends");
    }
    EXPECT_EQ(recorder.events, c.expected);
}

const Case kCases[] = {
    // ASCII: a file expands the air macros first and the ring and the air get
    // the expansion; a chat line puts the character as typed on both, and its
    // client gets the chat macro's answer.
    {"FileAscii", Caller::File, MODE_ASCII, "^a",
     {"air macro ^/0", "ring *", "char *", "air macro a/0", "ring a", "char a", "line ends"}},
    {"ChatAscii", Caller::Chat, MODE_ASCII, "^a",
     {"ring ^", "char ^", "chat macro ^", "client ~", "ring a", "char a", "chat macro a", "client a", "line ends"}},
    {"AdminAscii", Caller::Admin, MODE_ASCII, "^a", {"ring ^", "baudot ^/0", "ring A", "baudot A/0", "line ends"}},
    // PSK31: a chat line runs the chat macro, idles the engine, waits for
    // room and runs the macro again; a file does none of it.
    {"FilePsk31", Caller::File, MODE_PSK31, "a", {"air macro a/4", "ring a", "char a", "line ends"}},
    {"ChatPsk31", Caller::Chat, MODE_PSK31, "a",
     {"chat macro a", "psk 0,0", "wait psk 2", "ring a", "char a", "chat macro a", "client a", "line ends"}},
    {"ChatPsk31ModeChangedWhileWaiting", Caller::Chat, MODE_PSK31, "a",
     {"chat macro a", "psk 0,0", "wait psk 2", "ring A", "baudot A/1", "chat macro A", "client A", "line ends"},
     MODE_ITA2},
    {"AdminPsk31", Caller::Admin, MODE_PSK31, "a", {"ring A", "baudot A/4", "line ends"}},
    // Five-bit: upper case on the ring and the encoder for everybody; only a
    // chat line answers its client.
    {"FileIta2", Caller::File, MODE_ITA2, "a^", {"ring A", "baudot A/1", "ring ^", "baudot ^/1", "line ends"}},
    {"ChatTelex", Caller::Chat, MODE_TELEX, "a^",
     {"ring A", "baudot A/2", "chat macro A", "client A", "ring ^", "baudot ^/2", "chat macro ^", "client ~",
      "line ends"}},
    {"AdminMilitary", Caller::Admin, MODE_MILITARY, "a", {"ring A", "baudot A/3", "line ends"}},
    // Morse: a file keys alone; a chat line writes the ring, answers the
    // client with the macro's text alone and holds the Morse timer for the
    // whole line.
    {"FileCw", Caller::File, MODE_CW, "ab", {"cw a", "cw b", "line ends"}},
    {"ChatCw", Caller::Chat, MODE_CW, "ab",
     {"ring a", "chat macro a", "hold Morse", "cw a", "ring b", "chat macro b", "cw b", "line ends",
      "release Morse"}},
    {"AdminCw", Caller::Admin, MODE_CW, "a", {"ring A", "baudot A/5", "line ends"}},
    // A mode the station does not know: a file still uses the five-bit
    // encoder, a chat line carries nothing.
    {"FileUnknownMode", Caller::File, MODE_CW + 1, "a", {"ring A", "baudot A/6", "line ends"}},
    {"ChatUnknownMode", Caller::Chat, MODE_CW + 1, "a", {"line ends"}},
};

INSTANTIATE_TEST_SUITE_P(CallersAndModes, AirRoadTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The wrap rule: sessions only, in the five-bit modes; a chat line's column
// starts again at each line end, the ADMIN session's only at an inserted
// CR LF; the chat tests the blank that its client sees.
TEST(AirRoad, OnlyTheSessionsWrapAndEachCountsItsColumnsItsOwnWay)
{
    // The blank: in column 6 counted through the CR, in column 3 after it.
    const std::string text = "ab\rcd e";
    const auto run = [&](const AirOptions& options, AirClient* withClient, Recorder& r) {
        AirRoad road(r);
        AirLine line;
        for (char c : text)
            road.send(c, options, line, withClient);
        return line.column;
    };
    const auto wraps = [](const Recorder& r) {
        return std::count(r.events.begin(), r.events.end(), "baudot \n/3");
    };
    Recorder file, chat, admin, none;
    for (Recorder* r : {&file, &chat, &admin, &none})
        r->length = 40;
    none.length = 0;  // no limit: no wrap at all

    run(AirOptions::file(MODE_MILITARY), nullptr, file);
    EXPECT_EQ(wraps(file), 0) << "a file never wraps";

    EXPECT_EQ(run(AirOptions::chatLine(4), &chat, chat), 4) << "the CR put the chat's column back";
    EXPECT_EQ(wraps(chat), 0) << "the blank is in column 3 of the chat's line";

    EXPECT_EQ(run(AirOptions::adminByte(4), &admin, admin), 1) << "the ADMIN column ran on past the CR";
    ASSERT_EQ(wraps(admin), 1);
    const std::vector<std::string> tail(std::find(admin.events.begin(), admin.events.end(), "baudot  /3"),
                                        admin.events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"baudot  /3", "ring \r", "baudot \r/3", "client \r", "ring \n",
                                              "baudot \n/3", "client \n", "ring E", "baudot E/3"}))
        << "the CR LF goes to the ring, the air and the client after the blank";
    // Past the line length any character wraps.
    Recorder longLine;
    longLine.length = 3;
    EXPECT_EQ(run(AirOptions::adminByte(63), &longLine, longLine), 3) << "wrapped after the 'c' of column 4";
    EXPECT_EQ(wraps(longLine), 1);

    run(AirOptions::adminByte(4), &none, none);
    EXPECT_EQ(wraps(none), 0) << "a line length of 0 means no limit";
}

// The idle between sends: LTRS in every mode but ASCII, which idles silently.
TEST(AirRoad, TheIdleCodeIsLtrsInEveryModeButAscii)
{
    for (int mode = MODE_ASCII; mode <= MODE_CW; ++mode) {
        Recorder r;
        r.mode = mode;
        AirRoad road(r);
        EXPECT_EQ(road.sendIdle(), mode != MODE_ASCII) << mode;
        EXPECT_EQ(r.events, mode == MODE_ASCII ? std::vector<std::string>{}
                                               : std::vector<std::string>{"char " + ch(31)})
            << mode;
    }
}

}  // namespace
}  // namespace quorvel
