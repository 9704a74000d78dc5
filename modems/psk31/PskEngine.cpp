/*
 * Runs the transmitter as a mutex-guarded shared state that any thread may change, plus one worker
 * thread that turns that state into audio. In each pass the worker plans a Step under mutex_ using
 * the phase_ state machine, carries it out without the lock by rendering into buffer_ and writing
 * to the Step's sink, then re-locks and records the result in finishStepLocked. generation_ is
 * bumped on every cancel or output failure. The worker compares it with seenGeneration_ to drop
 * work in hand, and ignores results of steps planned under an older generation. Outputs are
 * shared_ptrs, so whichever holder lets go last closes them, and each release is arranged to
 * happen outside the lock.
 */
#include "modems/psk31/PskEngine.h"

#include "platform/audio/OpenAudioSink.h"
#include "modems/psk31/Varicode.h"

#include <algorithm>

namespace quorvel::psk31 {

// buffer_ holds exactly one PSK symbol, and Morse is rendered in pieces of that same size.
PskEngine::PskEngine(platform::Clock& clock, SinkFactory factory)
    : clock_(clock),
      factory_(std::move(factory)),
      modulator_(kCentreDefaultHz, kAmplitude),
      keyer_(kAmplitude),
      buffer_(PskModulator::kSamplesPerSymbol),
      participant_(clock)
{
    if (!factory_) {
        factory_ = [&clock](int soundCardID, std::string* error, platform::AudioOpenFailure* failure) {
            return platform::openAudioSink(soundCardID, clock, error, failure);
        };
    }
    // The worker is started last, after every member it uses, including participant_, has been
    // built.
    worker_ = std::thread([this] { run(); });
}

// The lock is dropped before join because the worker needs it to see quit_ and leave its loop.
PskEngine::~PskEngine()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        state_ = TxState::Off;
        queue_.clear();
        wakeWorkerLocked();
    }
    worker_.join();
}

// ---- Calls from the station (any thread) ----

int PskEngine::PskStart(int soundCardID)
{
    std::shared_ptr<platform::AudioSink> old;
    {
        std::lock_guard lock(mutex_);
        cancelLocked();
        old = std::move(sink_);
    }
    // The worker may still hold its own copy in currentSink_. In that case the device stays open
    // until the worker releases it after noticing the cancel.
    old.reset();  // closes the output now unless the worker is still letting go of it

    std::string error;
    platform::AudioOpenFailure failure = platform::AudioOpenFailure::None;
    // The open runs without the lock, so a slow device never blocks the other calls.
    std::unique_ptr<platform::AudioSink> opened = factory_(soundCardID, &error, &failure);

    std::shared_ptr<platform::AudioSink> replaced;
    // Declared after 'replaced', this guard is destroyed first, so a replaced output closes
    // without the lock held.
    std::lock_guard lock(mutex_);
    if (!opened) {
        lastError_ = error.empty() ? "cannot open the sound output" : error;
        return startErrorFor(failure);
    }
    replaced = std::move(sink_);  // a concurrent PskStart's output, released below
    sink_ = std::shared_ptr<platform::AudioSink>(std::move(opened));
    lastError_.clear();
    return kStartOk;
}

void PskEngine::PskModeChange()
{
    // 'old' outlives the locked block, so the output closes here without the lock. If the worker
    // still shares it, the close happens when the worker releases it.
    std::shared_ptr<platform::AudioSink> old;
    {
        std::lock_guard lock(mutex_);
        cancelLocked();
        old = std::move(sink_);
    }
}

void PskEngine::PskTransmitStart()
{
    std::lock_guard lock(mutex_);
    // When Stopping, this returns the state to On, and planPostambleLocked then resumes text
    // instead of finishing.
    if (!sink_ || state_ == TxState::On)
        return;
    state_ = TxState::On;
    wakeWorkerLocked();
}

void PskEngine::PskTransmitStop()
{
    std::lock_guard lock(mutex_);
    if (state_ != TxState::On)
        return;
    state_ = TxState::Stopping;
    wakeWorkerLocked();
}

void PskEngine::PskCancel()
{
    std::lock_guard lock(mutex_);
    cancelLocked();
}

bool PskEngine::PskSetCentre(int hz)
{
    // The range is checked before locking. The worker copies centreHz_ into every bit step, so a
    // change takes effect at the next symbol.
    if (hz < kCentreMinHz || hz > kCentreMaxHz)
        return false;
    std::lock_guard lock(mutex_);
    centreHz_ = hz;
    return true;
}

