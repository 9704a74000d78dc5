#pragma once
// What a Scripted Command acts on: the main window's handlers and settings. The
// executor (ScriptedCommand.h) decides which of these run and in which order; an
// implementation only carries each one out, exactly as the menu command, button or
// setting named below does.
//
// Called on the user-interface thread only. Several operations wait while pumping
// messages (transmitter on and off, the identification, the reload), so another
// command may run nested inside one of them; the executor keeps no state of its own.

#include "station/Vocabulary.h"

#include <string>
#include <string_view>

namespace quorvel {

class CommandTarget {
public:
    virtual ~CommandTarget() = default;

    // The Mode menu handler (OnModeAscii ... OnModeCw, OnModePsk31), as a menu click
    // runs it: check mark, data and stop bits, port reopen, engine, log line, refusals.
    virtual void runModeHandler(ModeChoice mode) = 0;
    // The BAUD_Rate menu handler (OnBaud45 ... OnBaud56000), as a menu click runs it.
    virtual void runBaudHandler(BaudChoice baud) = 0;

    // `pskCenterFreq` := hz (limits::isValidPskFreq); nothing else (the engine gets it
    // at the next PSK31 choice).
    virtual void setPskCenterFreq(float hz) = 0;

    // `Cwid` with `cwIdText`: the station identification.
    virtual void sendCwId() = 0;
    // `cwTimerCheck` := on, the check mark of ID_CONTROL_AUTOCWIDTIMER (32830) set to
    // match, then `RestartCwTimer`.
    virtual void setCwTimerOption(bool on) = 0;

    virtual void transmitterOn() = 0;     // `CmTX`
    virtual void transmitterOff() = 0;    // `CmRX`
    virtual void disableScheduler() = 0;  // `CmDisable`

    // `TxLine` := the TU_Setup menu id (ids::ID_RS232CONTROL_RTS or ids::ID_RS232CONTROL_DTR); nothing else.
    virtual void setTxLine(unsigned txLineMenuId) = 0;

    // `ReloadDictionaryAndQueue`.
    virtual void reloadDictionaryAndQueue() = 0;

    // `headerEnable` := on with the check mark of ID_CONTROL_HEADER (32795).
    virtual void setHeaderOption(bool on) = 0;
    // `diddleEnable` := on with the check mark of ID_CONTROL_DIDDLE (32794).
    virtual void setDiddleOption(bool on) = 0;

    // Port selection, in the order the executor calls them:
    // `portAvailable`[n] for n = 1 to 8 (COMn was found at start-up).
    virtual bool isPortAvailable(int portNumber) const = 0;
    // `m_CommPort` := name ("COM1" to "COM8").
    virtual void setCommPortName(const std::string& name) = 0;
    // `OpenCommPort`(name, `BAUD`, parity 0, `DATABITS`, `stopBits`); 0 on success.
    // Must report a failure by its result, never end the program.
    virtual int openCommPort(const std::string& name) = 0;
    // CheckMenuRadio(ID_COMPORT_DISABLED, ID_COMPORT_COM8, ID_COMPORT_DISABLED + n).
    virtual void checkComPortRadio(int portNumber) = 0;
    // `GrayPortMenus`(gray): the BAUD_Rate, TU_Setup and Dovetron menus.
    virtual void grayPortMenus(bool gray) = 0;

    // CheckMenuRadio(ID_RS232CONTROL_DISABLED, ID_RS232CONTROL_DTRXMIT, `TxLine`).
    virtual void checkTxLineRadio() = 0;

    // `AddLog`.
    virtual void log(std::string_view line) = 0;
};

}  // namespace quorvel
