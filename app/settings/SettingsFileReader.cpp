/*
 * Reads the start-up settings file line by line into an IniSettings. ReadIniFile first resets the
 * mail and chat fields, then gives each line, with its CR removed, to a SettingsLine. Its process
 * method strips a "//" comment, normalises the key part and records the outer quote pair, then
 * tests every key in a fixed order. One line can match several keys, and each later handler then
 * sees the line as earlier ones left it. Each handler parses a number after the first '=', a pair
 * of numbers or a quoted value and checks it against the station's setting limits; it then either
 * stores the value and logs it, or logs the refusal and keeps the value in force.
 */
#include "app/settings/SettingsFileReader.h"

#include "scheduler/CLocaleText.h"
#include "scheduler/CommandKeywords.h"
#include "scheduler/ScriptedCommand.h"
#include "station/SettingFields.h"

#include <cmath>
#include <fstream>
#include <string>

namespace quorvel {

namespace {

using LogFn = std::function<void(std::string_view)>;

// One line of the file, handled key by key in the table's order.
class SettingsLine {
public:
    SettingsLine(std::string line, IniSettings& settings, const LogFn& log)
        : line_(std::move(line)), s_(settings), log_(log)
    {
    }

    // The three preparation steps must run before any key test, because hasKey relies on the
    // upper-cased key part and on the quote positions that they set.
    void process()
    {
        stripComment();
        normaliseKeyPart();
        findQuotedValue();

        // Keys are found anywhere outside the quotes, not only at the line's start, and several
        // keys carry no '='. For example, "QELTAUTOSTART=1" matches through "QELTAUTOSTART", and
        // numberValue then reads after the first '='.
        if (hasKey("QELTEMAILSMTPPORTS"))
            smtpPorts();
        if (hasKey("QELTTELNETPORTNUMBER"))
            portKey(settings::field("QELTTelnetPortNumber"), s_.QELTTelnetPortNumber);
        if (hasKey("QELTADMINPORTNUMBER"))
            portKey(settings::field("QELTAdminPortNumber"), s_.QELTAdminPortNumber);
        if (hasKey("QELTAUTOLINE72"))
            autoLine72();
        if (hasKey("QELTUSESUBJECTFILENAME"))
            useSubjectFileName();
        if (hasKey("QELTBADWORD="))
            badWord();
        if (hasKey("QELTEMAILADDRESS="))
            emailAddress();
        if (hasKey("QELTCALLSIGN="))
            textKey("QELTCallsign", s_.QELTCallsign, settings::field("QELTCallsign").maxChars);
        if (hasKey("QELTCOMMPORT="))
            textKey("QELTCommPort", s_.commPort, settings::field("m_CommPort").maxChars);
        if (hasKey("QELTDATAPATH="))
            dataPath();
        if (hasKey("MODE="))
            startupCommand("MODE=");
        if (hasKey("BAUD="))
            startupCommand("BAUD=");
        if (hasKey("QELTRS232CONTROL="))
            rs232Control();
        if (hasKey("QELTSOUNDCARDID"))
            numberKey("QELTSoundCardID", s_.soundCardID);
        if (hasKey("QELTAUTOSTART"))
            numberKey("QELTAutoStart", s_.QELTAutoStart);
        if (hasKey("QELTHEADER"))
            numberKey("QELTHeader", s_.headerEnable);
        if (hasKey("QELTSCHEDULERENABLE"))
            schedulerEnable();
        if (hasKey("QELTSCHEDULERSTARTENABLED"))
            numberKey("QELTSchedulerStartEnabled", s_.QELTSchedulerStartEnabled);
        if (hasKey("QELTNOTIMER"))
            numberKey("checkNoTimer", s_.checkNoTimer);
        if (hasKey("QELTFREQUENCIES"))
            frequencies();
    }

private:
    // The cut happens before the quotes are looked for, so a "//" inside a quoted value also ends
    // the line, and the value may lose its closing quote.
    void stripComment()
    {
        const auto comment = line_.find("//");
        if (comment != std::string::npos)
            line_.resize(comment);
    }

    // Upper case and no blanks or TABs before the first '=', so "  qelt header = 1"
    // reads as "QELTHEADER= 1".
    void normaliseKeyPart()
    {
        // A line with no '=' is left as it is, so its keys match only if they are already upper
        // case and without blanks.
        const auto eq = line_.find('=');
        if (eq == std::string::npos)
            return;
        std::string key;
        for (std::size_t i = 0; i < eq; ++i) {
            const char c = line_[i];
            if (c != ' ' && c != '\t')
                key.push_back(ctext::upper(c));
        }
        // Only the part before the first '=' is changed; the value keeps its case and its blanks.
        line_ = key + line_.substr(eq);
    }

