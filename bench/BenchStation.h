#pragma once
// What the window benchmarks share: a fresh working folder that is the current
// directory for the benchmark's life, and a station on the real clock whose
// serial port is the recording fake (no device of the machine is touched) and
// whose servers listen on free ports (no fixed port of the machine is taken).
// Make the QApplication before the station.

#include "app/QuorvelDlg.h"
#include "platform/Asker.h"
#include "platform/Clock.h"
#include "platform/Pump.h"
#include "platform/serial/SerialLineFactory.h"
#include "platform/serial/SerialRecorder.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::bench {

class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_ / "data");
        std::filesystem::current_path(path_);
    }
    ~WorkingFolder()
    {
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::filesystem::remove_all(path_);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct Station {
    platform::RealClock clock;
    platform::Pump pump{clock};
    platform::DefaultAsker asker;
    CQuorvelDlg dlg{pump, asker};

    Station()
    {
        dlg.serverOptions.anyFreePort = true;
        dlg.carriers().serial.setLineFactory(
            platform::fakeSerialLineFactory(clock, std::make_shared<platform::SerialRecorder>(clock)));
    }
};

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace quorvel::bench
