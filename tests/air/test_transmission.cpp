// The one rule that chooses a carrier, and a send's framing for each caller
// over a transmitter that records what it is asked.
#include "air/Carriers.h"
#include "air/Transmission.h"
#include "station/Vocabulary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quorvel;

TEST(ChooseCarrier, ThePskEngineInPsk31TheToneWorkerWithASoundCardElseTheSerialLine)
{
    struct Case {
        int mode;
        bool soundCard;
        CarrierKind carrier;
    };
    // Each row is one mode, whether a sound card is present, and the carrier expected; PSK31 gives
    // Psk with or without a card, and the other modes give Tone with a card and Serial without. A
    // failing row prints its mode and card flag.
    for (const Case& c : std::vector<Case>{
             {MODE_PSK31, true, CarrierKind::Psk},
             {MODE_PSK31, false, CarrierKind::Psk},
             {MODE_MILITARY, true, CarrierKind::Tone},
             {MODE_ASCII, true, CarrierKind::Tone},
             {MODE_CW, true, CarrierKind::Tone},  // its codes; Morse itself keys the serial line
             {MODE_ITA2, false, CarrierKind::Serial},
             {MODE_CW, false, CarrierKind::Serial},
         })
        EXPECT_EQ(chooseCarrier(c.mode, c.soundCard), c.carrier) << c.mode << " " << c.soundCard;
}

namespace {

// Each action appends a readable entry to calls, and each query answers from a public field, so a
// case sets the station's condition before framing and then compares the whole call list.
class RecordingTransmitter final : public Transmitter {
public:
    std::vector<std::string> calls;
    bool on = false;
    bool autostart = false;
    bool scheduler = false;
    std::size_t queue = 0;
    bool nextWaits = true;

    // Records the keying and also sets on, so transmitterOn reflects it; a second ADMIN send on
    // the same transmitter therefore finds it already keyed.
    void CmTX() override { calls.push_back("TX"), on = true; }
    void CmRX() override { calls.push_back("RX"), on = false; }
    // Records the three arguments as q/i/a, so a lead-in such as "IDLE 3/7/0" and a tail such as
    // "IDLE 0/5/3" are told apart exactly.
    void IdleWait(int q, int i, int a) override
    {
        calls.push_back("IDLE " + std::to_string(q) + "/" + std::to_string(i) + "/" + std::to_string(a));
    }
    void WaitSeconds(int n) override { calls.push_back("WAIT " + std::to_string(n)); }
    bool transmitterOn() const override { return on; }
    bool autoStart() const override { return autostart; }
    bool schedulerEnabled() const override { return scheduler; }
    std::size_t queueCount() const override { return queue; }
    // A send counts as under way while the station's localLock is nonzero, the same flag frame
    // reports as LOCKED or FREE.
    bool sendUnderWay() const override { return state_.localLock != 0; }
    bool nextEntryWaits() const override { return nextWaits; }
    void keepCarrierInStep() override { calls.push_back("STEP"); }
    void holdMorseTimer(bool hold) override { calls.push_back(hold ? "MORSE+" : "MORSE-"); }
    void WaitMorseTicks(int n) override { calls.push_back("TICKS " + std::to_string(n)); }
    void raiseKeyingLineIfOn() override { calls.push_back("KEY"); }
    void putOnAir(char c, const AirOptions&, AirLine&, AirClient*) override { calls.push_back(std::string(1, c)); }
    EchoRing& echoRing() override { return ring_; }
    void setSendText(const std::string& text) override { calls.push_back("TEXT " + text); }
    void appendSendText(const std::string& text, std::size_t) override { calls.push_back("APPEND " + text); }
    StationState& state() override { return state_; }
    // Recorded as "ENDED"; the queued-file and test-text framings reach it, while chat lines and
    // ADMIN bytes never do in these cases.
    void sendStateChanged() override { calls.push_back("ENDED"); }

private:
    EchoRing ring_;
    StationState state_;
};

// Runs one send with a body of "x" and returns what the transmitter was asked.
std::vector<std::string> frame(RecordingTransmitter& tx, const Framing& framing, bool whole)
{
    {
        // Built in an inner scope so its destructor runs before the calls are returned, and
        // anything recorded on destruction is included.
        Transmission send(tx, framing);
        // Shows whether construction alone took the lock: queued files and test text take it, chat
        // lines and ADMIN bytes do not.
        tx.calls.push_back(tx.state().localLock ? "LOCKED" : "FREE");
        send.begin();
        // Marks where the body falls, between begin's lead-in and end's tail.
        tx.calls.push_back("x");
        // whole false means the send was cut short, which drops the tail and usually the
        // transmitter-off.
        send.end(whole);
    }
    // Returns every call recorded so far, with nothing cleared, so a second frame on the same
    // transmitter needs the list cleared first.
    return tx.calls;
}

using Calls = std::vector<std::string>;

}  // namespace

