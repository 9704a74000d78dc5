#pragma once
// A station on a virtual clock in a fresh working folder of its own.

#include "RecordingWindow.h"

#include "app/QuorvelDlg.h"
#include "platform/Asker.h"
#include "platform/Clock.h"
#include "platform/Pump.h"
#include "platform/serial/SerialLineFactory.h"
#include "platform/serial/SerialRecorder.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::testing {

// Answers message boxes from a script and remembers what was asked.
class ScriptedAsker final : public platform::Asker {
public:
    platform::BoxAnswer ask(const std::string& text, const std::string& caption, platform::BoxButtons,
                            platform::BoxAnswer defaultAnswer) override
    {
        asked.push_back(caption + ": " + text);
        if (answers.empty())
            return defaultAnswer;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<platform::BoxAnswer> answers;
    std::vector<std::string> asked;
};

// 2026-07-15 12:00:00 UTC.
inline constexpr std::int64_t kStartWallMs = 1'784'116'800'000;

class StationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        original_ = std::filesystem::current_path();
        folder_ = std::filesystem::temp_directory_path() /
                  ("quorvel-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::filesystem::current_path(folder_);
        // The user's key for protected settings stays in the test's folder.
        setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        clock_ = std::make_unique<platform::VirtualClock>(kStartWallMs);
        pump_ = std::make_unique<platform::Pump>(*clock_);
        makeStation();
    }

    // A new station (a new run of the program) in the same folder, with the
    // outside editor, the process end and the serial ports replaced.
    void makeStation()
    {
        if (dlg_)
            dlg_->DestroyWindow();  // the end of the previous run: its timers stop
        dlg_.reset();
        dlg_ = std::make_unique<CQuorvelDlg>(*pump_, asker_);
        // Servers listen on free ports, never on the station's fixed ones.
        dlg_->serverOptions.anyFreePort = true;
        dlg_->setWindow(&stationWindow_);
        recorder_ = std::make_shared<platform::SerialRecorder>(*clock_);
        dlg_->carriers().serial.setLineFactory(platform::fakeSerialLineFactory(*clock_, recorder_));
    }

    void TearDown() override
    {
        // Let a byte still on the fake line finish its character time.
        if (dlg_)
            pump_->waitUntil([&] { return !dlg_->carriers().serial.port().writeBusy(); });
        dlg_.reset();
        pump_.reset();
        clock_.reset();
        std::filesystem::current_path(original_);
        std::filesystem::remove_all(folder_);
    }

    // Waits in real time, without pumping, so the virtual clock stands still
    // meanwhile (a pumping wait runs it on from timer to timer, and an hour of
    // it passes in a moment). For what other threads do without the window.
    static bool settlesWithoutTheClock(const std::function<bool()>& done,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return eventually(done, timeout);
    }

    void writeFile(const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path().empty()
                                                ? std::filesystem::path(".")
                                                : std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The log's texts, without the time stamps.
    std::vector<std::string> logTexts()
    {
        std::vector<std::string> out;
        for (const auto& line : dlg_->m_logList.lines())
            out.push_back(line.size() > 11 ? line.substr(11) : line);
        return out;
    }

    void runSeconds(double seconds)
    {
        pump_->runFor(platform::Nanos(seconds * 1e9));
    }

    // Runs `action` once, `seconds` of clock time from now, from inside whatever
    // wait is running then (as an operator's click would).
    void after(double seconds, std::function<void()> action)
    {
        const unsigned id = nextActionTimer_++;
        pump_->startTimer(id, platform::Nanos(seconds * 1e9), [this, action](unsigned timer) {
            pump_->stopTimer(timer);
            action();
        });
    }

    ScriptedAsker asker_;
    // What the station asked of its window: the files it opened in the outside
    // editor and the end of the process, kept across makeStation.
    RecordingWindow stationWindow_;
    std::unique_ptr<platform::VirtualClock> clock_;
    std::unique_ptr<platform::Pump> pump_;
    std::unique_ptr<CQuorvelDlg> dlg_;
    std::shared_ptr<platform::SerialRecorder> recorder_;

private:
    std::filesystem::path original_;
    std::filesystem::path folder_;
    static inline int counter_ = 0;
    unsigned nextActionTimer_ = 1000;
};

}  // namespace quorvel::testing
