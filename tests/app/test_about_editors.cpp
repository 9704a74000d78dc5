// The About box's text and the Edit menu's outside editors.
#include "StationFixture.h"

#include "resources/ResourceIds.h"

using namespace quorvel;
using namespace quorvel::ids;
using quorvel::testing::StationTest;

// Starts the station in SetUp so that every case reads the defaults of a station that is already
// running.
class AboutBox : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        dlg_->OnInitDialog();
    }
};

TEST_F(AboutBox, WithTheDefaultsItShowsItsSixtyEightLines)
{
    const auto lines = dlg_->AboutBoxLines();
    // The 68 lines are 21 head lines, help rows 0 to 35 starting at index 20, a blank line, the
    // macro heading, nine macro lines and a closing dash line.
    ASSERT_EQ(lines.size(), 68u);
    const std::string dashes(43, '-');
    const std::vector<std::string> head = {
        "Quorvel  version 21.0   (built Jul 15 2026)",
        dashes,
        " This application was written for the",
        "N o n e  RTTY broadcast transmitter.",
        dashes,
        "Comport is set to NULL",
        "Baud Rate is set to 45.450001.",
        "Data Bits is set to 5 Bits.",
        "Mode is set to Military.",
        "RTS and DTR not being used for anything",
        dashes,
        "Command Line Parameters:",
        "   Quorvel [port #   ] [Xmit line]",
        "   Quorvel [012345678] [RTS,DTR  ]",
        dashes,
        "Available Ports",
        "   COM0 = 0 Launches Editor ONLY",
        "   All other ports defined by Windows System",
        " ",
        "--------- Scripted Commands  --------------",
        "$-- --------------------------------------",
    };
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 21), head);
    // The help rows 0 to 35, the call-sign row built from the call sign.
    EXPECT_EQ(lines[20 + 12], "$CWID     // de None None ");
    // Help row 35 sits at index 20 + 35 = 55, so index 56 is the blank line that comes after the
    // help rows.
    EXPECT_EQ(lines[20 + 35], "$F1900    // PSK Freq = 1900");
    EXPECT_EQ(lines[56], " ");
    EXPECT_EQ(lines[57], "--- Macro Commands Expand in Text Files ----");
    EXPECT_EQ(lines[58], "^L   // Full date 'TUESDAY, MAY 12, 2001'");
    EXPECT_EQ(lines[66], "^9   // Sends Bell nine times, annoying!");
    EXPECT_EQ(lines[67], dashes);
    // Built anew each time: the same lines again.
    EXPECT_EQ(dlg_->AboutBoxLines(), lines);
}

