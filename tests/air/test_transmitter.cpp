// The one rule that chooses the carriers, and the chat and ADMIN sessions'
// sends over steps that record what they are asked.
#include "air/Transmitter.h"
#include "station/Vocabulary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quorvel;

TEST(ChooseCarrier, ThePskEngineInPsk31TheToneWorkerWithASoundCardElseTheSerialLine)
{
    struct Case {
        int mode;
        int soundCardID;
        CarrierChoice choice;
    };
    using K = CarrierKind;
    constexpr int kCard = SOUND_CARD_AUTO, kNone = SOUND_CARD_NONE;
    for (const Case& c : std::vector<Case>{
             // codes, morse, tones, soundCard
             {MODE_PSK31, kCard, {K::Psk, false, false, true}},
             {MODE_PSK31, kNone, {K::Psk, false, false, false}},
             {MODE_MILITARY, kCard, {K::Tone, false, true, true}},
             {MODE_ASCII, kCard, {K::Tone, false, true, true}},
             {MODE_ASCII, 0, {K::Tone, false, true, true}},  // card 1
             // Its codes; Morse itself keys the keying line.
             {MODE_CW, kCard, {K::Tone, true, false, true}},
             {MODE_ITA2, kNone, {K::Serial, false, true, false}},
             {MODE_CW, kNone, {K::Serial, true, false, false}},
         })
        EXPECT_EQ(chooseCarrier(c.mode, c.soundCardID), c.choice) << c.mode << " " << c.soundCardID;
}

namespace {

class RecordingAir final : public SessionAir {
public:
    std::vector<std::string> calls;
    bool on = false;
    bool autostart = false;
    bool scheduler = false;
    std::size_t queue = 0;
    bool busy = false;

    void keyOn() override { calls.push_back("TX"), on = true; }
    void keyOff() override { calls.push_back("RX"), on = false; }
    void IdleWait(int q, int i, int a) override
    {
        calls.push_back("IDLE " + std::to_string(q) + "/" + std::to_string(i) + "/" + std::to_string(a));
    }
    void WaitSeconds(int n) override { calls.push_back("WAIT " + std::to_string(n)); }
    bool transmitterOn() const override { return on; }
    bool underAutostart() const override { return autostart && !scheduler; }
    std::size_t queueLength() const override { return queue; }
    bool sendUnderWay() const override { return busy; }
    void showSendText(const std::string& text) override { calls.push_back("TEXT " + text); }
    void appendSendText(const std::string& text, std::size_t) override { calls.push_back("APPEND " + text); }
    EchoRing& echoRing() override { return ring_; }
    void putOnAir(char c, const AirOptions&, AirLine&, AirClient*) override { calls.push_back(std::string(1, c)); }

private:
    EchoRing ring_;
};

// Sends "x" as `kind`, cut by the session's stop when `stopped`, and returns
// what the steps were asked.
std::vector<std::string> send(RecordingAir& air, SessionText::Kind kind, bool stopped = false)
{
    SessionText text;
    text.kind = kind;
    text.text = "x";
    text.stopRequested = [stopped] { return stopped; };
    air.calls.clear();
    transmitSessionText(air, text);
    return air.calls;
}

using Calls = std::vector<std::string>;
constexpr auto kChat = SessionText::Kind::ChatLine;
constexpr auto kAdmin = SessionText::Kind::AdminBytes;

}  // namespace

TEST(SessionSends, EachKindGetsItsOwnFraming)
{
    {
        // A chat line keys only under autostart with the scheduler off, and always idles.
        RecordingAir air;
        EXPECT_EQ(send(air, kChat), (Calls{"TEXT x", "IDLE 3/3/0", "x", "IDLE 0/3/3", "WAIT 1"}));
        air.autostart = true;
        EXPECT_EQ(send(air, kChat), (Calls{"TEXT x", "TX", "IDLE 3/3/0", "x", "IDLE 0/3/3", "RX", "WAIT 1"}));
        // With an entry queued the transmitter stays keyed for it.
        air.queue = 1;
        EXPECT_EQ(send(air, kChat), (Calls{"TEXT x", "TX", "IDLE 3/3/0", "x", "IDLE 0/3/3", "WAIT 1"}));
    }
    {
        // A line that its session's stop cut: neither tail nor transmitter-off.
        RecordingAir air;
        air.autostart = true;
        EXPECT_EQ(send(air, kChat, /*stopped=*/true), (Calls{"TEXT x", "TX", "IDLE 3/3/0"}));
    }
    {
        // ADMIN: keyed (with its lead-in) only under autostart while off; never
        // turned off after its bytes.
        RecordingAir air;
        air.autostart = true;
        EXPECT_EQ(send(air, kAdmin), (Calls{"TX", "IDLE 3/3/0", "x", "APPEND X"}));
        EXPECT_EQ(send(air, kAdmin), (Calls{"x", "APPEND X"}));
        EXPECT_EQ(send(air, kAdmin, /*stopped=*/true), Calls{});
    }
}

TEST(SessionSends, AnAdminReleaseTurnsOffOnlyAnIdleAutostartTransmitter)
{
    RecordingAir air;
    air.on = true;
    releaseIdleTransmitter(air);
    EXPECT_TRUE(air.calls.empty());
    air.autostart = true;
    air.queue = 1;
    releaseIdleTransmitter(air);
    EXPECT_TRUE(air.calls.empty());
    air.queue = 0;
    air.busy = true;
    releaseIdleTransmitter(air);
    EXPECT_TRUE(air.calls.empty());
    air.busy = false;
    releaseIdleTransmitter(air);
    EXPECT_EQ(air.calls, (Calls{"IDLE 0/3/3", "RX"}));
}