    // The quoted value as the line stands before any key changes it; the handlers
    // only shorten the line or replace characters, so its positions stay valid.
    void findQuotedValue()
    {
        // rfind gives the outermost pair, so inner quotes belong to the value. With fewer than two
        // quotes no range is kept, and every key position counts as outside.
        quoteOpen_ = line_.find('"');
        quoteClose_ = line_.rfind('"');
        if (quoteOpen_ == std::string::npos || quoteClose_ <= quoteOpen_)
            quoteOpen_ = quoteClose_ = std::string::npos;
    }

    bool insideQuotes(std::size_t pos) const
    {
        // The quote characters themselves count as outside.
        return quoteOpen_ != std::string::npos && pos > quoteOpen_ && pos < quoteClose_;
    }

    bool hasKey(std::string_view key) const
    {
        // Every occurrence is tried, so a key that appears only inside the value does not fire.
        // For example, in QELTCALLSIGN="MODE=X" the text "MODE=" lies between the quotes and is
        // ignored.
        for (auto pos = line_.find(key); pos != std::string::npos; pos = line_.find(key, pos + 1)) {
            if (!insideQuotes(pos))
                return true;
        }
        return false;
    }

    void log(const std::string& text) const { log_(text); }

    // The integer after the first '='; nothing when the line has no '=' or the number
    // is beyond the int range (logged).
    std::optional<int> numberValue(std::string_view name) const
    {
        const auto eq = line_.find('=');
        if (eq == std::string::npos)
            return std::nullopt;
        const ctext::IntRead r = ctext::readInt(line_, eq + 1);
        if (r.status == ctext::NumberStatus::OutOfRange) {
            log("INIT " + std::string(name) + " - Error: number out of range, value kept");
            return std::nullopt;
        }
        // A value without digits counts as 0, so "QELTHEADER=" sets 0 and logs it.
        return r.status == ctext::NumberStatus::Ok ? r.value : 0;
    }

    void numberKey(std::string_view name, int& target)
    {
        if (const auto v = numberValue(name)) {
            target = *v;
            log("INIT " + std::string(name) + " set to " + std::to_string(*v));
        }
    }

    bool portInRange(std::string_view name, const settings::Field& field, int port) const
    {
        // The limits come from the setting's field; the log text states the range itself.
        if (settings::check(field, port) == settings::Verdict::Accepted)
            return true;
        log("INIT " + std::string(name) + " - Error: port " + std::to_string(port) +
            " out of range 0 to 65535, value kept");
        return false;
    }

    void portKey(const settings::Field& field, int& target)
    {
        const auto v = numberValue(field.name);
        if (!v || !portInRange(field.name, field, *v))
            return;
        target = *v;
        log("INIT " + std::string(field.name) + " set to " + std::to_string(*v));
    }

    void autoLine72()
    {
        const auto v = numberValue("QELTAutoLine72");
        if (!v)
            return;
        // The file gives a limit; 0 (no limit) is only the value before it is read.
        const settings::Field& limit = settings::field("QELTAutoLine72");
        // Any value outside the field's range replaces the setting with limits::kAutoLine72Default
        // rather than keeping the previous one.
        if (*v >= limit.min && *v <= limit.max) {
            s_.QELTAutoLine72 = *v;
            log("INIT QELTAutoLine72 - Max num of char per line set to " + std::to_string(*v));
        } else {
            s_.QELTAutoLine72 = limits::kAutoLine72Default;
            log("INIT QELTAutoLine72 - Error: Max num " + std::to_string(*v) +
                " too big, using 68");
        }
    }

    void useSubjectFileName()
    {
        const auto v = numberValue("QELTUseSubjectFileName");
        if (!v)
            return;
        s_.QELTUseSubjectFileName = *v;
        log(*v != 0 ? "INIT QELTUseSubjectFileName - Filename used for filenames"
                    : "INIT QELTUseSubjectFileName - Date/Time Stamp format used for filenames");
    }

    void schedulerEnable()
    {
        // Both copies get the file's value, so the run state and the value read from the file
        // start out equal.
        if (const auto v = numberValue("QELTscheduleEnable")) {
            s_.scheduleEnable = *v;
            s_.schedulerEnableIni = *v;
            log("INIT QELTscheduleEnable set to " + std::to_string(*v));
        }
    }

