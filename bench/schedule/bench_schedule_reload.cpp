// Reload benchmark: the station reloads a schedule.lst of 1,000 and of 10,000
// lines into its queue while the (offscreen) window shows the queue; each time
// runs from the reload command until the window's list shows every entry.
// Prints the median of the repetitions for both sizes and their ratio.
//   bench_schedule_reload [repetitions]

#include "app/MainWindow.h"
#include "bench/BenchStation.h"
#include "scheduler/QueueTime.h"

#include <QApplication>
#include <QListView>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

// A script of `lines` lines, all due in the future: untimed names of files of
// the data folder (sized for the estimate), speed commands, and timed lines.
void writeSchedule(const fs::path& path, int lines, std::int64_t now)
{
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < lines; ++i) {
        switch (i % 4) {
        case 0: out << "news" << (i % 10) << ".txt\n"; break;
        case 1: out << "$B45\n"; break;
        case 2: out << FormatQueueEntry(now + 86400 + i, "bulletin.txt") << "\n"; break;
        default: out << "missing" << i << ".txt\n"; break;
        }
    }
}

double reloadMs(CQuorvelDlg& dlg, platform::Pump& pump, MainWindow& window, int expected)
{
    const auto start = std::chrono::steady_clock::now();
    dlg.OnReload();
    const auto limit = start + std::chrono::seconds(60);
    while (window.queueList()->model()->rowCount() != expected && std::chrono::steady_clock::now() < limit)
        pump.waitUntil([&] { return window.queueList()->model()->rowCount() == expected; },
                       pump.clock().monotonicNs() + 10 * platform::kNanosPerMs);
    const auto end = std::chrono::steady_clock::now();
    if (window.queueList()->model()->rowCount() != expected) {
        std::fprintf(stderr, "the window shows %d entries, not %d\n", window.queueList()->model()->rowCount(), expected);
        std::exit(2);
    }
    return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    bench::WorkingFolder work("quorvel-bench");
    const fs::path& folder = work.path();
    for (int i = 0; i < 10; ++i)
        std::ofstream(folder / "data" / ("news" + std::to_string(i) + ".txt")) << std::string(500 + 100 * i, 'N');
    std::ofstream(folder / "data" / "bulletin.txt") << std::string(2000, 'B');

    int status = 0;
    {
        QApplication app(argc, argv);
        bench::Station station;
        CQuorvelDlg& dlg = station.dlg;
        platform::Pump& pump = station.pump;
        platform::RealClock& clock = station.clock;
        dlg.OnInitDialog();
        MainWindow window(dlg);
        window.show();
        pump.drain();

        const int sizes[] = {1000, 10000};
        double ms[2] = {};
        for (int s = 0; s < 2; ++s) {
            writeSchedule(folder / "data" / "schedule.lst", sizes[s], clock.wallSeconds());
            std::vector<double> times;
            for (int r = 0; r < repetitions; ++r)
                times.push_back(reloadMs(dlg, pump, window, sizes[s]));
            ms[s] = bench::median(times);
            std::printf("reload of %5d lines: %8.2f ms (median of %d)\n", sizes[s], ms[s], repetitions);
        }
        const double ratio = ms[1] / ms[0];
        std::printf("10,000 / 1,000 lines: %.2f times (goal: at most 12)\n", ratio);
        status = ratio <= 12.0 ? 0 : 1;
        dlg.DestroyWindow();
    }
    return status;
}
