// The settings file "Quorvel.ini" applied to the main window at start-up.

#include "app/QuorvelDlg.h"
#include "app/settings/SettingsFileReader.h"
#include "station/SettingFields.h"

namespace quorvel {

using namespace ids;

namespace {

// Where the window keeps its settings.
settings::Places placesOf(CQuorvelDlg& dlg) { return {&dlg.st, &dlg.m_CommPort, &dlg.QELTDataPath}; }

// The settings in force now, as the reader's starting values.
IniSettings currentSettings(CQuorvelDlg& dlg)
{
    const settings::Places places = placesOf(dlg);
    const StationState& st = dlg.st;
    IniSettings s;
    for (const settings::Field& f : settings::kFields) {
        if (f.setIni)
            f.setIni(s, f.get(places));
    }
    {
        std::lock_guard lock(st.badWordMutex);
        s.badWordList = st.badWordList;
    }
    s.stopBits = st.stopBits;
    s.scheduleEnable = st.scheduleEnable;
    s.schedulerEnableIni = st.schedulerEnableIni;
    return s;
}

}  // namespace

void CQuorvelDlg::ReadIniFile()
{
    IniSettings s = currentSettings(*this);
    ::quorvel::ReadIniFile("Quorvel.ini", s, [this](std::string_view line) { AddLog(std::string(line)); });

    // The reader refuses values longer than their fields, so these fit; the
    // data folder is stored as the station uses it, below.
    settings::Places places = placesOf(*this);
    const settings::Field& dataPath = settings::field("QELTDataPath");
    for (const settings::Field& f : settings::kFields) {
        if (f.getIni && &f != &dataPath)
            f.set(places, f.getIni(s));
    }
    {
        std::lock_guard lock(st.badWordMutex);
        st.badWordList = s.badWordList;
        st.badWordCount = int(st.badWordList.size());
    }
    const std::string folder = normalisedFolder(s.QELTDataPath);
    if (!QELTDataPath.set(folder))
        AddLog("INIT QELTDataPath - Error: \"" + folder + "\" is too long, value kept");

    // MODE= and BAUD=: what their handlers set, with the check marks; the port
    // opens at its own start-up step.
    st.stopBits = s.stopBits;
    if (s.modeChoice)
        CheckMenuRadio(ID_MODE_MILITARY, ID_MODE_CW, modeInfo(*s.modeChoice).menuId);
    if (s.baudChoice)
        CheckMenuRadio(ID_BAUD_45, ID_BAUD_56000, baudMenuId(*s.baudChoice));
    if (s.pskCenterFreq)
        st.pskCenterFreq = *s.pskCenterFreq;
    iniPsk31Requested_ = s.psk31Requested;

    st.scheduleEnable = s.scheduleEnable;
    st.schedulerEnableIni = s.schedulerEnableIni;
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
