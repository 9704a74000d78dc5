// The settings file "Quorvel.ini" applied to the main window at start-up.

#include "app/QuorvelDlg.h"
#include "app/settings/SettingsFileReader.h"

namespace quorvel {

using namespace ids;

namespace {

// The settings in force now, as the reader's starting values.
IniSettings currentSettings(const CQuorvelDlg& dlg)
{
    const StationState& st = dlg.st;
    IniSettings s;
    s.SMTP_Port_Number1 = st.SMTP_Port_Number1;
    s.SMTP_Port_Number2 = st.SMTP_Port_Number2;
    s.QELTTelnetPortNumber = st.QELTTelnetPortNumber;
    s.QELTAdminPortNumber = st.QELTAdminPortNumber;
    s.QELTAutoLine72 = st.QELTAutoLine72;
    s.QELTUseSubjectFileName = st.QELTUseSubjectFileName;
    {
        std::lock_guard lock(st.badWordMutex);
        s.badWordList = st.badWordList;
    }
    s.QELTEmailAddress = st.QELTEmailAddress.get();
    s.QELTCallsign = st.QELTCallsign.get();
    s.commPort = dlg.m_CommPort.get();
    s.QELTDataPath = dlg.QELTDataPath.get();
    s.MODE = st.MODE;
    s.DATABITS = st.DATABITS;
    s.stopBits = st.stopBits;
    s.BAUD = st.BAUD;
    s.TxLine = unsigned(st.TxLine.load());
    s.soundCardID = st.soundCardID;
    s.QELTAutoStart = st.QELTAutoStart;
    s.headerEnable = st.headerEnable;
    s.scheduleEnable = st.scheduleEnable;
    s.schedulerEnableIni = st.schedulerEnableIni;
    s.QELTSchedulerStartEnabled = st.QELTSchedulerStartEnabled;
    s.checkNoTimer = st.checkNoTimer;
    s.markTone = st.markTone;
    s.spaceTone = st.spaceTone;
    return s;
}

// A folder name as the station uses it: '/' between folders and at the end.
std::string normalisedFolder(std::string path)
{
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    if (!path.empty() && path.back() != '/')
        path.push_back('/');
    return path;
}

}  // namespace

void CQuorvelDlg::ReadIniFile()
{
    IniSettings s = currentSettings(*this);
    ::quorvel::ReadIniFile("Quorvel.ini", s, [this](std::string_view line) { AddLog(std::string(line)); });

    st.SMTP_Port_Number1 = s.SMTP_Port_Number1;
    st.SMTP_Port_Number2 = s.SMTP_Port_Number2;
    st.QELTTelnetPortNumber = s.QELTTelnetPortNumber;
    st.QELTAdminPortNumber = s.QELTAdminPortNumber;
    st.QELTAutoLine72 = s.QELTAutoLine72;
    st.QELTUseSubjectFileName = s.QELTUseSubjectFileName;
    {
        std::lock_guard lock(st.badWordMutex);
        st.badWordList = s.badWordList;
        st.badWordCount = int(st.badWordList.size());
    }
    // The reader refuses values longer than their fields, so these fit.
    st.QELTEmailAddress.set(s.QELTEmailAddress);
    st.QELTCallsign.set(s.QELTCallsign);
    m_CommPort.set(s.commPort);
    const std::string folder = normalisedFolder(s.QELTDataPath);
    if (!QELTDataPath.set(folder))
        AddLog("INIT QELTDataPath - Error: \"" + folder + "\" is too long, value kept");

    // MODE= and BAUD=: what their handlers set, with the check marks; the port
    // opens at its own start-up step.
    st.MODE = s.MODE;
    st.DATABITS = s.DATABITS;
    st.stopBits = s.stopBits;
    st.BAUD = s.BAUD;
    if (s.modeChoice)
        CheckMenuRadio(ID_MODE_MILITARY, ID_MODE_CW, modeInfo(*s.modeChoice).menuId);
    if (s.baudChoice)
        CheckMenuRadio(ID_BAUD_45, ID_BAUD_56000, baudMenuId(*s.baudChoice));
    if (s.pskCenterFreq)
        st.pskCenterFreq = *s.pskCenterFreq;
    iniPsk31Requested_ = s.psk31Requested;

    st.TxLine = int(s.TxLine);
    st.soundCardID = s.soundCardID;
    st.QELTAutoStart = s.QELTAutoStart;
    st.headerEnable = s.headerEnable;
    st.scheduleEnable = s.scheduleEnable;
    st.schedulerEnableIni = s.schedulerEnableIni;
    st.QELTSchedulerStartEnabled = s.QELTSchedulerStartEnabled;
    st.checkNoTimer = s.checkNoTimer;
    st.markTone = s.markTone;
    st.spaceTone = s.spaceTone;
}

void CQuorvelDlg::afterSoundCardStep()
{
    // PSK31 from the settings file needs the sound card chosen and the engine
    // started: its handler runs here, once.
    if (!iniPsk31Requested_)
        return;
    iniPsk31Requested_ = false;
    OnModePsk31();
}

}  // namespace quorvel
