#pragma once
// The main window as the air sees it: what the window shows while a send goes
// out, the log, the queue list's length (the sessions' autostart rules read
// it), the configured port opened again before every transmitter-on (its
// menus are the window's), and the window's timers, which run on the
// user-interface thread. The window decides nothing about the air. Any
// thread, unless a method says otherwise.

#include <cstddef>
#include <string>

namespace quorvel {

class AirWindow {
public:
    virtual ~AirWindow() = default;

    // ---- The log ------------------------------------------------------------
    virtual void AddLog(const std::string& text) = 0;

    // ---- What the window shows while sending --------------------------------
    // `m_sendText`: a chat line, or bytes of the ADMIN session appended (only
    // the last `keepLast` characters kept).
    virtual void showSendText(const std::string& text) = 0;
    virtual void appendSendText(const std::string& text, std::size_t keepLast) = 0;
    // `m_transmitStatus`: "  ON  " or "  OFF  ".
    virtual void showTransmitter(bool on) = 0;
    // The SoundCard menu's items 32811 to 32816: grayed at transmitter-on,
    // enabled again at the end of transmitter-off.
    virtual void enableSoundCardMenu(bool enable) = 0;
    // At transmitter-off: the Auto CW ID Timer item (32830) loses its check
    // mark and the CW ID count-down shows "OFF".
    virtual void showAutoCwIdTimerOff() = 0;
    // `m_flowStatus`: "PAUSE", "RESUME", "CANCEL" or empty.
    virtual void showFlow(const std::string& status) = 0;
    // The scheduler disabled: `m_scheduleStatus` "DISABLED", `m_countDown` empty.
    virtual void showSchedulerDisabled() = 0;

    // ---- The queue and the port ------------------------------------------------
    // The queue list's lines.
    virtual std::size_t queueLength() const = 0;
    // Opens the configured port again when it is not open, quietly (its menus
    // and one line once it is back); the caller waits while the
    // user-interface thread does it. Nothing once the station closes.
    virtual void reopenConfiguredPort() = 0;

    // ---- The window's timers -------------------------------------------------
    // The Morse timer (`TIMER_MORSE`) started and stopped. User-interface
    // thread only.
    virtual void startMorseTimer() = 0;
    virtual void stopMorseTimer() = 0;
    // Whether the one-second timer runs (start-up starts it, shutdown stops
    // it): a second wait counts its ticks while it runs, and time otherwise.
    virtual bool secondTimerRuns() const = 0;
};

}  // namespace quorvel
