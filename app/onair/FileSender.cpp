// Sending one text file on the air, character by character, and showing it.

#include "app/DataFolder.h"
#include "app/QuorvelDlg.h"

#include <cctype>
#include <cstdio>

namespace quorvel {

namespace {

// A longer file is sent only up to this many bytes.
constexpr std::size_t kTextLimit = 31998;  // bytes of a file that are sent

// Reads at most kTextLimit bytes; the text ends at its first NUL.
bool readText(const std::string& path, std::string* text)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::string buffer(kTextLimit, '\0');
    const std::size_t n = std::fread(buffer.data(), 1, kTextLimit, f);
    std::fclose(f);
    // After the resize, find gives npos when the text has no NUL, and min keeps all n bytes; with
    // a NUL at 7 in 20 bytes, the text is 7 bytes.
    buffer.resize(n);
    buffer.resize(std::min(n, buffer.find('\0')));
    *text = std::move(buffer);
    return true;
}

}  // namespace

int CQuorvelDlg::PrintFile(const std::string& name)
{
    std::string path;
    if (name.find("log/") != std::string::npos) {
        // Only a file directly in the log folder.
        const std::string file = name.substr(name.find("log/") + 4);
        if (name.rfind("log/", 0) != 0 || file.empty() || file.find('/') != std::string::npos ||
            file == "." || file == ".." || file.find('\\') != std::string::npos)
            path.clear();
        else
            path = name;
    } else if (isSafeRelativeName(name)) {
        path = QELTDataPath.get() + name;
    }
    // Names starting with '$' show nothing and count as done.
    if (!name.empty() && name[0] == '$')
        return 0;
    m_sendFileName.SetWindowText(name);
    std::string text;
    if (path.empty() || !readText(path, &text)) {
        const std::string message = "[PrintFile :Cannot open " + (path.empty() ? name : path) + " input file.]";
        m_sendText.SetWindowText(message);
        AddLog(message);
        return 1;
    }
    // Outside ASCII mode the shown text is upper-cased.
    if (st.MODE != MODE_ASCII)
        for (char& c : text)
            c = char(std::toupper(static_cast<unsigned char>(c)));
    m_sendText.SetWindowText(text);
    return 0;
}

bool CQuorvelDlg::TXFile(const std::string& name, int mode)
{
    // Clears any pause or cancel left from an earlier send before this file starts.
    st.transferSend = 1;
    st.transferCancel = 0;
    m_flowStatus.SetWindowText("");
    Transmitter& air = transmitter_;
    // A cancel is also seen as the transmitter's cancel count moving past this value while the
    // file is on the air.
    const std::uint64_t cancelEpoch = air.cancelCount();

    PrintFile(name);

    const std::string folder = QELTDataPath.get();
    const std::string path = folder + name;
    std::string text;
    // A file that cannot be read returns true, as a finished send does; false is kept for a
    // carrier failing.
    if (!isReadableFileIn(folder, name) || !readText(path, &text)) {
        const std::string message = "[TXFile : Cannot open " + path + " input file.]";
        m_sendText.SetWindowText(message);
        AddLog(message);
        return true;
    }
    AddLog("TXFile : Sending file <" + name + ">.");
    // Another send already holding the transmitter leaves this file unsent.
    if (!air.txBusy().take("TXFile"))
        return true;

    // The close request stops the file as CANCEL does.
    auto cancelled = [&] { return st.transferCancel != 0 || air.cancelCount() != cancelEpoch || closing(); };
    const std::size_t n = text.size();
    // A port or a sound output that failed since transmitter-on (in the
    // lead-in, or at a character of this file) carries nothing more: the file
    // ends there.
    CarrierSet& carriers = air.carriers();
    bool carrierFailed = carriers.failedSinceStart();
    std::size_t sent = 0;
    const AirOptions fileOptions = AirOptions::file(mode);
    AirLine fileLine;
    for (std::size_t i = 0; i < n && !carrierFailed; ++i) {
        // Counts down after each character: with n = 5, it shows 4 while the first goes out and 0
        // at the last.
        m_charsLeft.SetWindowText(std::to_string(n - 1 - i));
        // The character is highlighted only while the send-file field still shows this file's
        // name, compared up to 254 characters.
        if (m_sendFileName.GetWindowText().substr(0, 254) == name.substr(0, 254))
            view.setTextSelection(int(i), int(i) + 1);

        const auto resumed = [this] { return st.transferSend != 0; };
        // While paused (transferSend 0), waits here until resumed or cancelled.
        while (!resumed() && !cancelled())
            air.holdWhilePaused(resumed, cancelled);
        if (cancelled())
            break;

        air.putOnAir(text[i], fileOptions, fileLine, nullptr);
        carrierFailed = carriers.failedSinceStart();
        if (!carrierFailed)
            sent = i + 1;
        // Lets window messages run between characters, so pause, cancel and close requests are
        // seen.
        DrainMessageQueue();
    }

    m_charsLeft.SetWindowText("");
    // Released on every path out of the loop: finish, cancel, close or carrier failure.
    air.txBusy().release();
    if (!carrierFailed)
        return true;
    if (const std::string& missing = carriers.missingAtStart(); !missing.empty())
        AddLog("TXFile : Nothing carried the text (" + missing + "); 0 of " + std::to_string(n) +
               " characters sent");
    else if (const Carrier* failed = carriers.carrierFailedSinceStart())
        AddLog("TXFile : " + failed->failedWhat() + " failed after " + std::to_string(sent) + " of " +
               std::to_string(n) + " characters; the rest was not sent");
    return false;
}

}  // namespace quorvel
