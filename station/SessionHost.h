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
    Queued,       // in the queue (and its name on the disk unless under autostart)
    Refused,      // the queue refused the name (logged)
    NotRecorded,  // neither schedule_temp.lst nor the station's record of late
                  // names could take the name: not queued
};

// A chat user's line, or bytes typed in the ADMIN session, for the air, with
// what the session gives along for each character.
struct SessionText {
    enum class Kind { ChatLine, AdminBytes };
    Kind kind = Kind::ChatLine;
    // The characters in order; a chat line's as the text window shows it.
    std::string text;
    // The wrap column that every session shares, read at each character.
    std::function<int()> wrapColumn;
    // The ADMIN session's one line for the whole session (only an inserted CR
    // LF resets its column); a chat line has one of its own.
    AirLine* line = nullptr;
    // The session's client, which sees the characters go out.
    AirClient* client = nullptr;
    // The session's stop request: the text ends before the next character.
    std::function<bool()> stopRequested;
    // After the last character, before the tail (the chat session forwards
    // nothing of its own line).
    std::function<void()> bodyEnded;
};

class SessionHost {
public:
    virtual ~SessionHost() = default;

    // ---- Log ---------------------------------------------------------------
    virtual void AddLog(const std::string& text) = 0;

    // ---- Settings and run state, read live -----------------------------------
    virtual int autoLine72() const = 0;                // `QELTAutoLine72`
    // `QELTAutoStart`, for the mail store's naming rule (the transmitter's
    // autostart rules are the station's).
    virtual bool autoStart() const = 0;
    virtual std::string recipientAddress() const = 0;  // `QELTEmailAddress`
    virtual std::vector<std::string> bannedWords() const = 0;  // `badWordList`, upper case
    virtual bool useSubjectFileName() const = 0;       // `QELTUseSubjectFileName`
    virtual std::string smtpServerName() const = 0;    // `smtpServerName`
    // The data folder `QELTDataPath`, ending with '/'.
    virtual std::string dataFolder() const = 0;

    // ---- The queue --------------------------------------------------------------
    // Hands stored mails to the queue as one operation on the user-interface
    // thread: unless under autostart, AppendScheduleTemp first puts the names
    // on the disk in one write (schedule_temp.lst, or the station's record of
    // late names); then, for each name that is on the disk, in order, the file
    // combo box shows it, the head queue line becomes current and
    // SubmitToQueue queues it. Waits for the outcomes, one per name (all
    // Refused when the station closes first).
    virtual std::vector<MailHandOver> handOverMails(const std::vector<std::string>& names) = 0;
    MailHandOver handOverMail(const std::string& name) { return handOverMails({name}).front(); }
    // How many queue entries have `fileField` as their file field (the name
    // compared whole). Does not depend on the queue's length.
    virtual std::size_t queuedFileCount(const std::string& fileField) const = 0;

    // ---- The transmitter -----------------------------------------------------
    // Puts a chat line or ADMIN bytes on the air with the station's framing
    // (transmitter on and off, lead-in and tail, as the kind's rules and the
    // autostart say); the mode, the encoder, the echo ring, the macros and the
    // wrap rule are the station's. Runs on the calling thread; false when the
    // session's stop request cut the text. A chat line is sent holding txBusy.
    virtual bool transmit(const SessionText& text) = 0;
    // The ADMIN session after 30 seconds without input: under autostart with
    // the scheduler off and the queue empty, a keyed transmitter goes off,
    // whoever keyed it, but never in the middle of another send.
    virtual void releaseIdleTransmitter() = 0;

    // `txBusy`: a file or a chat line is in transmission. tryTakeTxBusy takes
    // it when it is clear, without waiting.
    virtual bool tryTakeTxBusy() = 0;
    virtual bool txBusy() const = 0;
    virtual void releaseTxBusy() = 0;
    // Calls `wake` (on the changing thread; it must not block) whenever the
    // transmitter is keyed, a send ends (`txBusy` released, `localLock`
    // cleared) or the scheduler is disabled, until the subscription ends: a
    // session that sleeps in poll() looks at the station again.
    virtual platform::WakeList::Subscription subscribeSendState(std::function<void()> wake) = 0;

    // ---- What chat users see, and the window ----------------------------------------
    virtual EchoRing& echoRing() = 0;
    virtual ChatUserList& chatUsers() = 0;

    // ---- Closing ----------------------------------------------------------------------
    virtual const ShutdownSignal& shutdown() const = 0;
};

}  // namespace quorvel
