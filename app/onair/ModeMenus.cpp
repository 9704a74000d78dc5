// The Mode, BAUD_Rate and SoundCard menus: how characters go on the air, at
// which line speed, and through which carrier; the PSK31 engine's start report.

#include "app/QuorvelDlg.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace quorvel {

using namespace ids;

// ---- Mode ------------------------------------------------------------------

void CQuorvelDlg::setTeletypeMode(ModeChoice choice)
{
    const ModeInfo info = modeInfo(choice);
    CheckMenuRadio(ID_MODE_MILITARY, ID_MODE_CW, info.menuId);
    st.DATABITS = info.dataBits;
    st.MODE = info.mode;
    st.stopBits = info.stopBitsCode;
    if (portOpen())
        OpenCommPort(m_CommPort.get(), st.BAUD, 0, info.dataBits, info.stopBitsCode);
    psk().PskModeChange();
    AddLog(std::string(info.logLine));
}

void CQuorvelDlg::OnModeAscii() { setTeletypeMode(ModeChoice::Ascii); }
void CQuorvelDlg::OnModeIta2() { setTeletypeMode(ModeChoice::Ita2); }
void CQuorvelDlg::OnModeTelex() { setTeletypeMode(ModeChoice::Telex); }
void CQuorvelDlg::OnModeMilitary() { setTeletypeMode(ModeChoice::Military); }

void CQuorvelDlg::OnModeCw()
{
    CheckMenuRadio(ID_MODE_MILITARY, ID_MODE_CW, ID_MODE_CW);
    st.MODE = MODE_CW;
    // Morse keys the line, not tones.
    stopSoundWorkerAndWait();
    psk().PskModeChange();
    AddLog("Mode set to MORSE CODE");
}

void CQuorvelDlg::OnModePsk31()
{
    const int card = st.soundCardID;
    if (!isSoundCardChosen(card)) {
        // PSK31 goes out only through a sound card.
        asker_.ask("Please Select a Sound Card", "Quorvel", platform::BoxButtons::Ok, platform::BoxAnswer::Ok);
        return;
    }
    st.MODE = MODE_PSK31;
    CheckMenuRadio(ID_MODE_MILITARY, ID_MODE_CW, ID_MODE_PSK31);
    // The engine takes over the sound output: the tone worker lets go of it
    // first.
    stopSoundWorkerAndWait();
    psk().PskModeChange();
    const int code = psk().PskStart(card);
    ReportSoundCardError(code);
    if (code != 0) {
        // No character may go to an engine that is not running.
        OnModeMilitary();
        return;
    }
    SetPskFrequency();
    AddLog("Mode set to PSK31");
}

// ---- BAUD_Rate -----------------------------------------------------------------

void CQuorvelDlg::OnBaud(unsigned id)
{
    if (id < ID_BAUD_45 || id > ID_BAUD_56000)
        return;
    CheckMenuRadio(ID_BAUD_45, ID_BAUD_56000, id);
    const float baud = kBaudValues[id - ID_BAUD_45];
    st.BAUD = baud;
    // Only an open port is reopened: a stored name that is no port ("NULL",
    // "Disabled") is left alone.
    if (portOpen())
        OpenCommPort(m_CommPort.get(), baud, 0, st.DATABITS, st.stopBits);
}

// ---- SoundCard -------------------------------------------------------------------

void CQuorvelDlg::OnSoundCard(unsigned id)
{
    int card;
    switch (id) {
    case ID_SOUNDCARD_NOSOUND: card = SOUND_CARD_NONE; break;
    case ID_SOUNDCARD_AUTO: card = SOUND_CARD_AUTO; break;
    default:
        if (id < ID_SOUNDCARD_CARD1 || id > ID_SOUNDCARD_CARD4)
            return;
        card = int(id - ID_SOUNDCARD_CARD1);
        break;
    }
    CheckMenuRadio(ID_SOUNDCARD_NOSOUND, ID_SOUNDCARD_CARD4, id);
    st.soundCardID = card;
}

void CQuorvelDlg::OnSoundCardSetup()
{
    window_->showSoundCardSetup();
}

}  // namespace quorvel