TEST_F(AboutBox, TheSettingLinesFollowTheStation)
{
    struct Case {
        int mode;
        int dataBits;
        int txLine;
        std::vector<std::string> lines;  // lines 8 to 10 (10 absent for no keying line)
    } cases[] = {
        {MODE_ASCII, 8, int(ID_RS232CONTROL_RTS),
         {"Data Bits is set to 8 BITS.", "Mode is set to ASCII.", "Using RTS line for transmit control"}},
        {MODE_ITA2, 5, int(ID_RS232CONTROL_DTR),
         {"Data Bits is set to 5 Bits.", "Mode is set to ITA#2.", "Using DTR line for transmit control"}},
        {MODE_TELEX, 5, int(ID_RS232CONTROL_RTSXMIT),
         {"Data Bits is set to 5 Bits.", "Mode is set to TELEX.",
          "Using RTS line for transmit control, RTS for CW ID."}},
        {MODE_PSK31, 8, int(ID_RS232CONTROL_DTRXMIT),
         {"Data Bits is set to 8 BITS.", "Mode is set to PSK31.",
          "Using DTR line for transmit control, RTS for CW ID."}},
        {MODE_CW, 5, 0, {"Data Bits is set to 5 Bits.", "Mode is set to CW."}},
    };
    for (const auto& c : cases) {
        // The settings are written straight into st, so no menu handler runs and only the text
        // that AboutBoxLines builds is checked.
        dlg_->st.MODE = c.mode;
        dlg_->st.DATABITS = c.dataBits;
        dlg_->st.TxLine = c.txLine;
        const auto lines = dlg_->AboutBoxLines();
        // With no keying line (txLine 0) the list loses one line, giving 67 lines instead of 68.
        EXPECT_EQ(lines.size(), c.lines.size() == 3 ? 68u : 67u) << c.mode;
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.begin() + 7 + std::ptrdiff_t(c.lines.size())),
                  c.lines);
        // The dash separator must follow the last setting line directly, whether there are two
        // setting lines or three.
        EXPECT_EQ(lines[7 + c.lines.size()], std::string(43, '-'));
    }
    dlg_->m_CommPort.set("COM3");
    dlg_->st.BAUD = 110.0f;
    dlg_->SetCallSign("K1ABC");
    const auto lines = dlg_->AboutBoxLines();
    // The call sign is spaced letter by letter, so K1ABC becomes "K 1 A B C".
    EXPECT_EQ(lines[3], "K 1 A B C  RTTY broadcast transmitter.");
    EXPECT_EQ(lines[5], "Comport is set to COM3");
    // The baud rate is printed with six decimals, so 110.0f shows as 110.000000.
    EXPECT_EQ(lines[6], "Baud Rate is set to 110.000000.");
}

TEST_F(AboutBox, HelpAndTheSystemMenuOpenTheBox)
{
    dlg_->OnCommand(ID_HELP_ABOUT);
    dlg_->OnSysCommand(IDM_ABOUTBOX);
    // Both commands reach the window's showAboutBox, which RecordingWindow counts, so the count is
    // 2.
    EXPECT_EQ(stationWindow_.aboutBoxes, 2);
}

// Unlike AboutBox, this fixture does not start the station in SetUp, so the settings file can be
// written before OnInitDialog.
class OutsideEditors : public StationTest {};

TEST_F(OutsideEditors, TheEditMenuOpensTheScriptsOfTheDataFolderAndTheSettingsFile)
{
    writeFile("Quorvel.ini", "QELTDATAPATH=\"msgs\\\"\n");
    dlg_->OnInitDialog();
    for (unsigned id : {ID_EDIT_SCHEDULE, ID_EDIT_SCHEDULETEMP, ID_EDIT_INITFILE})
        dlg_->OnCommand(id);
    // The data path "msgs\" from the settings file becomes the folder prefix "msgs/" of both
    // schedule scripts, while the settings file is opened by its own name; RecordingWindow only
    // records these paths and opens nothing.
    EXPECT_EQ(stationWindow_.opened, (std::vector<std::string>{"msgs/schedule.lst", "msgs/schedule_temp.lst", "Quorvel.ini"}));
}

// A station without a window (no display): the commands that open a window or
// a dialog do nothing, quietly, and change nothing.
TEST_F(AboutBox, WithoutAWindowTheWindowCommandsDoNothing)
{
    dlg_->OnInitDialog();
    // The window is removed after start-up so that the snapshots below measure only what the
    // window commands do.
    dlg_->setWindow(nullptr);
    const auto logBefore = logTexts();
    const auto askedBefore = asker_.asked;
    for (unsigned id : {ID_HELP_ABOUT, ID_SOUNDCARD_SETUP, ID_FILE_LAUNCHEDITOR, ID_EDIT_EDITOR, ID_FILE_ADDMULTIPLEFILES})
        dlg_->OnCommand(id);
    dlg_->OnSysCommand(IDM_ABOUTBOX);
    EXPECT_EQ(logTexts(), logBefore);
    EXPECT_EQ(asker_.asked, askedBefore);
    EXPECT_EQ(stationWindow_.aboutBoxes + stationWindow_.soundCardSetups, 0);
    // Adding multiple files with no window to choose them from leaves the queue empty.
    EXPECT_TRUE(dlg_->m_queueList.lines().empty());
}
