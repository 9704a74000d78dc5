// The timers of the user-interface thread (the one-second heartbeat and the
// Morse timer) and the queue service that each second's tick runs: the head
// entry taken and sent when due, and the manual send of the next file.

#include "app/DataFolder.h"
#include "app/QuorvelDlg.h"
#include "scheduler/QueueTime.h"
#include "station/SendUnderWay.h"

#include <cstdio>
#include <ctime>
#include <cstdlib>

namespace quorvel {

namespace {

// The classic calendar-time text, "Mon Dec 14 06:17:44 2026", in English
// whatever the locale.
std::string calendarText(std::int64_t seconds)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[40];
    std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %4d", kDays[tm.tm_wday % 7],
                  kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  tm.tm_year + 1900);
    return text;
}

// Morse ticks between transmitter-on and the first element of a queued Morse send.
constexpr int kMorseLeadInTicks = 50;

}  // namespace

void CQuorvelDlg::OnTimer(unsigned code)
{
    // The timers belong to the user-interface thread; a control code from
    // another thread is carried out there.
    if (!pump_.isUiThread()) {
        pump_.post([this, code] { OnTimer(code); });
        return;
    }
    switch (code) {
    case TIMER_CTL_START_SECOND:
        secondTimerStopped_ = false;
        if (!pump_.startTimer(TIMER_SECOND, platform::kNanosPerSecond,
                              [this](unsigned id) { OnTimer(id); }))
            fatalOutOfTimers();
        pump_.notify();  // second waits now count ticks
        break;
    case TIMER_CTL_STOP_SECOND:
        secondTimerStopped_ = true;
        pump_.stopTimer(TIMER_SECOND);
        pump_.notify();  // second waits now count time
        break;
    case TIMER_SECOND: {
        // Once the station closes, no tick takes another entry.
        if (secondTimerStopped_ || closing())
            break;
        ++st.timerTick;
        pump_.notify();
        const std::int64_t now = clock().wallSeconds();
        m_clock.SetWindowText(calendarText(now));
        if (st.scheduleEnable)
            SendAbort(now);
        if (st.QELTAutoStart) {
            // An empty head line would be enabled and disabled again at every
            // tick; the queue waits behind it until the operator removes it.
            std::string head;
            if (m_queueList.lineAt(0, &head) && !head.empty() && st.scheduleEnable == 0) {
                CmEnable();
                m_scheduleStatus.SetWindowText("AutoStart");
            } else {
                m_scheduleStatus.SetWindowText("AutoWait");
            }
        }
        break;
    }
    case TIMER_MORSE:
        ++st.morseTick;
        pump_.notify();
        break;
    case TIMER_CTL_START_MORSE:
        // One hold per operation: the timer runs while anybody holds it.
        transmitter_.holdMorseTimer();
        break;
    case TIMER_CTL_STOP_MORSE:
        transmitter_.releaseMorseTimer();
        break;
    default:
        break;
    }
}

void CQuorvelDlg::fatalOutOfTimers()
{
    AddLog("OnTimer : Out of Timers - Fatal Abort - Exiting");
    carriers().keying.dropAll();
    window_->exitProcess(1);
}

