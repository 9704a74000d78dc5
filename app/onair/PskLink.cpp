// The carrier centre handed to the PSK31 engine (air/PskCarrier), and the
// report of the engine's start.

#include "app/QuorvelDlg.h"

#include <cstdio>
#include <iterator>

namespace quorvel {

namespace {

// What the PSK engine's start codes mean; codes not listed are undefined.
const char* soundCardErrorText(int code)
{
    // Entry k holds the text of code 10 + k.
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
    // With 32 entries, kLast is 41.
    constexpr int kLast = kFirst + int(std::size(kTexts)) - 1;
    // Codes below 10, above 41, or with a null entry such as 11 fall to the generic text.
    if (code >= kFirst && code <= kLast && kTexts[code - kFirst])
        return kTexts[code - kFirst];
    return "Really Bad Undefined Error";
}

}  // namespace

void CQuorvelDlg::SetPskFrequency()
{
    // The PSK carrier sets the engine's centre frequency itself; OnModePsk31 calls this only after
    // PskStart returned 0.
    carriers().psk.setCentre();
}

void CQuorvelDlg::ReportSoundCardError(int code)
{
    // Code 0 means the start succeeded: it is only logged, with no message box.
    if (code == 0) {
        AddLog("No error in starting sound card process");
        return;
    }
    char text[160];
    // With code 21 this gives "( 21) Bad Device ID, Soundcard Not Present"; snprintf cuts the text
    // at the buffer size and ends it with a NUL.
    std::snprintf(text, sizeof text, "(%3i) %s", code, soundCardErrorText(code));
    // Shown as a box with only an OK button; OnModePsk31 then switches to Military mode itself for
    // any non-zero code.
    asker_.ask(text, "FATAL - Sound Card", platform::BoxButtons::Ok, platform::BoxAnswer::Ok);
}

}  // namespace quorvel
