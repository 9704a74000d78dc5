#pragma once
// The station's PSK31 transmitter: takes characters from the user-interface thread
// and the chat session threads and puts them on the air as standard PSK31 (Varicode,
// BPSK at 31.25 baud, raised-cosine phase reversals) through an AudioSink, and sends
// the station identification in Morse as a keyed carrier at the same frequency.
//
// Life of a transmission:
//   PskStart(card) opens the sound output (kept until PskModeChange, the next
//   PskStart or destruction). PskTransmitStart keys the carrier: 32 symbols of idle
//   reversals, then the queued characters, with idle reversals whenever nothing is
//   queued, so the carrier stays continuous. PskTransmitStop lets everything queued
//   (text and identification) go out, then sends a postamble of 32 symbols of
//   unmodulated carrier, fades the carrier out, waits until the sound has played, and
//   only then counts as finished. PskCancel drops everything queued and stops the
//   carrier at once (within one symbol).
//
// "Transmitting" means from PskTransmitStart until the stop has finished (or a
// cancel, a mode change or a failing sound output). While not transmitting,
// PskPendingCount() is 0 and PskSendChar drops what it is given, so nobody waits for
// characters that will never go out.
//
// Characters (PskSendChar(code, flag)):
//   flag 0, code 1..127  the character in Varicode, followed by two 0 bits;
//   flag 0, code 0       an idle filler: 4 symbols of idle reversals (never a NUL);
//   flag 1, code 2       the station identification: the text last given to
//                        PskSetCwIdText, keyed in Morse after a postamble, after which
//                        PSK31 resumes (with a new preamble) unless the stop ends it;
//   anything else        dropped.
// Every accepted item counts in PskPendingCount() until its last sample has been
// handed to the sound output.
//
// Identification speed: 20 words per minute (a dot of 60 ms), faster when the text
// would otherwise need more than 11 s, so that an identification with up to three
// characters still pending before it finishes within the 15 s the callers wait; the
// fastest dot is 10 ms.
//
// Threads: every Psk* method and setProgressCallback may be called from any thread.
// Audio is rendered on the engine's own worker thread, a participant of the clock,
// which is joined on destruction. The progress callback runs on that worker thread,
// without the engine's lock held, whenever the pending count falls or a stop has
// finished, and on the caller's thread when PskPrepareStop drops idle fillers; it
// may call the engine. On a VirtualClock, destroy the engine only while
// the worker is not sleeping on the clock mid-transmission (after a finished stop, or
// with the clock still being advanced).

#include "platform/Clock.h"
#include "platform/audio/AudioSink.h"
#include "modems/psk31/CwKeyer.h"
#include "modems/psk31/PskModulator.h"
#include "modems/psk31/PskOps.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::psk31 {

class PskEngine final : public PskOps {
public:
    using SinkFactory = std::function<std::unique_ptr<platform::AudioSink>(
        int soundCardID, std::string* error, platform::AudioOpenFailure* failure)>;

    // PskStart results, in the station's sound-card error numbering.
    static constexpr int kStartOk = 0;
    static constexpr int kStartFormatRefused = 17;  // "Card doesn't support 16bit, 8000Hz, Mono format"
    static constexpr int kStartBadDevice = 21;      // "Bad Device ID, Soundcard Not Present"
    static constexpr int kStartDeviceBusy = 23;     // "Device already allocated"
    static constexpr int kStartUnknownError = 33;   // "Unknown Error"
    static constexpr int kStartFileFailed = 41;     // "Can't open wave file for output"

    static constexpr int kCentreDefaultHz = 1500;
    static constexpr int kCentreMinHz = PskModulator::kCentreMinHz;
    static constexpr int kCentreMaxHz = PskModulator::kCentreMaxHz;
    static constexpr int kPreambleSymbols = 32;
    static constexpr int kPostambleSymbols = 32;
    static constexpr int kIdleFillerSymbols = 4;
    static constexpr double kAmplitude = 16384.0;  // peak, half of full scale
    static constexpr int kCwUnitNominalSamples = 480;  // 60 ms: 20 words per minute
    static constexpr int kCwUnitMinSamples = 80;       // 10 ms
    static constexpr int kCwBudgetSamples = 11 * platform::kAudioSampleRateHz;
    static constexpr std::size_t kCwIdTextMax = 255;