void CQuorvelDlg::SendAbort(std::int64_t now)
{
    // 1. The hourly identification count.
    if (st.CWTimer >= 0 && st.transmitOn == 1) {
        const int count = ++st.CWTimer;
        m_cwIdCountdown.SetWindowText(std::to_string(3600 - count));
        if (count > 3600 && st.transmitOn == 1 && st.localLock == 0) {
            Cwid(st.cwIdText.get());
            if (st.cwTimerCheck)
                st.CWTimer = 0;
        }
    }

    // 2. The head line.
    std::string head;
    if (!m_queueList.lineAt(0, &head) || head.empty()) {
        CmDisable();
        AddLog("Queue Empty: Nothing to Send.");
        st.secondsToNext = 10;
        return;
    }

    // 3. Seconds until due.
    const std::int64_t difference = st.checkNoTimer ? 0 : ParseQueueTime(head) - now;
    st.secondsToNext = difference;

    // 4. Date, time and file field.
    const QueueEntryWords entry = SplitQueueEntry(head);
    const int words = entry.words;
    const std::string file(entry.fileField);

    // 5. Nothing nested, nothing during a send, nothing before its time; and
    //    nothing while the break signal is held.
    const bool due = st.sendNow || (words == 3 && difference <= 0);
    if (st.localLock != 0 || inSendAbort_ || !due || st.sendBreakSignal) {
        m_countDown.SetWindowText(std::to_string(difference));
        return;
    }
    inSendAbort_ = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{inSendAbort_};

    // 6. Take it.
    m_queueList.erase(0);

    // 7. A Scripted Command.
    if (!file.empty() && file[0] == '$') {
        ExecuteCommand(file.substr(1));
        st.sendNow = 0;
        return;
    }

    // 8. A file: a send of the station's own from here on; in Morse the
    //    Morse timer's framing in place of the idles.
    const SendUnderWay own(st, [this] { transmitter_.sendStateChanged(); });
    Transmitter& air = transmitter_;
    const bool morse = st.MODE == MODE_CW;
    st.sendNow = 0;
    const std::uint64_t cancelEpoch = air.cancelCount();
    AddLog("File <" + file + "> in TRANSMIT Queue.");
    fileOnTheAir_ = file;
    // The close request ends the send as CANCEL does.
    auto cancelled = [&] { return st.transferCancel != 0 || air.cancelCount() != cancelEpoch || closing(); };
    // The port or the sound output failed during this send's text (or was
    // missing from its start): TXFile has said how far it got, and the rest of
    // the send is left out.
    bool textFailed = false;
    auto sendText = [&](const std::string& name) {
        if (cancelled() || textFailed)
            return;
        textFailed = !TXFile(name, st.MODE);
    };

    // 9. The send: transmitter on, the lead-in, the texts.
    bool begun = false;
    if (!cancelled()) {
        if (isReadableFileIn(QELTDataPath.get(), file)) {
            begun = true;
            air.keyOn();
            if (morse) {
                air.holdMorseTimer();
                air.WaitMorseTicks(kMorseLeadInTicks);
            } else {
                air.keepCarrierInStep();
                air.IdleWait(3, 7, 0);
            }
            if (st.headerEnable)
                sendText("header.txt");
            sendText(file);
            if (st.headerEnable)
                sendText("footer.txt");
        } else {
            AddLog("SendAbort : File <" + file + "> could not be opened.");
        }
    }

    //    The tail: in Morse the timer released, cancelled or not, and the
    //    keying line raised again after the keyer; otherwise the idle, only
    //    after a send that went out whole.
    if (begun && morse) {
        air.releaseMorseTimer();
        air.raiseKeyingLineIfOn();
    } else if (begun && !cancelled() && !textFailed) {
        air.IdleWait(0, 5, 3);
    }

    // 10. Transmitter off unless the next entry is already due (and at the
    //     close).
    if (st.secondsToNext > 0 || st.QELTAutoStart || closing())
        air.keyOff();

    // 11. How it ended.
    if (cancelled()) {
        st.transferCancel = 1;  // the send's own cancel stands until it is reported
        CmDisable();
        AddLog("ABORTED sending <" + file + ">.");
    } else if (!textFailed) {
        AddLog("Completed sending <" + file + ">.");
    }

    // A mail kept as unsent under autostart is sent once its send has ended
    // (a file that did not open is never sent), or once the operator
    // cancelled it; a send that the close or its carrier cut short goes
    // again whole.
    fileOnTheAir_.clear();
    if (!closing() && (cancelled() || !textFailed))
        unsentMailsLeave({file});
}

void CQuorvelDlg::OnManagequeueSendnextfile()
{
    const int current = m_queueList.current();
    std::string line;
    const bool read = m_queueList.lineAt(current < 0 ? 0 : std::size_t(current), &line);
    const QueueEntryWords entry = SplitQueueEntry(line);
    const std::string name(entry.fileField);
    if (!read || entry.words < 3) {
        AddLog("OnManagequeueSendnextfile: No file selected, please select a file");
        return;
    }
    if (refuseTestSend("OnManagequeueSendnextfile", "\"" + name + "\"", /*refusedInCw=*/st.scheduleEnable == 0))
        return;

    if (st.scheduleEnable == 0) {
        AddLog("OnManagequeueSendnextfile: Starting TX and Sending \"" + name);
        testSend(name);
        return;
    }

    // The queue service sends a copy at its next tick; the line itself stays.
    AddLog("OnManagequeueSendnextfile: Moving \"" + name);
    m_queueList.insert(0, line);
    st.sendNow = 1;
    st.transferCancel = 0;
    m_flowStatus.SetWindowText("");
    st.transferSend = 1;
    AddLog("OnManagequeueSendnextfile: Manual Enabling of next in queue.");
}

}  // namespace quorvel
