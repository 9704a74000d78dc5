// The Mode, BAUD_Rate and SoundCard menus on the fake serial device, which keeps
// the line format of every open (a pseudo-terminal does not keep 5 data bits).
#include "FakePskEngine.h"
#include "StationFixture.h"

#include "resources/ResourceIds.h"

#include <cstdio>

using namespace quorvel;
using namespace quorvel::ids;
using quorvel::testing::FakePskEngine;
using quorvel::testing::StationWithFakePsk;

// The helpers read what the serial recorder and the fake engine saw since their last clear, so
// each test clears them before the step it checks.
class ModeMenus : public StationWithFakePsk {
protected:
    // Opens COM1 through the port command, then empties the recorder and the engine's call list so
    // that the open itself never shows up in opens(), lastFormat() or psk_->names().
    void openPort()
    {
        dlg_->OnComPort(1);
        ASSERT_TRUE(dlg_->carriers().serial.portOpen());
        recorder_->clearEvents();
        psk_->calls.clear();
    }
    // Counts Open events since the last clearEvents(); a mode or speed change on an open port
    // should add exactly one.
    int opens() const
    {
        int n = 0;
        for (const auto& e : recorder_->events())
            n += e.kind == platform::SerialEventKind::Open;
        return n;
    }
    // Keeps the format of the last Configure event, so after several reopens it reports the
    // newest; empty when nothing was configured since the clear.
    std::optional<platform::SerialLineFormat> lastFormat() const
    {
        std::optional<platform::SerialLineFormat> format;
        for (const auto& e : recorder_->events())
            if (e.kind == platform::SerialEventKind::Configure)
                format = e.format;
        return format;
    }
    // The one checked item of first..last, 0 when none is.
    unsigned checkedIn(unsigned first, unsigned last) const
    {
        unsigned checked = 0;
        // Walks the inclusive id range, so it relies on the items being numbered one after
        // another; a second mark fails the test, and the later id is the one returned.
        for (unsigned id = first; id <= last; ++id)
            if (dlg_->view.menu.checked(id)) {
                EXPECT_EQ(checked, 0u) << "two items checked: " << checked << " and " << id;
                checked = id;
            }
        return checked;
    }
    bool logged(const std::string& text)
    {
        const auto log = logTexts();
        return std::find(log.begin(), log.end(), text) != log.end();
    }

};

// Cases alternate ASCII (8 data bits, 0 stop bits) with each five-bit mode (5 and 1), so every
// command changes the line format and must reopen the port.
TEST_F(ModeMenus, EachTeletypeModeReopensAnOpenPortWithItsLineFormat)
{
    struct Case {
        unsigned id;
        int mode, dataBits, stopBits;
        const char* logLine;
    } cases[] = {
        {ID_MODE_ASCII, MODE_ASCII, 8, 0, "Mode set to ASCII"},
        {ID_MODE_ITA2, MODE_ITA2, 5, 1, "Mode set to ITA2"},
        {ID_MODE_ASCII, MODE_ASCII, 8, 0, "Mode set to ASCII"},
        {ID_MODE_TELEX, MODE_TELEX, 5, 1, "Mode set to TELEX"},
        {ID_MODE_ASCII, MODE_ASCII, 8, 0, "Mode set to ASCII"},
        {ID_MODE_MILITARY, MODE_MILITARY, 5, 1, "Mode set to MILITARY"},
    };
    openPort();
    for (const auto& c : cases) {
        // Cleared per case so opens() and psk_->names() count only this command.
        recorder_->clearEvents();
        psk_->calls.clear();
        dlg_->OnCommand(c.id);
        EXPECT_EQ(dlg_->st.MODE.load(), c.mode) << c.logLine;
        EXPECT_EQ(dlg_->st.DATABITS.load(), c.dataBits) << c.logLine;
        EXPECT_EQ(dlg_->st.stopBits.load(), c.stopBits) << c.logLine;
        // The range from Military to CW spans the mode items; exactly the chosen one must be
        // checked.
        EXPECT_EQ(checkedIn(ID_MODE_MILITARY, ID_MODE_CW), c.id) << c.logLine;
        EXPECT_EQ(opens(), 1) << c.logLine;
        // The speed is not touched here: the line gets its whole part 45, while the log line below
        // prints it with one decimal as 45.5.
        EXPECT_EQ(lastFormat(), (platform::SerialLineFormat{45, c.dataBits, c.stopBits})) << c.logLine;
        const std::string openLine = "\"COM1\" BAUD=45.5 Bits=" + std::to_string(c.dataBits) +
                                     " Parity=0 Stopbits=" + std::to_string(c.stopBits) + " Not set";
        EXPECT_TRUE(logged(openLine)) << openLine;
        // The mode line is logged after the reopen line.
        EXPECT_EQ(logTexts().back(), c.logLine);
        // The engine hears one ModeChange even for the teletype modes.
        EXPECT_EQ(psk_->names(), std::vector<std::string>{"ModeChange"}) << c.logLine;
    }
}

