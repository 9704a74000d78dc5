// The queue list on a real display with 10,000 entries: the time of one
// one-second tick that takes the head entry (the queue service's work, the log
// lines and the window brought up to date and painted) and of a reload of the
// 10,000 entries until the window shows them all. Run it with a display, for
// instance under Xvfb (bench/window/run.sh does).
//   bench_queue_view [ticks] [reloads]

#include "app/MainWindow.h"
#include "bench/BenchStation.h"
#include "scheduler/QueueTime.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QListView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace quorvel;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kEntries = 10000;

double msSince(Steady::time_point start)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

int shownRows(MainWindow& window)
{
    return window.queueList()->model()->rowCount();
}

// Until the window has caught up and painted what changed.
void settle(platform::Pump& pump)
{
    pump.drain();
    QApplication::processEvents();
    QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv)
{
    const int ticks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int reloads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "no display: run this under Xvfb (bench/window/run.sh)\n");
        return 2;
    }

    bench::WorkingFolder work("quorvel-bench-view");
    const fs::path& folder = work.path();
    {
        QApplication app(argc, argv);
        bench::Station station;
        CQuorvelDlg& dlg = station.dlg;
        platform::Pump& pump = station.pump;
        platform::RealClock& clock = station.clock;
        // Timed entries for tomorrow, of files that are not there: under No Timer
        // every head entry is due, and taking it starts no transmission.
        {
            std::ofstream out(folder / "data" / "schedule.lst", std::ios::binary);
            const std::int64_t tomorrow = clock.wallSeconds() + 86400;
            for (int i = 0; i < kEntries; ++i)
                out << FormatQueueEntry(tomorrow + i, "bulletin" + std::to_string(i) + ".txt") << "\n";
        }
        dlg.OnInitDialog();
        MainWindow window(dlg);
        window.show();
        settle(pump);
        // The ticks are ours to time: the pump's own one-second timer stops.
        pump.stopTimer(TIMER_SECOND);

        std::vector<double> reloadMs;
        for (int r = 0; r < reloads; ++r) {
            dlg.m_queueList.clear();
            settle(pump);
            const auto start = Steady::now();
            dlg.OnReload();
            while (shownRows(window) != kEntries && msSince(start) < 60000)
                pump.waitUntil([&] { return shownRows(window) == kEntries; },
                               clock.monotonicNs() + 10 * platform::kNanosPerMs);
            settle(pump);
            reloadMs.push_back(msSince(start));
            if (shownRows(window) != kEntries) {
                std::fprintf(stderr, "the window shows %d entries, not %d\n", shownRows(window), kEntries);
                return 1;
            }
        }

        dlg.CmEnable();
        settle(pump);
        std::vector<double> tickMs;
        for (int t = 0; t < ticks; ++t) {
            const int before = shownRows(window);
            const auto start = Steady::now();
            dlg.OnTimer(TIMER_SECOND);
            settle(pump);
            tickMs.push_back(msSince(start));
            if (shownRows(window) != before - 1) {
                std::fprintf(stderr, "a tick left %d rows of %d\n", shownRows(window), before);
                return 1;
            }
        }

        std::printf("queue of %d entries on %s\n", kEntries, qPrintable(QGuiApplication::platformName()));
        std::printf("one tick taking the head entry: %8.2f ms (median of %d)\n", bench::median(tickMs), ticks);
        std::printf("reload of %d entries:        %8.2f ms (median of %d)\n", kEntries, bench::median(reloadMs),
                    reloads);
        dlg.requestClose();
        dlg.DestroyWindow();
    }
    return 0;
}
