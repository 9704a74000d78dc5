/*
 * Runs one scripted command against a CommandTarget: ExecuteCommand upper-cases the text, refuses
 * it whole when it holds a control character, else finds its keyword and lets runAction turn the
 * keyword's action into target calls. Two actions read numbers from the text themselves:
 * selectPort the digits after "COM" and storePskFrequency the value after "PSK=". Every path ends
 * with the TX-line radio check.
 */
#include "scheduler/ScriptedCommand.h"

#include "scheduler/CLocaleText.h"
#include "scheduler/CommandKeywords.h"

#include <cmath>
#include <string>

namespace quorvel {

namespace {

constexpr int kHighestPort = 8;

// "PSK=<number>": the frequency after '=' replaces `pskCenterFreq` when it is usable.
void storePskFrequency(const std::string& upperText, CommandTarget& target)
{
    // Offset 4 skips "PSK="; runAction calls this only when the text begins with it, so the view
    // never starts past the end.
    const std::string_view value = std::string_view(upperText).substr(4);
    const ctext::DoubleRead r = ctext::readDouble(value);
    // A missing or unreadable number counts as 0 Hz, which the range check below refuses with the
    // same log line as a frequency out of range.
    const double hz = r.status == ctext::NumberStatus::Ok ? r.value : 0.0;
    if (r.status == ctext::NumberStatus::OutOfRange || !std::isfinite(hz) ||
        !limits::isValidPskFreq(hz)) {
        target.log("ExecuteCommand : PSK center frequency \"" + std::string(value) +
                   "\" refused, it must lie " + std::string(limits::kPskFreqRangeText));
        return;
    }
    target.setPskCenterFreq(static_cast<float>(hz));
}

void selectPort(const std::string& upperText, CommandTarget& target)
{
    // Offset 3 skips "COM": "COM03" reads 3 and the name built below is "COM3".
    const ctext::IntRead r = ctext::readInt(upperText, 3);
    const bool outOfRange = r.status == ctext::NumberStatus::OutOfRange;
    const int n = r.status == ctext::NumberStatus::Ok ? r.value : 0;
    // A missing or zero number disables the port with no error line, while an overflowing one
    // falls through to the error below.
    if (n == 0 && !outOfRange) {
        target.log("COMM Port is disabled");
        return;
    }
    if (outOfRange || n < 0 || n > kHighestPort || !target.isPortAvailable(n)) {
        target.log("Error: Non-existant Port Number");
        target.log("COMM Port is disabled");
        return;
    }
    const std::string name = "COM" + std::to_string(n);
    target.setCommPortName(name);
    // The name is stored and the transmitter turned off before the open, so both hold even when
    // the open fails.
    target.transmitterOff();
    // Only a result of 0 checks the port's radio item and enables the port menus; any other result
    // grays them.
    if (target.openCommPort(name) == 0) {
        target.checkComPortRadio(n);
        target.grayPortMenus(false);
        target.log("ComPort Changed to " + name);
    } else {
        target.grayPortMenus(true);
    }
}

void runAction(const CommandKeyword& k, const std::string& upperText, CommandTarget& target)
{
    switch (k.action) {
    case CommandAction::Mode:
        target.runModeHandler(k.mode);
        break;
    case CommandAction::PskFrequency:
        target.setPskCenterFreq(k.hz);
        break;
    case CommandAction::Psk31:
        // The mode change passes the frequency stored so far; a "PSK=" value is
        // stored afterwards, whatever the handler did.
        target.runModeHandler(ModeChoice::Psk31);
        if (upperText.compare(0, 4, "PSK=") == 0)
            storePskFrequency(upperText, target);
        break;
    case CommandAction::FskAccepted:
        break;
    case CommandAction::CwId:
        target.sendCwId();
        break;
    case CommandAction::CwTimerOn:
        target.setCwTimerOption(true);
        break;
    case CommandAction::CwTimerOff:
        target.setCwTimerOption(false);
        break;
    case CommandAction::TransmitterOn:
        target.transmitterOn();
        break;
    case CommandAction::TransmitterOff:
        target.transmitterOff();
        break;
    // Disabling the scheduler also turns the transmitter off.
    case CommandAction::Disable:
        target.disableScheduler();
        target.transmitterOff();
        break;
    case CommandAction::Baud:
        target.runBaudHandler(k.baud);
        break;
    case CommandAction::KeyingLine:
        target.setTxLine(k.txLine);
        break;
    case CommandAction::Reload:
        target.reloadDictionaryAndQueue();
        break;
    case CommandAction::HeaderOn:
        target.setHeaderOption(true);
        break;
    case CommandAction::HeaderOff:
        target.setHeaderOption(false);
        break;
    case CommandAction::DiddleOn:
        target.setDiddleOption(true);
        break;
    case CommandAction::DiddleOff:
        target.setDiddleOption(false);
        break;
    case CommandAction::ComPort:
        selectPort(upperText, target);
        break;
    }
}

}  // namespace

void ExecuteCommand(std::string_view text, CommandTarget& target)
{
    const std::string upperText = ctext::upperCopy(text);
    // A refused text runs no action but still reaches the radio check below.
    if (const int bad = limits::firstControlCharacter(upperText); bad >= 0)
        target.log("ExecuteCommand : Command refused, it holds " + limits::controlCharacterText(bad));
    else if (const CommandKeyword* k = MatchCommandKeyword(upperText))
        runAction(*k, upperText, target);
    // RTS and DTR set `TxLine` without a menu handler: the radio check shows it.
    target.checkTxLineRadio();
}

}  // namespace quorvel