    // `factory` opens the sound output for PskStart; by default openAudioSink with
    // `clock` (so QUORVEL_AUDIO_FILE applies).
    explicit PskEngine(platform::Clock& clock, SinkFactory factory = {});
    ~PskEngine() override;
    PskEngine(const PskEngine&) = delete;
    PskEngine& operator=(const PskEngine&) = delete;

    // Ends any transmission at once and opens the sound output of `soundCardID`
    // (-1 Auto, 0..3 Card 1..4). Returns kStartOk or one of the kStart* codes; on
    // failure the engine has no output and every transmit start does nothing. The
    // worker lets go of the previous output within one symbol; a start in that moment
    // can find a hardware card ("plughw:N") still busy (kStartDeviceBusy).
    int PskStart(int soundCardID) override;
    // Ends any transmission at once and releases the sound output.
    void PskModeChange() override;
    // Keys the carrier (needs an open output). A start while a stop is still running
    // takes the stop back: the carrier goes on.
    void PskTransmitStart() override;
    // Sends what is queued, then ends the transmission (see above).
    void PskTransmitStop() override;
    // Drops everything queued and stops the carrier at once.
    void PskCancel() override;
    // Carrier centre in whole hertz, kCentreMinHz..kCentreMaxHz; applies from the next
    // symbol. Out of range: returns false and keeps the old centre.
    bool PskSetCentre(int hz) override;
    // Text of the Morse identification (cut to kCwIdTextMax characters).
    void PskSetCwIdText(const std::string& text) override;
    void PskSendChar(int code, int flag) override;
    int PskPendingCount() const override;
    // Called before each transmit stop at transmitter-off: drops the idle fillers
    // still queued, so the stop waits only for real text.
    void PskPrepareStop() override;

    void setProgressCallback(std::function<void()> callback);

    bool isTransmitting() const;
    // Why the last PskStart failed, or the last sound output error; empty if none.
    std::string lastError() const;
    int centreHz() const override;

private:
    enum class TxState { Off, On, Stopping };
    struct Item {
        enum class Kind { Character, IdleFiller, Identification } kind;
        int code = 0;
        std::string text;  // the identification's text
    };

    // What the worker does next; planned under the lock, carried out without it.
    struct Step {
        enum class Kind { Wait, Bit, FadeOut, CwStart, CwChunk, CwFadeOut, Drain, Release };
        Kind kind = Kind::Wait;
        bool bit = false;
        bool completesItem = false;
        std::uint64_t generation = 0;
        int centreHz = 0;
        std::string cwText;
        std::shared_ptr<platform::AudioSink> sink;
    };
    // The worker's own progress through a transmission (worker thread only).
    enum class Phase { Silent, Preamble, Text, Postamble, FadeOut, Identification, Drain, Aborting };

    void run();
    Step planLocked();
    Step planTextLocked();
    Step planPostambleLocked();
    Step bitStepLocked(bool bit);
    bool carryOut(const Step& step, std::string* error);
    void finishStepLocked(const Step& step, bool ok, const std::string& error);
    void cancelLocked();
    void wakeWorkerLocked();
    static int startErrorFor(platform::AudioOpenFailure failure);

    platform::Clock& clock_;
    SinkFactory factory_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    TxState state_ = TxState::Off;
    std::deque<Item> queue_;
    bool itemInFlight_ = false;
    std::uint64_t generation_ = 0;  // bumped by every cancel: the worker drops its work
    std::shared_ptr<platform::AudioSink> sink_;
    int centreHz_ = kCentreDefaultHz;
    std::string cwIdText_;
    std::string lastError_;
    std::function<void()> progress_;
    bool quit_ = false;
    // Held while the worker waits for work, and released by whoever gives it work, so
    // a virtual clock never sees the worker idle once it has something to do.
    std::optional<platform::VirtualClock::IdleScope> workerIdle_;

    // Worker thread only.
    Phase phase_ = Phase::Silent;
    int symbolsLeft_ = 0;
    std::string bits_;                     // the item being sent, as '0'/'1'
    std::size_t bitIndex_ = 0;
    std::optional<std::string> cwPending_; // identification after the postamble
    std::uint64_t seenGeneration_ = 0;
    std::shared_ptr<platform::AudioSink> currentSink_;  // the output of the stretch under way
    bool notify_ = false;                  // run the progress callback
    PskModulator modulator_;
    CwKeyer keyer_;
    std::vector<std::int16_t> buffer_;

    platform::ClockParticipant participant_;  // counts the worker; made before it starts
    std::thread worker_;
};

}  // namespace quorvel::psk31
