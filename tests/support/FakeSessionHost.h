#pragma once
// A station for server sessions without the window: settings that a test sets,
// and a record of everything a session asks of it (log lines, characters on the
// air, transmitter switches, mails handed to the queue, the text window).
// A chat line's and an ADMIN session's text take the station's own sends
// (transmitSessionText) over this host's recording transmitter steps, and
// their characters the station's own road to the air (AirRoad) over
// recording encoders, and each request is recorded with its options. Waits
// return at once (time is the test's to drive); txBusy is the real flag with a
// real wait, which the close request ends. Mails are queued as the station
// queues them: names that SubmitToQueue refuses are refused, a mail goes before
// the head (at the end under autostart) and into schedule_temp.lst unless under
// autostart. Any thread.

#include "air/AirRoad.h"
#include "air/Transmitter.h"
#include "scheduler/ScheduleTempFile.h"
#include "station/SessionHost.h"
#include "station/Vocabulary.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

namespace quorvel::test {

class FakeSessionHost : public SessionHost, public SessionAir {
public:
    // What a test sets before or while sessions run.
    struct Settings {
        int mode = MODE_MILITARY;
        int autoLine72 = 0;
        bool autoStart = false;
        bool schedulerEnabled = false;
        bool transmitterOn = false;
        std::string recipientAddress = "QELT@";
        std::vector<std::string> bannedWords;
        bool useSubjectFileName = true;
        std::string smtpServerName = "quorvel.test";
        std::string dataFolder = "data/";
        bool refuseMail = false;  // handOverMails answers Refused
        // Neither schedule_temp.lst nor the record of late names takes a name
        // (nor, under autostart, the record of unsent mails): handOverMails
        // answers NotRecorded (NotRecordedUnsent).
        bool namesNotRecorded = false;
        bool localLock = false;   // a send of the window is under way
    };

    // What sessions did, in order where order matters.
    struct Record {
        std::vector<std::string> log;
        std::vector<int> sentCodes;                    // SendChar
        std::vector<std::pair<int, int>> baudotChars;  // SendBaudotChar (ch, mode)
        std::vector<int> cwChars;
        std::vector<std::pair<int, int>> pskChars;
        std::vector<std::string> handedOver;  // mails queued
        std::vector<std::string> scheduleTemp;  // names appended to schedule_temp.lst
        std::vector<std::vector<std::string>> handOverGroups;  // the names of each call of handOverMails
        std::vector<std::string> air;         // "TX", "RX", "IDLE q/i/q", "WAIT n"
        int morseHolds = 0;
        // Each character handed to putOnAir, with its options.
        struct AirRequest {
            char c;
            AirOptions options;
            bool withClient;
        };
        std::vector<AirRequest> airRequests;
    };

    FakeSessionHost()
    {
        shutdown_.setHook([this] {
            std::lock_guard lock(mutex_);
            busyChanged_.notify_all();
        });
    }

    // Changes the settings; sessions that sleep in poll() look again.
    void set(const std::function<void(Settings&)>& change)
    {
        {
            std::lock_guard lock(mutex_);
            change(settings_);
        }
        sendStateWakes_.wakeAll();
    }
    Record record() const
    {
        std::lock_guard lock(mutex_);
        return record_;
    }
    // Waits (for real, at most `timeout`) until `done` holds for the record.
    bool waitFor(const std::function<bool(const Record&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex_);
        return recorded_.wait_for(lock, timeout, [&] { return done(record_); });
    }
    // Waits until a log line equal to `line` has been recorded.
    bool waitForLog(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return waitFor(
            [&](const Record& r) { return std::find(r.log.begin(), r.log.end(), line) != r.log.end(); },
            timeout);
    }
    // While held, handOverMails waits (until released or the close request)
    // before it queues anything; handOversHeld() counts the calls that wait.
    void holdHandOvers(bool hold)
    {
        {
            std::lock_guard lock(mutex_);
            holdHandOvers_ = hold;
        }
        busyChanged_.notify_all();
    }
    int handOversHeld() const
    {
        std::lock_guard lock(mutex_);
        return handOversHeld_;
    }
    void setQueue(std::vector<std::string> fileFields)
    {
        std::lock_guard lock(mutex_);
        queue_ = std::move(fileFields);
    }
    ShutdownSignal& shutdownSignal() { return shutdown_; }

