// The Mode, BAUD_Rate and SoundCard menus: how characters go on the air, at
// which line speed, and through which carrier; the PSK31 engine's start report.

#include "app/QuorvelDlg.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace quorvel {

using namespace ids;

namespace {

// What the PSK engine's start codes mean; codes not listed are undefined.
const char* soundCardErrorText(int code)
{
    static const char* const kTexts[] = {
        "Tried to read and soundcard is not open",           // 10
        nullptr,                                             // 11
        "Input buffers over-flowed",                         // 12
        "Timed out waiting for input buffers",               // 13
        "Tried to write and soundcard is not open",          // 14
        "Output buffers under-flowed",                       // 15
        "Timed out waiting for output buffers",              // 16
        "Card doesn't support 16bit, 8000Hz, Mono format",   // 17
        "Still something playing on soundcard",              // 18
        "Header not prepared",                               // 19
        "Device is synchronous",                             // 20
        "Bad Device ID, Soundcard Not Present",              // 21
        "Driver failed to enable",                           // 22
        "Device already allocated",                          // 23
        "Device handle is invalid",                          // 24
        "No device driver present",                          // 25
        "Function isn't supported",                          // 26
        "Error value out of range",                          // 27
        "Invalid flag passed",                               // 28
        "Invalid parameter passed",                          // 29
        "Handle being used",                                 // 30
        "Driver does not call DriverCallback",               // 31
        "Registry error",                                    // 32
        "Unknown Error",                                     // 33
        "Can't open wave file for input",                    // 34
        "File is not a RIFF wave type",                      // 35
        "Invalid wave file",                                 // 36
        "No data in file",                                   // 37
        "Not a supported data type",                         // 38
        "Error reading data from file",                      // 39
        "Tried to read and file is not open",                // 40
        "Can't open wave file for output",                   // 41
    };
    constexpr int kFirst = 10;
    constexpr int kLast = kFirst + int(std::size(kTexts)) - 1;
    if (code >= kFirst && code <= kLast && kTexts[code - kFirst])
        return kTexts[code - kFirst];
    return "Really Bad Undefined Error";
}

}  // namespace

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

void CQuorvelDlg::SetPskFrequency()
{
    const float hz = st.pskCenterFreq;
    if (!limits::isPskHandOverFreq(hz)) {  // also NaN
        AddLog("SetPskFrequency : Invalid PSK31 frequency, not set");
        return;
    }
    const int centre = int(hz);
    if (!psk().PskSetCentre(centre))
        AddLog("PskSetCentre : " + std::to_string(centre) + " Hz refused, centre stays " +
               std::to_string(psk().centreHz()) + " Hz");
}

void CQuorvelDlg::ReportSoundCardError(int code)
{
    if (code == 0) {
        AddLog("No error in starting sound card process");
        return;
    }
    char text[160];
    std::snprintf(text, sizeof text, "(%3i) %s", code, soundCardErrorText(code));
    asker_.ask(text, "FATAL - Sound Card", platform::BoxButtons::Ok, platform::BoxAnswer::Ok);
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
