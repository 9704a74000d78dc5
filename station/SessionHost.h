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
    Queued,       // in the queue, its name on the disk
    Refused,      // the queue refused the name (logged)
    NotRecorded,  // neither schedule_temp.lst nor the station's record of late
                  // names could take the name: not queued
    NotRecordedUnsent,  // under autostart, the station's record of unsent mails
                        // could not take the name: not queued
    NotPlaced,    // the name is kept, but the mail's file could not be put
                  // under it: not queued
};

// A stored mail on its way to the queue.
struct MailForQueue {
    std::string name;
    // Puts the mail's file under its name, once the name is on the disk and
    // before it is queued, on the user-interface thread (so that an older
    // file of that name stays as long as the mail may still be refused);
    // false when it could not. Empty when the file is in place already.
    std::function<bool()> place;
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
    // thread: first the names the queue takes go on the disk in one write
    // (unless under autostart AppendScheduleTemp: schedule_temp.lst, or the
    // station's record of late names; under autostart the station's record
    // of unsent mails); then, for each name that is on the disk, in order, its
    // file is put in place, the file combo box shows it, the head queue line
    // becomes current and SubmitToQueue queues it. Waits for the outcomes,
    // one per mail (all Refused when the station closes first).
    virtual std::vector<MailHandOver> handOverStoredMails(const std::vector<MailForQueue>& mails) = 0;
    // The same for mails whose files are in place.
    std::vector<MailHandOver> handOverMails(const std::vector<std::string>& names)
    {
        std::vector<MailForQueue> mails;
        for (const std::string& name : names)
            mails.push_back({name, {}});
        return handOverStoredMails(mails);
    }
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