    void AddLog(const std::string& text) override { with([&] { record_.log.push_back(text); }); }

    int mode() const { return get(&Settings::mode); }
    int autoLine72() const override { return get(&Settings::autoLine72); }
    bool autoStart() const override { return get(&Settings::autoStart); }
    bool schedulerEnabled() const { return get(&Settings::schedulerEnabled); }
    bool transmitterOn() const override { return get(&Settings::transmitterOn); }
    bool underAutostart() const override { return autoStart() && !schedulerEnabled(); }
    std::string recipientAddress() const override { return get(&Settings::recipientAddress); }
    std::vector<std::string> bannedWords() const override { return get(&Settings::bannedWords); }
    bool useSubjectFileName() const override { return get(&Settings::useSubjectFileName); }
    std::string smtpServerName() const override { return get(&Settings::smtpServerName); }
    std::string dataFolder() const override { return get(&Settings::dataFolder); }

    using SessionHost::handOverMails;
    std::vector<MailHandOver> handOverStoredMails(const std::vector<MailForQueue>& mails) override
    {
        std::unique_lock lock(mutex_);
        if (holdHandOvers_) {
            ++handOversHeld_;
            busyChanged_.wait(lock, [&] { return !holdHandOvers_ || shutdown_.requested(); });
            --handOversHeld_;
        }
        std::vector<MailHandOver> outcomes;
        std::vector<std::string> names;
        for (const MailForQueue& mail : mails) {
            const std::string& name = mail.name;
            names.push_back(name);
            if (settings_.refuseMail || !IsPlainDataFileName(name)) {
                outcomes.push_back(MailHandOver::Refused);
                continue;
            }
            if (settings_.namesNotRecorded) {
                outcomes.push_back(settings_.autoStart ? MailHandOver::NotRecordedUnsent : MailHandOver::NotRecorded);
                continue;
            }
            if (mail.place && !mail.place()) {
                outcomes.push_back(MailHandOver::NotPlaced);
                continue;
            }
            record_.handedOver.push_back(name);
            if (settings_.autoStart) {
                queue_.push_back(name);
            } else {
                queue_.insert(queue_.begin(), name);
                record_.scheduleTemp.push_back(name);
            }
            outcomes.push_back(MailHandOver::Queued);
        }
        record_.handOverGroups.push_back(names);
        recorded_.notify_all();
        return outcomes;
    }
    std::size_t queueLength() const override
    {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }
    std::size_t queuedFileCount(const std::string& fileField) const override
    {
        std::lock_guard lock(mutex_);
        return std::size_t(std::count(queue_.begin(), queue_.end(), fileField));
    }
    // The file field of every queue entry, head first.
    std::vector<std::string> queueFileFields() const
    {
        std::lock_guard lock(mutex_);
        return queue_;
    }

    void keyOn() override
    {
        with([&] {
            settings_.transmitterOn = true;
            record_.air.push_back("TX");
        });
        sendStateWakes_.wakeAll();
    }
    void keyOff() override
    {
        with([&] {
            settings_.transmitterOn = false;
            record_.air.push_back("RX");
        });
    }
    void IdleWait(int quietBefore, int idleSeconds, int quietAfter) override
    {
        with([&] {
            record_.air.push_back("IDLE " + std::to_string(quietBefore) + "/" + std::to_string(idleSeconds) +
                                  "/" + std::to_string(quietAfter));
        });
    }
    void WaitSeconds(int n) override { with([&] { record_.air.push_back("WAIT " + std::to_string(n)); }); }
    void putOnAir(char c, const AirOptions& options, AirLine& line, AirClient* client) override
    {
        with([&] { record_.airRequests.push_back({c, options, client != nullptr}); });
        road_.send(c, options, line, client);
    }

    bool transmit(const SessionText& text) override { return transmitSessionText(*this, text); }
    void releaseIdleTransmitter() override { quorvel::releaseIdleTransmitter(*this); }