    // The pair keys read their numbers from a line whose '=' and ',' became blanks
    // and that begins with the key.
    bool pairLine(std::string_view key, std::size_t& pos)
    {
        // The blanks replace every '=' and ',' in the whole line, quotes included, and later
        // handlers see the changed line.
        for (char& c : line_) {
            if (c == '=' || c == ',')
                c = ' ';
        }
        pos = key.size();
        // The key must start the line. Normalisation turns "qelt email smtp ports = 25, 587" into
        // "QELTEMAILSMTPPORTS  25  587"; if the key is found elsewhere in the line, nothing is
        // read.
        return line_.compare(0, key.size(), key) == 0;
    }

    void smtpPorts()
    {
        std::size_t pos = 0;
        if (!pairLine("QELTEMAILSMTPPORTS", pos))
            return;
        const ctext::IntRead first = ctext::readInt(line_, pos);
        const ctext::IntRead second = ctext::readInt(line_, first.end);
        // A missing first number, or a missing second number after a valid first, ends the handler
        // without a log line; only an out-of-range number is logged.
        if (first.status == ctext::NumberStatus::NoDigits ||
            (first.status == ctext::NumberStatus::Ok && second.status == ctext::NumberStatus::NoDigits))
            return;
        if (first.status != ctext::NumberStatus::Ok || second.status != ctext::NumberStatus::Ok) {
            log("INIT SMTP Email Ports - Error: number out of range, ports kept");
            return;
        }
        // Both ports are checked before either is stored, so a bad second port keeps the first one
        // too.
        if (!portInRange("SMTP Email Ports", settings::field("SMTP_Port_Number1"), first.value) ||
            !portInRange("SMTP Email Ports", settings::field("SMTP_Port_Number2"), second.value))
            return;
        s_.SMTP_Port_Number1 = first.value;
        s_.SMTP_Port_Number2 = second.value;
        log("SMTP Email Ports set to Primary=" + std::to_string(first.value) +
            " and Secondary=" + std::to_string(second.value));
    }

    void frequencies()
    {
        std::size_t pos = 0;
        if (!pairLine("QELTFREQUENCIES", pos))
            return;
        const ctext::DoubleRead mark = ctext::readDouble(line_, pos);
        const ctext::DoubleRead space = ctext::readDouble(line_, mark.end);
        if (mark.status == ctext::NumberStatus::NoDigits ||
            (mark.status == ctext::NumberStatus::Ok && space.status == ctext::NumberStatus::NoDigits))
            return;
        // The reader may report Ok for an infinite or NaN value; isfinite turns those into the
        // out-of-range refusal.
        if (mark.status != ctext::NumberStatus::Ok || space.status != ctext::NumberStatus::Ok ||
            !std::isfinite(mark.value) || !std::isfinite(space.value)) {
            log("INIT Sound Card Frequencies - Error: number out of range, frequencies kept");
            return;
        }
        // Both tones are checked as a pair, so one bad tone keeps both.
        if (!limits::isValidTonePair(mark.value, space.value)) {
            log("INIT Sound Card Frequencies - Error: Mark=" + ctext::formatFixed6(mark.value) +
                " and Space=" + ctext::formatFixed6(space.value) +
                " must be " + std::string(limits::kToneRangeText) + " and differ, frequencies kept");
            return;
        }
        s_.markTone = mark.value;
        s_.spaceTone = space.value;
        log("Sound Card Frequencies Mark=" + ctext::formatFixed6(mark.value) +
            " and Space=" + ctext::formatFixed6(space.value));
    }

    // The quoted value: the line is cut at its last double quote and the text after
    // its first one is taken; nothing when the line has fewer than two. A value
    // that holds a control character (a NUL would cut every path and log line
    // made from it) is refused with a log line ending in `refusal`.
    std::optional<std::string> quotedValue(std::string_view name, bool upperCase,
                                           std::string_view refusal = "value kept")
    {
        // The positions are searched again in the current line, which an earlier handler may
        // already have cut.
        const auto open = line_.find('"');
        const auto close = line_.rfind('"');
        if (open == std::string::npos || close <= open)
            return std::nullopt;
        // Everything from the closing quote on is dropped, and the line stays cut (and
        // upper-cased, when asked) for later handlers. For example, QELTCALLSIGN="ab1" x gives
        // "AB1".
        line_.resize(close);
        if (upperCase) {
            for (std::size_t i = open + 1; i < line_.size(); ++i)
                line_[i] = ctext::upper(line_[i]);
        }
        std::string value = line_.substr(open + 1);
        // The check runs on the final text, after upper-casing.
        if (const int bad = limits::firstControlCharacter(value); bad >= 0) {
            log("INIT " + std::string(name) + " - Error: value holds " + limits::controlCharacterText(bad) +
                ", " + std::string(refusal));
            return std::nullopt;
        }
        return value;
    }