TEST(Transmission, EachCallerGetsItsOwnFraming)
{
    {
        RecordingTransmitter tx;
        EXPECT_EQ(frame(tx, Framing::queuedFile(false), true),
                  (Calls{"LOCKED", "TX", "STEP", "IDLE 3/7/0", "x", "IDLE 0/5/3", "RX", "ENDED"}));
    }
    {
        // Cancelled or failed: no tail; the next entry due keeps the transmitter keyed.
        RecordingTransmitter tx;
        tx.nextWaits = false;
        // With nextWaits false and the send not whole, only the lead-in remains: no tail idle and
        // no RX.
        EXPECT_EQ(frame(tx, Framing::queuedFile(false), false), (Calls{"LOCKED", "TX", "STEP", "IDLE 3/7/0", "x", "ENDED"}));
    }
    {
        RecordingTransmitter tx;
        // The Morse framing holds the Morse timer and waits 50 ticks in place of an idle, then
        // raises the keying line; it has no STEP.
        EXPECT_EQ(frame(tx, Framing::queuedFile(true), false),
                  (Calls{"LOCKED", "TX", "MORSE+", "TICKS 50", "x", "MORSE-", "KEY", "RX", "ENDED"}));
    }
    {
        RecordingTransmitter tx;
        EXPECT_EQ(frame(tx, Framing::testText(), true),
                  (Calls{"LOCKED", "TX", "STEP", "IDLE 3/3/0", "x", "IDLE 0/3/3", "RX", "ENDED"}));
    }
    {
        // A chat line keys only under autostart with the scheduler off, and always idles.
        RecordingTransmitter tx;
        // Without autostart nothing keys or unkeys, yet both idles run, and the line ends with a
        // one-second wait rather than ENDED.
        EXPECT_EQ(frame(tx, Framing::chatLine(), true), (Calls{"FREE", "IDLE 3/3/0", "x", "IDLE 0/3/3", "WAIT 1"}));
    }
    {
        RecordingTransmitter tx;
        tx.autostart = true;
        EXPECT_EQ(frame(tx, Framing::chatLine(), true),
                  (Calls{"FREE", "TX", "IDLE 3/3/0", "x", "IDLE 0/3/3", "RX", "WAIT 1"}));
    }
    {
        // A line that its session's stop cut: neither tail nor transmitter-off.
        RecordingTransmitter tx;
        tx.autostart = true;
        EXPECT_EQ(frame(tx, Framing::chatLine(), false), (Calls{"FREE", "TX", "IDLE 3/3/0", "x"}));
    }
    {
        // ADMIN: keyed (with its lead-in) only under autostart while off; never
        // turned off after its bytes.
        RecordingTransmitter tx;
        tx.autostart = true;
        EXPECT_EQ(frame(tx, Framing::adminBytes(), true), (Calls{"FREE", "TX", "IDLE 3/3/0", "x"}));
        // Cleared because frame returns the whole list; on stays true since ADMIN never sends RX,
        // so the next send skips TX and its lead-in.
        tx.calls.clear();
        EXPECT_EQ(frame(tx, Framing::adminBytes(), true), (Calls{"FREE", "x"}));
    }
}

TEST(Transmission, AnAdminReleaseTurnsOffOnlyAnIdleAutostartTransmitter)
{
    RecordingTransmitter tx;
    tx.on = true;
    // Nothing happens here because autostart is off, even though the transmitter is on.
    releaseIdleTransmitter(tx);
    EXPECT_TRUE(tx.calls.empty());
    tx.autostart = true;
    tx.queue = 1;
    // An entry still queued keeps the transmitter keyed.
    releaseIdleTransmitter(tx);
    EXPECT_TRUE(tx.calls.empty());
    tx.queue = 0;
    releaseIdleTransmitter(tx);
    // Once idle, the release runs the tail idle and then unkeys.
    EXPECT_EQ(tx.calls, (Calls{"IDLE 0/3/3", "RX"}));
}