void PskEngine::PskSetCwIdText(const std::string& text)
{
    std::string cut = text.substr(0, kCwIdTextMax);
    std::lock_guard lock(mutex_);
    cwIdText_ = std::move(cut);
}

void PskEngine::PskSendChar(int code, int flag)
{
    std::lock_guard lock(mutex_);
    if (state_ == TxState::Off)
        return;
    Item item;
    if (flag == 0 && code == 0)
        item.kind = Item::Kind::IdleFiller;
    else if (flag == 0 && !varicodeBits(code).empty())
        item = {Item::Kind::Character, code, {}};
    else if (flag == 1 && code == 2)
        item = {Item::Kind::Identification, code, cwIdText_};
    else
        return;
    queue_.push_back(std::move(item));
    wakeWorkerLocked();
}

int PskEngine::PskPendingCount() const
{
    std::lock_guard lock(mutex_);
    if (state_ == TxState::Off)
        return 0;
    // An item taken off the queue still counts until finishStepLocked clears itemInFlight_.
    return int(queue_.size()) + (itemInFlight_ ? 1 : 0);
}

void PskEngine::PskPrepareStop()
{
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        // The callback is copied under the lock but called after it is released, so it may call
        // back into the engine.
        if (std::erase_if(queue_, [](const Item& item) { return item.kind == Item::Kind::IdleFiller; }) > 0)
            callback = progress_;  // the pending count fell
    }
    if (callback)
        callback();
}

void PskEngine::setProgressCallback(std::function<void()> callback)
{
    std::lock_guard lock(mutex_);
    progress_ = std::move(callback);
}

bool PskEngine::isTransmitting() const
{
    std::lock_guard lock(mutex_);
    return state_ != TxState::Off;
}

std::string PskEngine::lastError() const
{
    std::lock_guard lock(mutex_);
    return lastError_;
}

int PskEngine::centreHz() const
{
    std::lock_guard lock(mutex_);
    return centreHz_;
}

void PskEngine::cancelLocked()
{
    // Does nothing when already off, so generation_ changes only when a transmission is actually
    // interrupted.
    if (state_ == TxState::Off)
        return;
    state_ = TxState::Off;
    queue_.clear();
    itemInFlight_ = false;
    ++generation_;
    wakeWorkerLocked();
}

void PskEngine::wakeWorkerLocked()
{
    // Dropping the idle scope before notifying means a virtual clock counts the worker as busy
    // from the moment it has work.
    workerIdle_.reset();
    wake_.notify_one();
}

int PskEngine::startErrorFor(platform::AudioOpenFailure failure)
{
    switch (failure) {
    case platform::AudioOpenFailure::BadDevice:
        return kStartBadDevice;
    case platform::AudioOpenFailure::DeviceBusy:
        return kStartDeviceBusy;
    case platform::AudioOpenFailure::FormatRefused:
        return kStartFormatRefused;
    case platform::AudioOpenFailure::FileFailed:
        return kStartFileFailed;
    // AudioOpenFailure::None, such as a factory that returns null without a reason, also maps
    // here.
    default:
        return kStartUnknownError;
    }
}

// ---- The worker ----

void PskEngine::run()
{
    std::unique_lock lock(mutex_);
    while (!quit_) {
        Step step = planLocked();
        // The worker sleeps only with no step and no pending callback. Any wake-up, spurious or
        // not, just plans again.
        if (step.kind == Step::Kind::Wait && !notify_) {
            workerIdle_.emplace(clock_);
            wake_.wait(lock);
            workerIdle_.reset();
            continue;
        }
        if (step.kind != Step::Kind::Wait) {
            lock.unlock();
            std::string error;
            bool ok = carryOut(step, &error);
            // If the planner already gave up this output, this reset closes the device, and it
            // happens before re-locking.
            step.sink.reset();  // may be the last owner: close without the lock
            lock.lock();
            finishStepLocked(step, ok, error);
        }
        if (notify_) {
            notify_ = false;
            std::function<void()> callback = progress_;
            if (callback) {
                lock.unlock();
                callback();
                lock.lock();
            }
        }
    }
}

PskEngine::Step PskEngine::bitStepLocked(bool bit)
{
    Step step;
    step.kind = Step::Kind::Bit;
    step.bit = bit;
    step.generation = generation_;
    step.centreHz = centreHz_;
    step.sink = currentSink_;
    return step;
}