    bool fits(std::string_view name, const std::string& value, std::size_t maxChars) const
    {
        if (value.size() <= maxChars)
            return true;
        log("INIT " + std::string(name) + " - Error: value of " + std::to_string(value.size()) +
            " characters is longer than " + std::to_string(maxChars) + ", value kept");
        return false;
    }

    void badWord()
    {
        const auto v = quotedValue("QELTBadWord", true, "word refused");
        if (!v)
            return;
        // Empty words are refused before the count is checked; duplicates are kept, and each one
        // counts toward the limit of limits::kBadWordMax.
        if (v->empty()) {
            log("INIT QELTBadWord - Error: empty banned word skipped");
            return;
        }
        if (s_.badWordList.size() >= limits::kBadWordMax) {
            log("INIT QELTBadWord - Error: more than 500 banned words, \"" + *v + "\" refused");
            return;
        }
        s_.badWordList.push_back(*v);
    }

    void emailAddress()
    {
        const auto v = quotedValue("QELTEmailAddress", true);
        if (!v)
            return;
        if (v->empty()) {
            // An empty text is contained in every address: every recipient would pass.
            log("INIT QELTEmailAddress - Error: empty address refused, value kept");
            return;
        }
        // An address is checked for emptiness first, then for its length against the setting's
        // field.
        if (!fits("QELTEmailAddress", *v, settings::field("QELTEmailAddress").maxChars))
            return;
        s_.QELTEmailAddress = *v;
        log("QELTEmailAddress overridden and set to \"" + *v + "\"");
    }

    void textKey(std::string_view name, std::string& target, std::size_t maxChars)
    {
        const auto v = quotedValue(name, true);
        if (!v || !fits(name, *v, maxChars))
            return;
        target = *v;
        log(std::string(name) + " overridden and set to \"" + *v + "\"");
    }

    void dataPath()
    {
        const auto v = quotedValue("QELTDataPath", false);
        if (!v)
            return;
        std::string path = *v;
        // The checks run in a fixed order: empty first, then a drive letter (for example "C:/x"),
        // then backslashes become '/'.
        if (path.empty()) {
            log("INIT QELTDataPath - Error: empty folder refused, value kept");
            return;
        }
        const auto first = static_cast<unsigned char>(path[0]);
        const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
        if (path.size() >= 2 && letter && path[1] == ':') {
            log("INIT QELTDataPath - Error: \"" + path + "\" names a drive, value kept");
            return;
        }
        for (char& c : path) {
            if (c == '\\')
                c = '/';
        }
        if (path.back() != '/')
            path.push_back('/');
        // The length is measured after the '/' is added, so a value already at the limit without a
        // final '/' is refused.
        if (!fits("QELTDataPath", path, settings::field("QELTDataPath").maxChars))
            return;
        s_.QELTDataPath = path;
        log("QELTDataPath overridden and set to \"" + path + "\"");
    }

    // MODE= and BAUD= take the mode and speed commands only, applied as their menu
    // handlers set them; PSK31 is left to the caller (it needs the sound card).
    void startupCommand(std::string_view key)
    {
        // The line keeps its case; only the copy is upper-cased for matching. A value that matches
        // no keyword is dropped without a log line.
        const auto v = quotedValue(key, false, "ignored");
        if (!v)
            return;
        const std::string command = ctext::upperCopy(*v);
        const CommandKeyword* k = MatchCommandKeyword(command);
        if (k == nullptr)
            return;
        // Either key accepts any mode or speed keyword, so a "MODE=" line can carry a speed
        // command and a "BAUD=" line a mode command.
        switch (k->action) {
        case CommandAction::Mode:
            applyMode(k->mode);
            break;
        case CommandAction::Psk31:
            s_.psk31Requested = true;
            // Only the "PSK=" form carries a frequency, read from the text after its four
            // characters.
            if (command.compare(0, 4, "PSK=") == 0)
                pskFrequency(key, std::string_view(command).substr(4));
            break;
        case CommandAction::Baud:
            // Only the speed changes; MODE, DATABITS and stopBits keep their values.
            s_.BAUD = baudValue(k->baud);
            s_.baudChoice = k->baud;
            break;
        default:
            log("INIT " + std::string(key) + " - Error: \"" + *v +
                "\" is no mode or speed command, ignored");
            break;
        }
    }