    // The file sender's waiting take, which the sessions do not have.
    bool takeTxBusy()
    {
        std::unique_lock lock(mutex_);
        if (txBusy_ && !shutdown_.requested()) {
            ++txBusyWaiters_;
            busyChanged_.wait(lock, [&] { return !txBusy_ || shutdown_.requested(); });
            --txBusyWaiters_;
        }
        if (txBusy_)
            return false;
        txBusy_ = true;
        return true;
    }
    // Threads that found txBusy taken and wait in takeTxBusy.
    int txBusyWaiters() const
    {
        std::lock_guard lock(mutex_);
        return txBusyWaiters_;
    }
    // Runs `write` at the start of every tryTakeTxBusy, before it looks at the
    // flag: what a send puts on the air in the moment before a session takes
    // txBusy. Set before sessions start.
    void beforeTryTake(std::function<void()> write) { beforeTryTake_ = std::move(write); }
    bool tryTakeTxBusy() override
    {
        if (beforeTryTake_)
            beforeTryTake_();
        std::lock_guard lock(mutex_);
        if (txBusy_)
            return false;
        txBusy_ = true;
        return true;
    }
    bool txBusy() const override
    {
        std::lock_guard lock(mutex_);
        return txBusy_;
    }
    void releaseTxBusy() override
    {
        with([&] { txBusy_ = false; });
        busyChanged_.notify_all();
        sendStateWakes_.wakeAll();
    }
    bool sendUnderWay() const override
    {
        std::lock_guard lock(mutex_);
        return txBusy_ || settings_.localLock;
    }
    platform::WakeList::Subscription subscribeSendState(std::function<void()> wake) override
    {
        return sendStateWakes_.subscribe(std::move(wake));
    }

    EchoRing& echoRing() override { return ring_; }
    void showSendText(const std::string& text) override { with([&] { sendText_ = text; }); }
    std::string sendText() const
    {
        std::lock_guard lock(mutex_);
        return sendText_;
    }
    void appendSendText(const std::string& text, std::size_t keepLast) override
    {
        with([&] {
            sendText_ += text;
            if (sendText_.size() > keepLast)
                sendText_.erase(0, sendText_.size() - keepLast);
        });
    }
    ChatUserList& chatUsers() override { return chatUsers_; }
    const ShutdownSignal& shutdown() const override { return shutdown_; }

private:
    // What the encoders were asked, recorded. The engine takes every
    // character at once (nothing pending).
    class RecordingEncoders final : public AirRoad::Encoders {
    public:
        explicit RecordingEncoders(FakeSessionHost& host) : host_(host) {}
        int stationMode() override { return host_.mode(); }
        int lineLength() override { return host_.autoLine72(); }
        void echo(unsigned char c) override { host_.ring_.write(c); }
        void SendChar(int code) override
        {
            host_.with([&] { host_.record_.sentCodes.push_back(code); });
        }
        void SendBaudotChar(int ch, int mode) override
        {
            host_.with([&] { host_.record_.baudotChars.emplace_back(ch, mode); });
        }
        int ExpandMacro(int ch, int) override { return ch & 0xFF; }
        void SendCwChar(int ch) override { host_.with([&] { host_.record_.cwChars.push_back(ch); }); }
        void holdMorseTimer() override { host_.with([&] { ++host_.record_.morseHolds; }); }
        void releaseMorseTimer() override { host_.with([&] { --host_.record_.morseHolds; }); }
        void PskSendChar(int code, int flag) override
        {
            host_.with([&] { host_.record_.pskChars.emplace_back(code, flag); });
        }
        void waitPskPending(int) override {}

    private:
        FakeSessionHost& host_;
    };

    template <class F>
    void with(F&& f)
    {
        std::lock_guard lock(mutex_);
        f();
        recorded_.notify_all();
    }
    template <class T>
    T get(T Settings::*field) const
    {
        std::lock_guard lock(mutex_);
        return settings_.*field;
    }

    mutable std::mutex mutex_;
    std::condition_variable busyChanged_;
    std::condition_variable recorded_;
    Settings settings_;
    Record record_;
    std::vector<std::string> queue_;
    bool txBusy_ = false;
    int txBusyWaiters_ = 0;
    bool holdHandOvers_ = false;
    std::function<void()> beforeTryTake_;
    int handOversHeld_ = 0;
    std::string sendText_;
    EchoRing ring_;
    ChatUserList chatUsers_;
    ShutdownSignal shutdown_;
    platform::WakeList sendStateWakes_;
    RecordingEncoders encoders_{*this};
    AirRoad road_{encoders_};
};

}  // namespace quorvel::test