PskEngine::Step PskEngine::planLocked()
{
    // A changed generation means a cancel. Work in hand is dropped, a callback is owed because the
    // pending count fell, and a running carrier is taken down through Aborting instead of being
    // cut.
    if (seenGeneration_ != generation_) {
        // A cancel: drop the work in hand; the carrier, if sounding, fades out.
        seenGeneration_ = generation_;
        bits_.clear();
        bitIndex_ = 0;
        cwPending_.reset();
        notify_ = true;
        if (phase_ != Phase::Silent)
            phase_ = Phase::Aborting;
    }

    Step step;
    step.generation = generation_;
    switch (phase_) {
    case Phase::Silent:
        // Off or without an output, the worker releases its own output if it still holds one;
        // otherwise the step stays Wait.
        if (state_ == TxState::Off || !sink_) {
            if (currentSink_) {
                step.kind = Step::Kind::Release;
                step.sink = std::move(currentSink_);
            }
            return step;
        }
        currentSink_ = sink_;
        modulator_.reset();
        phase_ = Phase::Preamble;
        symbolsLeft_ = kPreambleSymbols;
        [[fallthrough]];
    case Phase::Preamble:
        // symbolsLeft_ starts at 32, so the 32nd preamble step counts it down to 0 and the next
        // plan sends text.
        if (--symbolsLeft_ <= 0)
            phase_ = Phase::Text;
        return bitStepLocked(false);
    case Phase::Text:
        return planTextLocked();
    case Phase::Postamble:
        return planPostambleLocked();
    case Phase::FadeOut:
        step.kind = Step::Kind::FadeOut;
        step.sink = currentSink_;
        // A single fade step ends the PSK carrier. Morse follows if an identification is waiting;
        // otherwise the worker waits for the audio to play out.
        phase_ = cwPending_ ? Phase::Identification : Phase::Drain;
        return step;
    case Phase::Identification:
        step.kind = Step::Kind::CwChunk;
        // Only the first step carries the text and starts the keyer, and CwChunk steps follow.
        // finishStepLocked leaves this phase once the keyer is done.
        if (cwPending_) {
            step.kind = Step::Kind::CwStart;
            step.cwText = std::move(*cwPending_);
            step.centreHz = centreHz_;
            cwPending_.reset();
        }
        step.sink = currentSink_;
        return step;
    case Phase::Drain:
        step.kind = Step::Kind::Drain;
        step.sink = currentSink_;
        return step;
    case Phase::Aborting:
        // A changed output means PskStart or PskModeChange took it away, so fading into it would
        // be pointless.
        if (currentSink_ != sink_) {
            // The output was released or replaced: let go of it without a fade.
            modulator_.reset();
            keyer_.reset();
            phase_ = Phase::Silent;
            step.kind = Step::Kind::Release;
            step.sink = std::move(currentSink_);
            return step;
        }
        step.sink = currentSink_;
        // Each pass takes down whatever still sounds: the keyer first, then the modulator, then a
        // drain. The Drain result moves phase_ to Silent, and the Silent case then releases the
        // output.
        if (!keyer_.done())
            step.kind = Step::Kind::CwFadeOut;
        else if (!modulator_.silent())
            step.kind = Step::Kind::FadeOut;
        else {
            step.kind = Step::Kind::Drain;
            phase_ = Phase::Drain;
        }
        return step;
    }
    return step;
}

PskEngine::Step PskEngine::planTextLocked()
{
    // The next item is taken only once every bit of the current one has been planned.
    if (bitIndex_ >= bits_.size() && !queue_.empty()) {
        Item item = std::move(queue_.front());
        queue_.pop_front();
        itemInFlight_ = true;
        bitIndex_ = 0;
        switch (item.kind) {
        case Item::Kind::Character:
            // Two 0 bits after each Varicode character mark where it ends.
            bits_ = std::string(varicodeBits(item.code)) + "00";
            break;
        case Item::Kind::IdleFiller:
            bits_.assign(kIdleFillerSymbols, '0');
            break;
        case Item::Kind::Identification:
            bits_.clear();
            // The identification is sent no bits of its own. It stays in flight until the keyer
            // finishes.
            cwPending_ = std::move(item.text);
            phase_ = Phase::Postamble;
            symbolsLeft_ = kPostambleSymbols;
            return planPostambleLocked();
        }
    }
    if (bitIndex_ < bits_.size()) {
        Step step = bitStepLocked(bits_[bitIndex_++] == '1');
        step.completesItem = bitIndex_ == bits_.size();
        return step;
    }
    // A stop reaches the postamble only once the queue is empty and the last item has been fully
    // planned.
    if (state_ == TxState::Stopping) {
        phase_ = Phase::Postamble;
        symbolsLeft_ = kPostambleSymbols;
        return planPostambleLocked();
    }
    return bitStepLocked(false);  // nothing to send: idle reversals keep the carrier up
}