// Switching to CW after ASCII keeps ASCII's 8 data bits and 0 stop bits and records no serial
// event at all, neither open nor configure.
TEST_F(ModeMenus, CwLeavesTheLineFormatAndThePortAlone)
{
    openPort();
    dlg_->OnCommand(ID_MODE_ASCII);
    recorder_->clearEvents();
    dlg_->OnCommand(ID_MODE_CW);
    EXPECT_EQ(dlg_->st.MODE.load(), MODE_CW);
    EXPECT_EQ(dlg_->st.DATABITS.load(), 8);
    EXPECT_EQ(dlg_->st.stopBits.load(), 0);
    EXPECT_TRUE(recorder_->events().empty());
    EXPECT_EQ(checkedIn(ID_MODE_MILITARY, ID_MODE_CW), ID_MODE_CW);
    EXPECT_EQ(logTexts().back(), "Mode set to MORSE CODE");
}

// With no port open, a mode choice still sets the mode and logs its line but opens nothing; the
// last choice, Military, is the one kept.
TEST_F(ModeMenus, ModeChoicesWithNoPortOpenOpenNothing)
{
    for (unsigned id : {ID_MODE_ASCII, ID_MODE_MILITARY}) {
        dlg_->OnCommand(id);
        EXPECT_FALSE(dlg_->carriers().serial.portOpen());
        EXPECT_EQ(opens(), 0);
    }
    EXPECT_EQ(dlg_->st.MODE.load(), MODE_MILITARY);
    EXPECT_TRUE(logged("Mode set to ASCII"));
}

// Ids run on from ID_BAUD_45 for fourteen items, with ID_BAUD_56000 last; lineBaud is the stored
// speed cut to its whole part, not rounded: 56.9 gives 56 and 45.45 gives 45.
TEST_F(ModeMenus, EachBaudItemReopensTheOpenPortAtItsWholeNumberSpeed)
{
    struct Case {
        unsigned id;
        float baud;
        int lineBaud;
    } cases[] = {
        {ID_BAUD_45, 45.45f, 45},       {ID_BAUD_45 + 1, 50.0f, 50},       {ID_BAUD_45 + 2, 56.9f, 56},
        {ID_BAUD_45 + 3, 74.4f, 74},    {ID_BAUD_45 + 4, 100.0f, 100},     {ID_BAUD_45 + 5, 110.0f, 110},
        {ID_BAUD_45 + 6, 150.0f, 150},  {ID_BAUD_45 + 7, 300.0f, 300},     {ID_BAUD_45 + 8, 600.0f, 600},
        {ID_BAUD_45 + 9, 1200.0f, 1200}, {ID_BAUD_45 + 10, 2400.0f, 2400}, {ID_BAUD_45 + 11, 9600.0f, 9600},
        {ID_BAUD_45 + 12, 19200.0f, 19200}, {ID_BAUD_45 + 13, 33600.0f, 33600},
        {ID_BAUD_56000, 56000.0f, 56000},
    };
    openPort();
    for (const auto& c : cases) {
        recorder_->clearEvents();
        dlg_->OnCommand(c.id);
        // Exact float comparison: the stored speed is the item's value itself.
        EXPECT_EQ(dlg_->st.BAUD.load(), c.baud) << c.id;
        EXPECT_EQ(checkedIn(ID_BAUD_45, ID_BAUD_56000), c.id);
        EXPECT_EQ(opens(), 1) << c.id;
        // Five data bits and one stop bit come from the mode the fixture starts in, which no step
        // here changes.
        EXPECT_EQ(lastFormat(), (platform::SerialLineFormat{c.lineBaud, 5, 1})) << c.id;
        char line[100];
        // The log prints the stored speed with one decimal: 45.45 becomes "45.5", 56.9 stays
        // "56.9".
        std::snprintf(line, sizeof line, "\"COM1\" BAUD=%.1f Bits=5 Parity=0 Stopbits=1 Not set", double(c.baud));
        EXPECT_EQ(logTexts().back(), line);
    }
    // The 56.9 line is searched for in the whole log, after later speeds have been logged.
    EXPECT_TRUE(logged("\"COM1\" BAUD=56.9 Bits=5 Parity=0 Stopbits=1 Not set"));
}