    void applyMode(ModeChoice mode)
    {
        const ModeInfo info = modeInfo(mode);
        if (info.dataBits != 0) {  // CW and PSK31 leave data and stop bits as they are
            s_.DATABITS = info.dataBits;
            s_.stopBits = info.stopBitsCode;
        }
        s_.MODE = info.mode;
        s_.modeChoice = mode;
        // A later mode command cancels an earlier PSK31 request, so across the file the last mode
        // command decides.
        s_.psk31Requested = false;
        log(std::string(info.logLine));
    }

    void pskFrequency(std::string_view key, std::string_view value)
    {
        const ctext::DoubleRead r = ctext::readDouble(value);
        // A value without digits is checked as 0 Hz; the refusal message quotes the raw text.
        const double hz = r.status == ctext::NumberStatus::Ok ? r.value : 0.0;
        if (r.status == ctext::NumberStatus::OutOfRange || !std::isfinite(hz) ||
            !limits::isValidPskFreq(hz)) {
            log("INIT " + std::string(key) + " - Error: PSK center frequency \"" + std::string(value) +
                "\" refused, it must lie " + std::string(limits::kPskFreqRangeText));
            return;
        }
        // The PSK31 request itself stays set even when its frequency is refused.
        s_.pskCenterFreq = static_cast<float>(hz);
    }

    // The keying line named first in the value: "DTR..." keys the transmitter on RTS,
    // "RTS..." on DTR, anything else on no line.
    void rs232Control()
    {
        const auto v = quotedValue("QELTRS232Control", true);
        if (!v)
            return;
        std::string_view name = "ID_RS232CONTROL_DISABLED";
        s_.TxLine = ids::ID_RS232CONTROL_DISABLED;
        // The value is upper-cased, so "dtr" also matches; a value shorter than three characters,
        // or any other text, leaves TxLine disabled.
        if (v->compare(0, 3, "DTR") == 0) {
            s_.TxLine = ids::ID_RS232CONTROL_RTS;
            name = "ID_RS232CONTROL_RTS";
        } else if (v->compare(0, 3, "RTS") == 0) {
            s_.TxLine = ids::ID_RS232CONTROL_DTR;
            name = "ID_RS232CONTROL_DTR";
        }
        log("RS-232 Control set to " + std::string(name) + " transmit line control.");
    }

    std::string line_;
    IniSettings& s_;
    // Only the reference is held; the LogFn must outlive the SettingsLine, which ReadIniFile
    // creates and uses within one statement.
    const LogFn& log_;
    // The positions are set once in findQuotedValue and are not moved when a handler shortens the
    // line.
    std::size_t quoteOpen_ = std::string::npos;
    std::size_t quoteClose_ = std::string::npos;
};

}  // namespace

std::string normalisedFolder(std::string path)
{
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    // An empty path stays empty instead of becoming "/".
    if (!path.empty() && path.back() != '/')
        path.push_back('/');
    return path;
}

std::string dataFolderInSettingsFile(const std::string& path)
{
    IniSettings settings;
    // The log and the result are ignored: when the file cannot be opened, or sets no folder, the
    // default from IniSettings stays.
    ReadIniFile(path, settings, [](std::string_view) {});
    std::string folder = normalisedFolder(settings.QELTDataPath);
    // The station keeps its default when the '/' it adds makes the name too long.
    return folder.size() <= limits::kDataPathMaxChars ? folder : IniSettings{}.QELTDataPath;
}

bool ReadIniFile(const std::string& path, IniSettings& settings, const LogFn& log)
{
    // These resets happen before the file is opened, so even when it is missing the mail and chat
    // fields hold these values; every other field keeps the caller's value.
    settings.badWordList.clear();
    settings.QELTAutoLine72 = 0;
    settings.QELTUseSubjectFileName = 1;
    settings.SMTP_Port_Number1 = 25;
    settings.QELTTelnetPortNumber = 23;
    settings.QELTAdminPortNumber = 2323;
    settings.SMTP_Port_Number2 = 593;

    // Binary mode keeps CR characters, so each line's CR is removed below, and files with LF and
    // with CR LF read alike.
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        log("Unable to open Input file " + path);
        return false;
    }
    std::string line;
    // getline splits at LF, and a last line without an LF is still read.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Each line is handled on its own, so for a key set on several lines the last accepted
        // value wins, while bad words accumulate.
        SettingsLine(std::move(line), settings, log).process();
        // The moved-from string is cleared to put it in a known state before getline reuses it.
        line.clear();
    }
    // Refused lines do not change the result; false means only that the file could not be opened.
    return true;
}

}  // namespace quorvel