PskEngine::Step PskEngine::planPostambleLocked()
{
    // A pending identification always goes out, even if the stop is taken back or more text
    // arrives.
    if (!cwPending_ && (state_ == TxState::On || !queue_.empty())) {
        // The stop was taken back, or more text came: the carrier goes on.
        phase_ = Phase::Text;
        return planTextLocked();
    }
    if (--symbolsLeft_ <= 0)
        phase_ = Phase::FadeOut;
    // Postamble bits are 1s, with no phase reversal, giving the unmodulated carrier.
    return bitStepLocked(true);
}

bool PskEngine::carryOut(const Step& step, std::string* error)
{
    std::int16_t* buffer = buffer_.data();
    std::size_t count = 0;
    switch (step.kind) {
    case Step::Kind::Wait:
    case Step::Kind::Release:
        return true;
    case Step::Kind::Bit:
        modulator_.setCentre(step.centreHz);
        modulator_.renderBit(step.bit, buffer);
        count = PskModulator::kSamplesPerSymbol;
        break;
    case Step::Kind::FadeOut:
        modulator_.renderFadeOut(buffer);
        count = PskModulator::kSamplesPerSymbol;
        break;
    case Step::Kind::CwStart: {
        int units = CwKeyer::textUnits(step.cwText);
        int unitSamples = kCwUnitNominalSamples;
        // With budget B, 200 units need 200 × 480 = 96000 samples. If that exceeds B, the unit
        // becomes B / 200: at 8000 samples per second B is 88000, giving 440. The unit never drops
        // below 80 samples, even if the text then runs longer than the budget.
        if (units > 0 && units * unitSamples > kCwBudgetSamples)
            unitSamples = std::max(kCwUnitMinSamples, kCwBudgetSamples / units);
        keyer_.start(step.cwText, step.centreHz, unitSamples);
        count = keyer_.render(buffer, buffer_.size());
        break;
    }
    case Step::Kind::CwChunk:
        count = keyer_.render(buffer, buffer_.size());
        break;
    case Step::Kind::CwFadeOut:
        count = keyer_.renderFadeOut(buffer, buffer_.size());
        break;
    case Step::Kind::Drain:
        if (!step.sink->drain()) {
            *error = step.sink->lastError();
            return false;
        }
        return true;
    }
    // A zero count writes nothing, for example a CW fade from a key-up gap or a keyer already
    // done.
    if (count > 0 && !step.sink->write(buffer, count)) {
        *error = step.sink->lastError();
        return false;
    }
    return true;
}

void PskEngine::finishStepLocked(const Step& step, bool ok, const std::string& error)
{
    // On failure, a state bumped to Off and a matching seenGeneration_ keep planLocked from
    // reading this as a cancel and fading into the failed output. phase_ goes Silent, and the next
    // plan releases the output.
    if (!ok) {
        // The sound output failed: this transmission ends here.
        lastError_ = error;
        if (state_ != TxState::Off) {
            state_ = TxState::Off;
            queue_.clear();
            itemInFlight_ = false;
            ++generation_;
        }
        seenGeneration_ = generation_;
        bits_.clear();
        bitIndex_ = 0;
        cwPending_.reset();
        modulator_.reset();
        keyer_.reset();
        phase_ = Phase::Silent;
        notify_ = true;
        return;
    }
    // A cancel took place while this step ran without the lock. planLocked's abort handling then
    // owns the state, so updating it here would undo the cancel.
    if (step.generation != generation_)
        return;  // cancelled meanwhile: the next plan deals with it

    switch (step.kind) {
    case Step::Kind::Bit:
        if (step.completesItem) {
            itemInFlight_ = false;
            notify_ = true;
        }
        break;
    case Step::Kind::CwStart:
    case Step::Kind::CwChunk:
        if (keyer_.done()) {
            itemInFlight_ = false;
            notify_ = true;
            bool finished = state_ == TxState::Stopping && queue_.empty();
            // After Morse, Silent while still transmitting makes planLocked start PSK31 again with
            // a fresh preamble.
            phase_ = finished ? Phase::Drain : Phase::Silent;
        }
        break;
    case Step::Kind::Drain:
        phase_ = Phase::Silent;
        // A drain after an abort finds the state already Off. Only a drain at the end of a stop
        // switches it Off here.
        if (state_ == TxState::Stopping && queue_.empty()) {
            state_ = TxState::Off;
            notify_ = true;
        }
        break;
    default:
        break;
    }
}

}  // namespace quorvel::psk31