// Runs once with the port name as set up and once after ID_COMPORT_DISABLED; both times the speed
// is stored, nothing opens, no exit status is set and no box is asked.
TEST_F(ModeMenus, ASpeedChangeWithoutAPortOpensNothingAndNeverEndsTheProgram)
{
    for (bool disabled : {false, true}) {
        if (disabled)
            dlg_->OnCommand(ID_COMPORT_DISABLED);  // the stored name is now "Disabled"
        dlg_->OnCommand(ID_BAUD_45 + 1);
        EXPECT_EQ(dlg_->st.BAUD.load(), 50.0f);
        EXPECT_EQ(opens(), 0);
        EXPECT_FALSE(stationWindow_.exitStatus.has_value());
        EXPECT_TRUE(asker_.asked.empty());
    }
}

// With no sound card chosen, the PSK31 item shows one box, the mode and its mark stay Military,
// and the engine is never called.
TEST_F(ModeMenus, Psk31WithoutASoundCardShowsABoxAndChangesNothing)
{
    dlg_->OnCommand(ID_MODE_PSK31);
    EXPECT_EQ(asker_.asked, std::vector<std::string>{"Quorvel: Please Select a Sound Card"});
    EXPECT_EQ(dlg_->st.MODE.load(), MODE_MILITARY);
    EXPECT_EQ(checkedIn(ID_MODE_MILITARY, ID_MODE_CW), ID_MODE_MILITARY);
    EXPECT_TRUE(psk_->calls.empty());
}

// ID_SOUNDCARD_CARD1 + 1 is card index 1, hence Start(1); the centre 1500.9 reaches the engine
// after the start as its whole part, 1500.
TEST_F(ModeMenus, Psk31StartsTheEngineOnTheChosenCardAndSetsItsFrequency)
{
    openPort();
    dlg_->OnCommand(ID_SOUNDCARD_CARD1 + 1);
    dlg_->st.pskCenterFreq = 1500.9f;
    dlg_->OnCommand(ID_MODE_PSK31);
    EXPECT_EQ(psk_->names(), (std::vector<std::string>{"ModeChange", "Start(1)", "SetCentre(1500)"}));
    EXPECT_EQ(dlg_->st.MODE.load(), MODE_PSK31);
    EXPECT_EQ(checkedIn(ID_MODE_MILITARY, ID_MODE_CW), ID_MODE_PSK31);
    EXPECT_EQ(dlg_->st.DATABITS.load(), 5);
    // PSK31 does not reopen the serial port, and the data bits stay at 5.
    EXPECT_EQ(opens(), 0);
    const auto log = logTexts();
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
              (std::vector<std::string>{"No error in starting sound card process", "Mode set to PSK31"}));
    EXPECT_TRUE(asker_.asked.empty());
}

// A start result of 21 makes Start fail, and the box shows the code right-aligned as "( 21)". The
// fallback is full: Military's 5 data bits and 1 stop bit replace ASCII's 8 and 0, the port is
// configured to 45/5/1, and no PSK31 line is logged.
TEST_F(ModeMenus, AFailedEngineStartIsReportedAndFallsBackFullyToMilitary)
{
    openPort();
    dlg_->OnCommand(ID_MODE_ASCII);
    dlg_->OnCommand(ID_SOUNDCARD_AUTO);
    recorder_->clearEvents();
    psk_->startResult = 21;
    dlg_->OnCommand(ID_MODE_PSK31);
    EXPECT_EQ(asker_.asked,
              std::vector<std::string>{"FATAL - Sound Card: ( 21) Bad Device ID, Soundcard Not Present"});
    EXPECT_EQ(dlg_->st.MODE.load(), MODE_MILITARY);
    EXPECT_EQ(dlg_->st.DATABITS.load(), 5);
    EXPECT_EQ(dlg_->st.stopBits.load(), 1);
    EXPECT_EQ(checkedIn(ID_MODE_MILITARY, ID_MODE_CW), ID_MODE_MILITARY);
    EXPECT_EQ(lastFormat(), (platform::SerialLineFormat{45, 5, 1}));
    EXPECT_EQ(logTexts().back(), "Mode set to MILITARY");
    EXPECT_FALSE(logged("Mode set to PSK31"));
}

