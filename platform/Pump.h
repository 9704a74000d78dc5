#pragma once
// The message pump of the user-interface thread, with the station's own timers.
//
// The station runs a whole transmission inside its one-second tick and keeps
// counting further ticks of that same timer while it waits, so ticks must be
// delivered re-entrantly inside every nested loop: our own pumping waits, the
// idle event loop and Qt's modal loops (message boxes, file dialogs). Qt never
// re-enters a timer whose handler is still running, so the pump keeps its own
// timers (deadlines on the injectable Clock) and delivers their ticks through a
// coalesced posted event, which every event loop delivers. A tick that comes late
// is delivered once, not queued up.
//
// Data crosses threads only through the pump's own mutex-guarded inbox; the
// user-interface thread is woken through an eventfd watched by a socket notifier.
// Other threads never touch Qt objects.

#include "platform/Clock.h"
#include "platform/EventFd.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace quorvel::platform {

class Pump : public QObject {
    Q_OBJECT
public:
    using TickHandler = std::function<void(unsigned id)>;

    // Construct on the user-interface thread, after the QCoreApplication.
    explicit Pump(Clock& clock);
    ~Pump() override;

    Clock& clock() const { return clock_; }
    bool isUiThread() const { return std::this_thread::get_id() == uiThread_; }

    // Timers, user-interface thread only. A period below 10 ms is raised to 10 ms,
    // the platform minimum. Returns false when the timer cannot be created.
    bool startTimer(unsigned id, Nanos period, TickHandler onTick);
    void stopTimer(unsigned id);
    bool timerRunning(unsigned id) const;

    // Any thread: runs `fn` on the user-interface thread at its next dispatch.
    void post(std::function<void()> fn);

    // Any thread: a flag or counter that some waiter may wait for has changed.
    void notify();

    // Dispatches everything the calling thread has pending and returns; never
    // blocks. Other threads have no queue of their own, so there it only yields.
    void drain();

    // The pumping wait. On the user-interface thread it dispatches events and
    // blocks in the event loop until `pred` holds or `deadline` (monotonic ns)
    // passes; on other threads it sleeps on a condition until notify(), the
    // deadline, or (on a virtual clock) an advance of the clock, and looks at
    // `pred` again only then: whoever changes what `pred` reads must notify().
    // Returns whether `pred` held. `pred` may take something when it holds (a
    // try_lock): the wait returns at the first evaluation that holds, so a
    // successful wait evaluates it true exactly once. On a virtual clock an idle
    // user-interface thread moves time straight to the next deadline, its own,
    // a timer's or another thread's.
    bool waitUntil(const std::function<bool()>& pred, Nanos deadline = kForever);

    // Runs the loop for `duration` of clock time (tests and the headless main).
    void runFor(Nanos duration);

protected:
    bool event(QEvent* e) override;

private:
    struct Timer {
        Nanos period;
        Nanos next;
        TickHandler onTick;
    };

    void dispatch();
    void runInbox();
    void runDueTimers();
    void requestDispatch();
    void rearm();
    Nanos nextTimerDeadline() const;
    bool inboxEmpty();
    bool waitOnOtherThread(const std::function<bool()>& pred, Nanos deadline);
    // Wakes the waits of other threads (not the user-interface thread).
    void wakeOtherThreads();

    Clock& clock_;
    std::thread::id uiThread_;
    std::map<unsigned, Timer> timers_;  // user-interface thread only
    bool dispatchPosted_ = false;       // user-interface thread only
    QTimer* armTimer_ = nullptr;
    QSocketNotifier* wakeNotifier_ = nullptr;
    EventFd wake_;  // readable while the user-interface thread has something to look at

    std::mutex inboxMutex_;
    std::vector<std::function<void()>> inbox_;

    std::mutex waitMutex_;
    std::condition_variable waitChanged_;
    std::atomic<std::uint64_t> changeCount_{0};
    int othersAsleep_ = 0;  // other threads asleep in a wait
    // Stand-ins on a virtual clock for woken waiters that have yet to look.
    std::vector<std::unique_ptr<ClockParticipant>> wakeGuards_;
    // Every advance of a virtual clock wakes the waits of other threads: time
    // is one of the things they wait for.
    WakeList::Subscription clockAdvances_;
#ifdef QUORVEL_WAIT_PROBE
    std::atomic<std::uint64_t> notifications_{0};  // notify() calls, for the probe
    std::atomic<std::uint64_t> timerRuns_{0};      // tick handlers run, for the probe
    std::atomic<std::uint64_t> probePolls_{0};     // the probe's own wake-ups, for the probe
#endif
};

}  // namespace quorvel::platform
