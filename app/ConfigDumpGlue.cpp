// The configuration dump "Quorvel.cfg" of the running station: Save
// Configuration writes it, Restore Configuration and start-up read it back.

#include "app/QuorvelDlg.h"
#include "app/settings/ConfigDump.h"
#include "platform/files/WholeFile.h"
#include "platform/secrets/UserSecrets.h"
#include "platform/serial/SerialPortNames.h"

namespace quorvel {

using namespace ids;

namespace {

constexpr const char* kConfigFile = "Quorvel.cfg";
constexpr const char* kRule = "----------------------------------------------------------------------------";
constexpr int kPasswordLine = 28;

// The settings' limits are the fields' sizes.
static_assert(settings::field("m_CommPort").maxChars == LockedText<10>::kMaxLength);
static_assert(settings::field("ipAddress").maxChars == decltype(StationState::ipAddress)::kMaxLength);
static_assert(settings::field("ipPort").maxChars == decltype(StationState::ipPort)::kMaxLength);
static_assert(settings::field("ipAuthentication").maxChars ==
              decltype(StationState::ipAuthentication)::kMaxLength);
static_assert(settings::field("QELTEmailAddress").maxChars ==
              decltype(StationState::QELTEmailAddress)::kMaxLength);

// The text of a dump line's value as the save writes it.
std::string configDumpValue(CQuorvelDlg& dlg, int line)
{
    StationState& st = dlg.st;
    if (line < 1 || line > int(kConfigDumpLines.size()))
        return {};
    const ConfigDumpLine& dumpLine = kConfigDumpLines[std::size_t(line - 1)];
    if (dumpLine.runState)
        return dumpInteger(dumpLine.runState(st));
    const settings::Places places{&st, &dlg.m_CommPort, &dlg.QELTDataPath};
    const settings::Value value = settings::findField(dumpLine.label)->get(places);
    if (line == kPasswordLine) {
        if (value.text.empty())
            return {};
        std::string error;
        const auto sealed = platform::UserSecrets().protect(value.text, &error);
        if (!sealed) {
            dlg.AddLog("SaveConfig : Cannot protect the link password, ipAuthentication saved empty: " + error);
            return {};
        }
        return *sealed;
    }
    return dumpValue(dumpLine, value);
}

}  // namespace

void CQuorvelDlg::SaveConfig()
{
    std::string dump;
    for (const ConfigDumpLine& line : kConfigDumpLines)
        dump += formatDumpLine(line, configDumpValue(*this, line.number));
    std::string error;
    platform::WholeFileOptions options;
    options.permissions = 0600;
    if (platform::writeFileWhole(kConfigFile, dump, options, &error) != platform::WholeFileResult::Written)
        AddLog(std::string("SaveConfig : Cannot write ") + kConfigFile + ": " + error);
    else
        AddLog(std::string("SaveConfig : Configuration saved in ") + kConfigFile);
}

namespace {

// The link password of line 28: opened when protected, taken as it stands
// otherwise (dumps written before it was protected). Never logs the value.
DumpRead readPassword(const ConfigDumpLine& line, const std::string& word)
{
    if (!platform::UserSecrets::isProtected(word))
        return checkDumpText(line, word);
    std::string error;
    const auto clear = platform::UserSecrets().unprotect(word, &error);
    if (!clear) {
        DumpRead empty;
        empty.accepted = true;
        empty.problem = "Line 28 ipAuthentication cannot be opened (" + error + "), the link password is now empty";
        return empty;
    }
    return checkDumpText(line, *clear);
}

}  // namespace

void CQuorvelDlg::RestoreConfig()
{
    std::string file;
    bool missing = false;
    if (!platform::readFileWhole(kConfigFile, file, &missing)) {
        if (!missing)
            AddLog(std::string("RestoreConfig : Cannot read ") + kConfigFile);
        return;
    }
    const std::vector<std::string> lines = splitDumpLines(file);

    AddLog(kRule);
    AddLog("CONFIG FILE \"Quorvel.cfg\" WILL BE REPLACING \"Quorvel.ini\" Settings");
    const int count = std::min<int>(int(lines.size()), kConfigDumpLinesRead);
    const double markBefore = st.markTone, spaceBefore = st.spaceTone;
    settings::Places places{&st, &m_CommPort, &QELTDataPath};
    for (int n = 1; n <= count; ++n) {
        const ConfigDumpLine& line = kConfigDumpLines[std::size_t(n - 1)];
        const std::string& text = lines[std::size_t(n - 1)];
        if (n != kPasswordLine)
            AddLog(text);
        if (line.use != DumpUse::Setting)
            continue;
        const DumpRead v = n == kPasswordLine ? readPassword(line, std::string(dumpValueWord(text)))
                                              : readDumpLine(line, text);
        if (!v.problem.empty())
            AddLog("RestoreConfig : " + v.problem);
        if (!v.accepted)
            continue;
        settings::findField(line.label)->set(places, settingValue(v));
        if (line.label == "MODE")
            iniPsk31Requested_ = false;  // the dump overrides the settings file's MODE= as well
        else if (line.label == "soundCardID")
            soundCardRestored_ = true;
    }
    if (!limits::isValidTonePair(st.markTone, st.spaceTone)) {
        // Each tone may be fine alone, but two equal tones key nothing.
        st.markTone = markBefore;
        st.spaceTone = spaceBefore;
        AddLog("RestoreConfig : Lines 24 markTone and 25 spaceTone: equal tones refused, mark and space must "
               "differ; both keep their values");
    }
    if (count < kConfigDumpLinesRead)
        AddLog("RestoreConfig : Quorvel.cfg has only " + std::to_string(count) + " of its " +
               std::to_string(kConfigDumpLinesRead) + " lines, the settings of the others keep their values");

    // The port opens with the framing of the restored mode and data bits.
    const int mode = st.MODE;
    st.stopBits = isFiveBitMode(mode) || (mode != MODE_ASCII && st.DATABITS == 5) ? STOPBITS_ONE_AND_HALF
                                                                                  : STOPBITS_ONE;

    markSoundCardMenu();
    markLineMenus();
    SyncOptionChecks();
    SyncRecipientMenu();
    AddLog(kRule);
}

void CQuorvelDlg::OnRestoreConfig()
{
    const std::string openPort = carriers().serial.portOpen() ? m_CommPort.get() : std::string();
    const int modeBefore = st.MODE;
    RestoreConfig();
    // The carriers follow a restored mode as they follow the Mode menu: the
    // tone worker lets go before CW and PSK31, and the PSK31 engine ends its
    // transmission. Transmitter-off stops by the mode it finds, so a carrier
    // of the old mode would go on keying after it.
    if (st.MODE != modeBefore) {
        if (st.MODE == MODE_CW || st.MODE == MODE_PSK31)
            carriers().tone.stopAndWait();
        carriers().psk.engine().PskModeChange();
    }
    if (openPort.empty())
        return;
    // The port in use must not go on with the framing of the mode it had: it is
    // reopened with the restored settings, as the restored port when that one
    // is there, else as itself.
    const std::string restored = m_CommPort.get();
    int n = platform::serialPortNumber(restored).value_or(0);
    if (n == 0 || st.portAvailable[std::size_t(n)] != 1) {
        AddLog("Invalid Comport \"" + restored + "\" requested and is not available");
        m_CommPort.set(openPort);
        n = platform::serialPortNumber(openPort).value_or(0);
    }
    OnComPort(n);
}

}  // namespace quorvel
