#include "platform/Pump.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>

#ifdef QUORVEL_WAIT_PROBE
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#endif

namespace quorvel::platform {

namespace {
const QEvent::Type kDispatchEvent = static_cast<QEvent::Type>(QEvent::User + 517);
constexpr Nanos kMinPeriod = 10 * kNanosPerMs;

#ifdef QUORVEL_WAIT_PROBE
// The wait probe, a build option for finding writers that do not notify. Every
// sleep of a wait also ends after kProbePoll. A condition that held when the
// wait looked again, before its deadline, with no notification since it last
// looked (and, on the user-interface thread, no tick run meanwhile and the
// sleep ended by the probe's poll, not by an event of the window system)
// changed behind the waits' back: without the probe that wait would have
// slept on.
// An advance of a virtual clock does not count as a notification, since no
// condition reads the clock (time reaches a wait through its deadline). On a
// virtual clock the user-interface thread also reports a condition that other
// threads made true, unannounced, while it waited for them to be idle. Each
// condition is reported once per process, on stderr and, when
// QUORVEL_WAIT_PROBE_LOG names a file, appended to it with the command line.
constexpr Nanos kProbePoll = 20 * kNanosPerMs;

// A writer changes its state before it notifies, so a condition can hold a
// moment before its notification arrives: only one that no notification
// follows within kProbeGrace is reported.
constexpr auto kProbeGrace = std::chrono::milliseconds(200);

void reportUnnotified(const std::function<bool()>& pred, const char* thread,
                      const std::atomic<std::uint64_t>& notifications, std::uint64_t seen)
{
    const auto graceEnd = std::chrono::steady_clock::now() + kProbeGrace;
    while (std::chrono::steady_clock::now() < graceEnd) {
        if (notifications.load() != seen)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const char* mangled = pred.target_type().name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard lock(mutex);
    if (!reported.insert(name).second)
        return;
    std::string command;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    for (char c; cmdline.get(c);)
        command += c == '\0' ? ' ' : c;
    std::fprintf(stderr, "wait probe: %s thread: a condition held only after a timed-out sleep: %s\n",
                 thread, name.c_str());
    if (const char* path = std::getenv("QUORVEL_WAIT_PROBE_LOG"))
        if (std::FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%s\t%s\t%s\n", thread, name.c_str(), command.c_str());
            std::fclose(f);
        }
}
#endif
}  // namespace

Pump::Pump(Clock& clock) : clock_(clock), uiThread_(std::this_thread::get_id())
{
    armTimer_ = new QTimer(this);
    armTimer_->setSingleShot(true);
    armTimer_->setTimerType(Qt::PreciseTimer);
    // The slot returns at once: the ticks themselves run from the posted event,
    // so that nested loops inside a tick keep receiving ticks.
    connect(armTimer_, &QTimer::timeout, this, [this] {
#ifdef QUORVEL_WAIT_PROBE
        ++probePolls_;
#endif
        requestDispatch();
    });

    if (wake_.valid()) {
        wakeNotifier_ = new QSocketNotifier(wake_.fd(), QSocketNotifier::Read, this);
        connect(wakeNotifier_, &QSocketNotifier::activated, this, [this] {
            wake_.clear();
            requestDispatch();
        });
    }
    clockAdvances_ = clock_.subscribeAdvance([this] { wakeOtherThreads(); });
}

Pump::~Pump()
{
    clockAdvances_ = {};
    delete wakeNotifier_;
}

bool Pump::startTimer(unsigned id, Nanos period, TickHandler onTick)
{
    if (!isUiThread() || !onTick)
        return false;
    if (period < kMinPeriod)
        period = kMinPeriod;
    timers_[id] = Timer{period, clock_.monotonicNs() + period, std::move(onTick)};
    rearm();
    return true;
}

void Pump::stopTimer(unsigned id)
{
    timers_.erase(id);
    rearm();
}

bool Pump::timerRunning(unsigned id) const
{
    return timers_.count(id) != 0;
}

void Pump::post(std::function<void()> fn)
{
    {
        std::lock_guard lock(inboxMutex_);
        inbox_.push_back(std::move(fn));
    }
    // Only the user-interface thread reads the inbox: the waits of other
    // threads sleep on.
#ifdef QUORVEL_WAIT_PROBE
    ++notifications_;  // what the posted work changes, the user-interface thread sees at once
#endif
    if (wake_.valid())
        wake_.signal();
}

void Pump::notify()
{
#ifdef QUORVEL_WAIT_PROBE
    ++notifications_;
#endif
    wakeOtherThreads();
    if (wake_.valid())
        wake_.signal();
}

void Pump::wakeOtherThreads()
{
    {
        std::lock_guard lock(waitMutex_);
        ++changeCount_;
        // A waiter woken now still counts as idle until its thread runs: a
        // stand-in participant for each keeps a virtual clock from moving on
        // before it has looked at its condition again.
        if (clock_.isVirtual())
            while (wakeGuards_.size() < std::size_t(othersAsleep_))
                wakeGuards_.push_back(std::make_unique<ClockParticipant>(clock_));
    }
    waitChanged_.notify_all();
}

void Pump::drain()
{
    if (!isUiThread()) {
        std::this_thread::yield();
        return;
    }
    runInbox();
    if (!clock_.isVirtual() || nextTimerDeadline() <= clock_.monotonicNs())
        requestDispatch();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool Pump::event(QEvent* e)
{
    if (e->type() == kDispatchEvent) {
        dispatchPosted_ = false;
        dispatch();
        return true;
    }
    return QObject::event(e);
}

void Pump::requestDispatch()
{
    if (dispatchPosted_)
        return;
    dispatchPosted_ = true;
    QCoreApplication::postEvent(this, new QEvent(kDispatchEvent));
}

void Pump::dispatch()
{
    runInbox();
    runDueTimers();
}

void Pump::runInbox()
{
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(inboxMutex_);
        work.swap(inbox_);
    }
    for (auto& fn : work)
        fn();
}

bool Pump::inboxEmpty()
{
    std::lock_guard lock(inboxMutex_);
    return inbox_.empty();
}

void Pump::runDueTimers()
{
    const Nanos now = clock_.monotonicNs();
    std::vector<unsigned> due;
    for (auto& [id, timer] : timers_) {
        if (timer.next > now)
            continue;
        timer.next += timer.period;
        if (timer.next <= now)  // late: deliver once, do not queue up
            timer.next = now + timer.period;
        due.push_back(id);
    }
    // Arm for the next deadline before running handlers: a handler may wait in a
    // nested loop, and that loop must receive the following ticks.
    rearm();
    for (unsigned id : due) {
        auto it = timers_.find(id);
        if (it == timers_.end())
            continue;
        TickHandler handler = it->second.onTick;  // may stop its own timer
#ifdef QUORVEL_WAIT_PROBE
        ++timerRuns_;
#endif
        handler(id);
    }
}

Nanos Pump::nextTimerDeadline() const
{
    Nanos next = kForever;
    for (const auto& [id, timer] : timers_)
        next = std::min(next, timer.next);
    return next;
}

void Pump::rearm()
{
    if (clock_.isVirtual())
        return;
    const Nanos next = nextTimerDeadline();
    if (next == kForever) {
        armTimer_->stop();
        return;
    }
    const Nanos delay = std::max<Nanos>(0, next - clock_.monotonicNs());
    armTimer_->start(int((delay + kNanosPerMs - 1) / kNanosPerMs));
}

bool Pump::waitUntil(const std::function<bool()>& pred, Nanos deadline)
{
    if (!isUiThread())
        return waitOnOtherThread(pred, deadline);

#ifdef QUORVEL_WAIT_PROBE
    // Notifications and ticks seen before the last sleep of the real clock.
    bool slept = false;
    std::uint64_t sleptNotifications = 0, sleptTimerRuns = 0, sleptPolls = 0;
#endif
    for (;;) {
        runInbox();
        if (nextTimerDeadline() <= clock_.monotonicNs())
            requestDispatch();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
#ifdef QUORVEL_WAIT_PROBE
        const std::uint64_t notifications = notifications_.load();
#endif
        if (pred()) {
#ifdef QUORVEL_WAIT_PROBE
            // Only the probe's poll may have woken the sleep: an event of the
            // window system (a socket, a process's output) wakes it by itself.
            if (slept && notifications == sleptNotifications && timerRuns_.load() == sleptTimerRuns &&
                probePolls_.load() != sleptPolls && clock_.monotonicNs() < deadline)
                reportUnnotified(pred, "user-interface", notifications_, notifications);
#endif
            return true;
        }
        const Nanos now = clock_.monotonicNs();
        if (now >= deadline)
            return false;

        if (clock_.isVirtual()) {
            auto& vclock = static_cast<VirtualClock&>(clock_);
            // Let worker threads finish what they compute at this instant first.
            vclock.waitUntilParticipantsIdle(2 * kNanosPerSecond);
            // What they finished may be what we wait for. A condition that holds
            // ends the wait here: it may have taken something (a lock) that a
            // second evaluation would take again.
            if (!inboxEmpty())
                continue;
            if (pred()) {
#ifdef QUORVEL_WAIT_PROBE
                // Only other threads ran meanwhile; on a real clock this wait
                // would have slept on without their notification.
                if (notifications_.load() == notifications)
                    reportUnnotified(pred, "user-interface (virtual clock)", notifications_, notifications);
#endif
                return true;
            }
            const Nanos next =
                std::min({nextTimerDeadline(), deadline, vclock.nextSleeperDeadline()});
            if (next == kForever) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                continue;
            }
            vclock.advanceTo(next);
            continue;
        }

        // Real clock: block in the event loop until an event, a tick or our deadline.
        Nanos wake = std::min(nextTimerDeadline(), deadline);
#ifdef QUORVEL_WAIT_PROBE
        wake = std::min(wake, now + kProbePoll);
        slept = true;
        sleptNotifications = notifications;
        sleptTimerRuns = timerRuns_.load();
        sleptPolls = probePolls_.load();
#endif
        if (wake != kForever) {
            const Nanos delay = std::max<Nanos>(0, wake - now);
            armTimer_->start(int((delay + kNanosPerMs - 1) / kNanosPerMs));
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

bool Pump::waitOnOtherThread(const std::function<bool()>& pred, Nanos deadline)
{
    std::unique_lock lock(waitMutex_);
#ifdef QUORVEL_WAIT_PROBE
    bool slept = false;
    std::uint64_t sleptNotifications = 0;
#endif
    for (;;) {
        // Read before the condition: a notify that comes while it is evaluated
        // must end the sleep below.
        const auto seen = changeCount_.load();
#ifdef QUORVEL_WAIT_PROBE
        const std::uint64_t notifications = notifications_.load();
#endif
        lock.unlock();
        const bool done = pred();
        lock.lock();
        if (done) {
#ifdef QUORVEL_WAIT_PROBE
            // Woken by the probe's poll or by an advance of a virtual clock, and
            // before the deadline: no condition reads the clock, so only a
            // notification should have made it hold.
            if (slept && notifications == sleptNotifications && clock_.monotonicNs() < deadline) {
                lock.unlock();
                reportUnnotified(pred, "another", notifications_, notifications);
                lock.lock();
            }
#endif
            return true;
        }
        const Nanos now = clock_.monotonicNs();
        if (now >= deadline)
            return false;
        // Until a notification or an advance of a virtual clock, or for as long
        // as the deadline lies ahead on the real clock: nothing else can make
        // the condition hold.
        const auto changed = [&] { return changeCount_.load() != seen; };
        const Nanos sleep = clock_.isVirtual() || deadline == kForever ? kForever : deadline - now;
        ++othersAsleep_;
        {
            // Asleep, the thread lets a virtual clock move on, to its deadline
            // at the latest; the advance that reaches it wakes this wait.
            VirtualClock::IdleScope idle(clock_, deadline);
#ifdef QUORVEL_WAIT_PROBE
            slept = true;
            sleptNotifications = notifications;
            waitChanged_.wait_for(lock, std::chrono::nanoseconds(std::min(sleep, kProbePoll)), changed);
#else
            if (sleep == kForever)
                waitChanged_.wait(lock, changed);
            else
                waitChanged_.wait_for(lock, std::chrono::nanoseconds(sleep), changed);
#endif
        }
        --othersAsleep_;
        if (!wakeGuards_.empty())
            wakeGuards_.pop_back();  // this thread counts as running again on its own
    }
}

void Pump::runFor(Nanos duration)
{
    const Nanos end = clock_.monotonicNs() + duration;
    waitUntil([] { return false; }, end);
}

}  // namespace quorvel::platform
