#pragma once
// Everything a server session thread (mail, chat, ADMIN) may ask of the station.
// Every operation may be called from any thread; waits block the calling thread
// (they keep the window served when called on the user-interface thread) and
// end early once shutdown() is requested. Settings are read live, at each call,
// because a session reads them at every character.

#include "station/AirCharacter.h"
#include "station/ChatUserList.h"
#include "station/EchoRing.h"
#include "station/ShutdownSignal.h"
#include "platform/WakeList.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quorvel {

// What became of a stored mail handed to the queue.
enum class MailHandOver {
    Queued,   // in the queue (and in schedule_temp.lst unless under autostart)
    Refused,  // the queue refused the name (logged)
};

class SessionHost {
public:
    virtual ~SessionHost() = default;

    // ---- Log ---------------------------------------------------------------
    virtual void AddLog(const std::string& text) = 0;

    // ---- Settings and run state, read live -----------------------------------
    virtual int mode() const = 0;                      // `MODE`
    virtual int autoLine72() const = 0;                // `QELTAutoLine72`
    virtual bool autoStart() const = 0;                // `QELTAutoStart`
    virtual bool schedulerEnabled() const = 0;         // `scheduleEnable`
    virtual bool transmitterOn() const = 0;            // `transmitOn`
    virtual std::string recipientAddress() const = 0;  // `QELTEmailAddress`
    virtual std::vector<std::string> bannedWords() const = 0;  // `badWordList`, upper case
    virtual bool useSubjectFileName() const = 0;       // `QELTUseSubjectFileName`
    virtual std::string smtpServerName() const = 0;    // `smtpServerName`
    // The data folder `QELTDataPath`, ending with '/'.
    virtual std::string dataFolder() const = 0;

    // ---- The queue --------------------------------------------------------------
    // Hands stored mails to the queue as one operation on the user-interface
    // thread: for each name in order, the file combo box shows it, the head
    // queue line becomes current and SubmitToQueue queues it; unless under
    // autostart, AppendScheduleTemp then records the queued names in one
    // write, after the names that earlier hand-overs could not record. Waits
    // for the outcomes, one per name (all Refused when the station closes
    // first).
    virtual std::vector<MailHandOver> handOverMails(const std::vector<std::string>& names) = 0;
    MailHandOver handOverMail(const std::string& name) { return handOverMails({name}).front(); }
    virtual std::size_t queueCount() const = 0;
    // How many queue entries have `fileField` as their file field (the name
    // compared whole). Does not depend on the queue's length.
    virtual std::size_t queuedFileCount(const std::string& fileField) const = 0;

    // ---- The transmitter -----------------------------------------------------
    virtual void CmTX() = 0;
    virtual void CmRX() = 0;
    virtual void IdleWait(int quietBefore, int idleSeconds, int quietAfter) = 0;
    virtual void WaitSeconds(int n) = 0;
    // Puts one character on the air the way `options` say (AirOptions::chatLine
    // for a chat line, AirOptions::adminByte for the ADMIN session): the mode,
    // the encoder, the echo ring, the macros and the wrap rule are the
    // station's. `line` goes from character to character of one line (the
    // ADMIN session keeps one for the whole session); `client` gets what the
    // sending user sees alongside the air.
    virtual void putOnAir(char c, const AirOptions& options, AirLine& line, AirClient* client) = 0;

    // `txBusy`: a file or a chat line is in transmission. takeTxBusy waits until
    // it is clear and takes it in one step; false when the station closes first.
    // tryTakeTxBusy takes it when it is clear, without waiting.
    virtual bool takeTxBusy() = 0;
    virtual bool tryTakeTxBusy() = 0;
    virtual bool txBusy() const = 0;
    virtual void releaseTxBusy() = 0;
    // A send of the station is under way: `txBusy` or `localLock` (a queued
    // file, an identification, a manual or test send) is set.
    virtual bool sendUnderWay() const = 0;
    // Calls `wake` (on the changing thread; it must not block) whenever the
    // transmitter is keyed, a send ends (`txBusy` released, `localLock`
    // cleared) or the scheduler is disabled, until the subscription ends: a
    // session that sleeps in poll() looks at the station again.
    virtual platform::WakeList::Subscription subscribeSendState(std::function<void()> wake) = 0;

    // ---- What chat users see, and the window ----------------------------------------
    virtual EchoRing& echoRing() = 0;
    // The text window: replaced whole, read, or appended to keeping its last
    // `keepLast` characters.
    virtual void setSendText(const std::string& text) = 0;
    virtual std::string sendText() const = 0;
    virtual void appendSendText(const std::string& text, std::size_t keepLast) = 0;
    virtual ChatUserList& chatUsers() = 0;

    // ---- Closing ----------------------------------------------------------------------
    virtual const ShutdownSignal& shutdown() const = 0;
};

}  // namespace quorvel