// Codes are printed right-aligned in three places, so 5 becomes "  5" and -1 becomes " -1", while
// 1234 takes four; codes with no listed meaning, such as 11, 42, -1 and 1234, get the
// undefined-error text.
TEST_F(ModeMenus, SoundCardErrorTextsAreRightAlignedCodesWithTheirMeaning)
{
    struct Case {
        int code;
        const char* box;
    } cases[] = {
        {5, "(  5) Really Bad Undefined Error"},
        {10, "( 10) Tried to read and soundcard is not open"},
        {11, "( 11) Really Bad Undefined Error"},
        {17, "( 17) Card doesn't support 16bit, 8000Hz, Mono format"},
        {41, "( 41) Can't open wave file for output"},
        {42, "( 42) Really Bad Undefined Error"},
        {-1, "( -1) Really Bad Undefined Error"},
        {1234, "(1234) Really Bad Undefined Error"},
    };
    for (const auto& c : cases) {
        asker_.asked.clear();
        dlg_->ReportSoundCardError(c.code);
        EXPECT_EQ(asker_.asked, std::vector<std::string>{std::string("FATAL - Sound Card: ") + c.box});
    }
    asker_.asked.clear();
    // Code 0 shows no box and only logs the success line.
    dlg_->ReportSoundCardError(0);
    EXPECT_TRUE(asker_.asked.empty());
    EXPECT_EQ(logTexts().back(), "No error in starting sound card process");
}

// AUTO and NOSOUND map to their own constants and the four card items to indexes 0 to 3; the check
// range runs from NOSOUND to CARD4. Setup runs its window once and leaves the last choice,
// NOSOUND, in place.
TEST_F(ModeMenus, SoundCardItemsChooseTheOutputAndSetupRunsItsWindow)
{
    struct Case {
        unsigned id;
        int card;
    } cases[] = {
        {ID_SOUNDCARD_AUTO, SOUND_CARD_AUTO}, {ID_SOUNDCARD_CARD1, 0}, {ID_SOUNDCARD_CARD1 + 1, 1},
        {ID_SOUNDCARD_CARD1 + 2, 2},          {ID_SOUNDCARD_CARD4, 3}, {ID_SOUNDCARD_NOSOUND, SOUND_CARD_NONE},
    };
    for (const auto& c : cases) {
        dlg_->OnCommand(c.id);
        EXPECT_EQ(dlg_->st.soundCardID.load(), c.card);
        EXPECT_EQ(checkedIn(ID_SOUNDCARD_NOSOUND, ID_SOUNDCARD_CARD4), c.id);
    }
    dlg_->OnCommand(ID_SOUNDCARD_SETUP);
    EXPECT_EQ(stationWindow_.soundCardSetups, 1);
    EXPECT_EQ(dlg_->st.soundCardID.load(), SOUND_CARD_NONE);
}

// The station's own PSK31 engine: a centre it cannot key is refused and said
// so, and the carrier keeps the centre it had; its edges are taken quietly.
class PskCentre : public quorvel::testing::StationTest {};

TEST_F(PskCentre, ACentreTheEngineRefusesIsLoggedAndTheOldCentreStays)
{
    dlg_->OnInitDialog();
    struct Case {
        float hz;
        const char* logged;  // nullptr: taken, nothing logged
    } cases[] = {
        {1700.0f, nullptr},
        {3950.0f, "PskSetCentre : 3950 Hz refused, centre stays 1700 Hz"},
        {3900.9f, nullptr},
        {99.5f, "PskSetCentre : 99 Hz refused, centre stays 3900 Hz"},
        {100.0f, nullptr},
        {5.0e6f, "SetPskFrequency : Invalid PSK31 frequency, not set"},
    };
    for (const auto& c : cases) {
        // The log size before the call, so that only the lines this case adds are compared.
        const std::size_t before = dlg_->m_logList.size();
        dlg_->st.pskCenterFreq = c.hz;
        dlg_->SetPskFrequency();
        const auto log = logTexts();
        if (c.logged)
            EXPECT_EQ(std::vector<std::string>(log.begin() + std::ptrdiff_t(before), log.end()),
                      std::vector<std::string>{c.logged})
                << c.hz;
        else
            EXPECT_EQ(log.size(), before) << c.hz;
    }
}
