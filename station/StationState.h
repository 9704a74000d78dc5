#pragma once
// The station's settings and run state. Every part of the program reads and
// writes these by name; the session threads of the servers and the sound worker
// share them with the user-interface thread, so each is atomic or locked.
// Texts have the capacity of their field (capacity - 1 characters).

#include "resources/ResourceIds.h"
#include "station/EchoRing.h"
#include "station/Vocabulary.h"
#include "platform/WakeList.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel {

// A zero-terminated text field of N bytes, shared between threads.
template <std::size_t N>
class LockedText {
public:
    static constexpr std::size_t kCapacity = N;
    static constexpr std::size_t kMaxLength = N - 1;

    LockedText() = default;
    explicit LockedText(std::string initial) : text_(std::move(initial)) {}

    std::string get() const
    {
        std::lock_guard lock(mutex_);
        return text_;
    }
    // Stores the text; false (and nothing stored) when it does not fit.
    bool set(const std::string& text)
    {
        if (text.size() > kMaxLength)
            return false;
        std::lock_guard lock(mutex_);
        text_ = text;
        return true;
    }
    // Stores the text cut to the field.
    void setCut(const std::string& text) { set(text.substr(0, kMaxLength)); }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

struct StationState {
    // Line, mode and sound settings.
    std::atomic<float> BAUD{limits::kBaudDefault};
    std::atomic<int> DATABITS{0};
    std::atomic<int> stopBits{0};
    std::atomic<int> MODE{MODE_MILITARY};
    std::atomic<int> TxLine{int(ids::ID_RS232CONTROL_DISABLED)};
    std::atomic<int> soundCardID{SOUND_CARD_NONE};
    std::atomic<double> markTone{limits::kMarkToneDefault};
    std::atomic<double> spaceTone{limits::kSpaceToneDefault};
    std::atomic<double> halfShift{85.0};
    std::atomic<float> pskCenterFreq{limits::kPskCenterFreqDefault};

    // Options.
    std::atomic<int> checkNoTimer{1};
    std::atomic<int> headerEnable{0};
    std::atomic<int> diddleEnable{0};
    std::atomic<int> QELTAutoStart{0};
    std::atomic<int> schedulerEnableIni{0};
    std::atomic<int> QELTSchedulerStartEnabled{0};
    std::atomic<int> cwTimerCheck{0};
    std::atomic<int> sendBreakSignal{0};
    std::atomic<int> internetLinkEnable{0};

    // Station identity, mail and link settings.
    LockedText<28> QELTCallsign{"None"};
    LockedText<60> cwIdText;
    LockedText<52> cwIdHelpLine;
    LockedText<48> spacedCallsign;
    LockedText<80> QELTEmailAddress{"QELT@"};
    LockedText<256> smtpServerName{"quorvel.local"};
    std::atomic<int> SMTP_Port_Number1{0};
    std::atomic<int> SMTP_Port_Number2{0};
    std::atomic<int> QELTTelnetPortNumber{0};
    std::atomic<int> QELTAdminPortNumber{0};
    std::atomic<int> QELTAutoLine72{0};
    std::atomic<int> QELTUseSubjectFileName{0};
    static constexpr int kBadWordLimit = 500;
    mutable std::mutex badWordMutex;
    std::vector<std::string> badWordList;  // guarded by badWordMutex
    std::atomic<int> badWordCount{0};
    // The internet link: no server and no password until the operator sets
    // them, so nothing is ever sent to a built-in host.
    LockedText<32> ipAddress;
    LockedText<32> ipPort{"0"};
    LockedText<256> ipAuthentication;

    // Run state of the queue and the transmitter.
    std::atomic<int> scheduleEnable{0};
    std::atomic<int> transmitOn{0};
    std::atomic<int> localLock{0};
    std::atomic<int> notSending{1};
    std::atomic<int> sendNow{0};
    std::atomic<int> transferSend{1};
    std::atomic<int> transferCancel{0};
    std::atomic<int> CWTimer{-1};
    std::atomic<std::int64_t> secondsToNext{0};
    // Tick counters only ever grow; each timed wait counts from its own start.
    std::atomic<std::int64_t> timerTick{0};
    std::atomic<std::int64_t> morseTick{0};
    std::array<std::atomic<int>, 9> portAvailable{};

    // Flags and buffers shared between threads.
    std::atomic<int> logBusy{0};
    std::atomic<int> txBusy{0};
    // The characters that went on the air, for the chat users (with its own
    // write index).
    EchoRing txEchoRing;
    // Woken when the transmitter is keyed, a send ends (`txBusy` released,
    // `localLock` cleared) or the scheduler is disabled.
    platform::WakeList sendStateWakes;
};

}  // namespace quorvel
