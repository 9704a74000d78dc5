#include "platform/Pump.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>

namespace quorvel::platform {

namespace {
const QEvent::Type kDispatchEvent = static_cast<QEvent::Type>(QEvent::User + 517);
constexpr Nanos kMinPeriod = 10 * kNanosPerMs;
}  // namespace

Pump::Pump(Clock& clock) : clock_(clock), uiThread_(std::this_thread::get_id())
{
    armTimer_ = new QTimer(this);
    armTimer_->setSingleShot(true);
    armTimer_->setTimerType(Qt::PreciseTimer);
    // The slot returns at once: the ticks themselves run from the posted event,
    // so that nested loops inside a tick keep receiving ticks.
    connect(armTimer_, &QTimer::timeout, this, [this] { requestDispatch(); });

    if (wake_.valid()) {
        wakeNotifier_ = new QSocketNotifier(wake_.fd(), QSocketNotifier::Read, this);
        connect(wakeNotifier_, &QSocketNotifier::activated, this, [this] {
            wake_.clear();
            requestDispatch();
        });
    }
}

Pump::~Pump()
{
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
    notify();
}

void Pump::notify()
{
    {
        std::lock_guard lock(waitMutex_);
        ++changeCount_;
    }
    waitChanged_.notify_all();
    if (wake_.valid())
        wake_.signal();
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

    for (;;) {
        runInbox();
        if (nextTimerDeadline() <= clock_.monotonicNs())
            requestDispatch();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (pred())
            return true;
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
            if (pred())
                return true;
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
        const Nanos wake = std::min(nextTimerDeadline(), deadline);
        if (wake != kForever) {
            const Nanos delay = std::max<Nanos>(0, wake - now);
            armTimer_->start(int((delay + kNanosPerMs - 1) / kNanosPerMs));
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

bool Pump::waitOnOtherThread(const std::function<bool()>& pred, Nanos deadline)
{
    VirtualClock::IdleScope idle(clock_);
    std::unique_lock lock(waitMutex_);
    for (;;) {
        // Read before the condition: a notify that comes while it is evaluated
        // must end the sleep below, not wait for the next poll.
        const auto seen = changeCount_.load();
        lock.unlock();
        const bool done = pred();
        lock.lock();
        if (done)
            return true;
        if (clock_.monotonicNs() >= deadline)
            return false;
        // A short timed wait as well as the notification: a waiter on a virtual
        // clock sees time move without being told.
        waitChanged_.wait_for(lock, std::chrono::milliseconds(20),
                              [&] { return changeCount_.load() != seen; });
    }
}

void Pump::runFor(Nanos duration)
{
    const Nanos end = clock_.monotonicNs() + duration;
    waitUntil([] { return false; }, end);
}

}  // namespace quorvel::platform
