// The configuration dump "Quorvel.cfg" of the running station: Save
// Configuration, Restore Configuration and the restore at start-up.
#include "StationFixture.h"

#include "app/settings/ConfigDump.h"
#include "resources/ResourceIds.h"
#include "station/SettingFields.h"
#include "support/ReadOnlyFolder.h"
#include "tests/scheduler/TestEnvironment.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

using namespace quorvel;
using namespace quorvel::ids;
using quorvel::testing::StationTest;

namespace {

// Goes through splitDumpLines, the same split for the golden file and for each saved dump, so
// every line comparison below splits both sides alike.
std::vector<std::string> linesOf(const std::string& text)
{
    return splitDumpLines(text);
}

// Puts `end` after every line, the last one too: {"a", "b"} with "\r\n" gives "a\r\nb\r\n".
// writeDump and the short-dump test use it to write whole dump files.
std::string joined(const std::vector<std::string>& lines, const char* end = "\n")
{
    std::string out;
    for (const auto& line : lines)
        out += line + end;
    return out;
}

// Line `n` as the save writes it, with `value`.
std::string dumpLine(int n, const std::string& value)
{
    std::string line = formatDumpLine(kConfigDumpLines[std::size_t(n - 1)], value);
    // Drops the last character, the line end, so the result compares equal to an entry that
    // linesOf returns and to a log line.
    line.pop_back();
    return line;
}

// Masks with 07777, which keeps the permission bits along with setuid, setgid and sticky. A failed
// stat gives -1, so a missing file can never pass a check for 0600 or 0700.
int modeOf(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

}  // namespace

// Each test drives SaveConfig or RestoreConfig on the station and then reads the result back three
// ways: Quorvel.cfg on disk, the station state, and the log.
class ConfigDump : public StationTest {
protected:
    // Reads the reference dump from the test data folder. writeDump builds on it, and the
    // default-dump test compares against it line by line.
    std::vector<std::string> golden()
    {
        return linesOf(readFile(std::string(QUORVEL_TEST_DATA_DIR) + "/default.cfg"));
    }
    // Saves again on every call, so each result reflects the station as it is now. Several tests
    // call it both before and after a restore to see which line changed.
    std::vector<std::string> saved()
    {
        dlg_->SaveConfig();
        return linesOf(readFile("Quorvel.cfg"));
    }
    // The default dump with some lines changed.
    void writeDump(const std::vector<std::pair<int, std::string>>& changes, const char* end = "\n")
    {
        // Starts from the golden lines, so only the listed line numbers differ from the defaults.
        // An empty list writes the golden dump itself, and when a number repeats, the later change
        // wins.
        auto lines = golden();
        for (const auto& [n, value] : changes)
            lines[std::size_t(n - 1)] = dumpLine(n, value);
        writeFile("Quorvel.cfg", joined(lines, end));
    }
    // Matches a whole log line exactly. loggedContaining below matches any part of a line.
    bool logged(const std::string& text)
    {
        const auto log = logTexts();
        return std::find(log.begin(), log.end(), text) != log.end();
    }
    bool loggedContaining(const std::string& text)
    {
        const auto log = logTexts();
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
    }
    // Resolves against the current folder. That is why writing a file named "config" there, as one
    // test does, keeps any key from being made.
    std::string keyFile() { return (std::filesystem::current_path() / "config/quorvel/config.key").string(); }
};

// The default dump must match the golden file, apart from the tick counter, and must be readable
// by its owner only.
TEST_F(ConfigDump, TheDefaultDumpIsTheGoldenFileWrittenPrivately)
{
    dlg_->OnInitDialog();
    runSeconds(2.5);
    const auto lines = saved();
    const auto expected = golden();
    ASSERT_EQ(lines.size(), 35u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i + 1 == 6)  // the tick counter runs
            EXPECT_EQ(lines[i], dumpLine(6, "2"));
        else
            EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
    }
    // 0600 means read and write for the owner and nothing for anyone else.
    EXPECT_EQ(modeOf("Quorvel.cfg"), 0600);
    // Nothing to protect: no key is made.
    EXPECT_FALSE(std::filesystem::exists(keyFile()));
}

TEST_F(ConfigDump, KnownBytesOfItsLines)
{
    dlg_->OnInitDialog();
    dlg_->st.QELTEmailAddress.set("");
    dlg_->st.ipAddress.set("192.168.100.200");  // 15 characters: only the TAB follows
    // A value of exactly 20 characters, written here so its bytes can be checked against the
    // ipPort label in the expected text below.
    dlg_->st.ipPort.set("a-port-name-of-20-ch");
    dlg_->SaveConfig();
    const std::string file = readFile("Quorvel.cfg");
    // Each string pins exact bytes. A value is padded with spaces to 15 characters and then comes
    // a TAB and the label; a 15-character value is followed by the TAB at once; an empty value
    // gives 15 spaces. The QELTSchedulerStartEnabled line is expected exactly as shown, with no
    // TAB.
    for (const char* bytes : {"NULL           \tm_CommPort\n45.450001      \tBAUD\n",
                              "\n0              QELTSchedulerStartEnabled\n0              \tdiddleEnable\n",
                              "\n2125.000000    \tmarkTone\n",
                              "\n192.168.100.200\tipAddress\na-port-name-of-20-ch\tipPort\n",
                              "\n               \tQELTEmailAddress\n"})
        EXPECT_NE(file.find(bytes), std::string::npos) << bytes;
}

TEST_F(ConfigDump, SaveChangeRestoreBringsTheSettingsBackWithTheirMenuMarks)
{
    dlg_->OnInitDialog();
    // Saves through the menu command, not by calling SaveConfig, so that the menu path is the one
    // under test.
    dlg_->OnCommand(ID_FILE_SAVECONFIG);
    dlg_->st.markTone = 1000.0;  // as the frequency setup window sets it
    dlg_->OnCommand(ID_CONTROL_HEADER);
    dlg_->OnCommand(ID_CONTROL_AUTOSTART);
    dlg_->OnCommand(ID_SOUNDCARD_CARD1 + 2);
    dlg_->OnCommand(ID_RECIPIENT_PODIUM);
    // The log size before the restore, so that only the lines the restore adds are compared at the
    // end.
    const std::size_t before = logTexts().size();

    dlg_->OnCommand(ID_FILE_RESTORECONFIG);

    const StationState& s = dlg_->st;
    EXPECT_EQ(s.markTone.load(), 2125.0);
    EXPECT_EQ(s.headerEnable.load(), 0);
    EXPECT_EQ(s.QELTAutoStart.load(), 0);
    EXPECT_EQ(s.soundCardID.load(), SOUND_CARD_NONE);
    EXPECT_EQ(s.QELTEmailAddress.get(), "QELT@");
    for (unsigned id : {ID_SOUNDCARD_NOSOUND, ID_CONTROL_NOTIMER, ID_RECIPIENT_OTHER})
        EXPECT_TRUE(dlg_->view.menu.checked(id)) << id;
    for (unsigned id : {ID_SOUNDCARD_CARD1 + 2, ID_CONTROL_HEADER, ID_CONTROL_AUTOSTART, ID_RECIPIENT_PODIUM})
        EXPECT_FALSE(dlg_->view.menu.checked(id)) << id;

    // The rule, the heading, lines 1 to 34 as read but line 28, the recipient
    // menu's own line, the rule.
    const auto log = logTexts();
    // The restore's lines alone: from the index recorded before the command to the end of the log.
    std::vector<std::string> restoreLog(log.begin() + std::ptrdiff_t(before), log.end());
    const std::string rule(76, '-');
    std::vector<std::string> expected = {rule, "CONFIG FILE \"Quorvel.cfg\" WILL BE REPLACING \"Quorvel.ini\" Settings"};
    const auto lines = golden();
    for (int n = 1; n <= 34; ++n)
        if (n != 28)
            expected.push_back(lines[std::size_t(n - 1)]);
    expected.push_back("QELTEmailAddress overridden and changed to \"QELT@\"");
    expected.push_back(rule);
    EXPECT_EQ(restoreLog, expected);
}

TEST_F(ConfigDump, WithoutADumpTheRestoreSaysNothing)
{
    dlg_->OnInitDialog();
    const std::size_t before = logTexts().size();
    dlg_->RestoreConfig();
    EXPECT_EQ(logTexts().size(), before);
}

TEST_F(ConfigDump, ADumpWrittenDuringAKeyedSendRestoresIntoAnIdleStationThatSends)
{
    writeDump({{6, "5000"}, {7, "77"}, {9, "1"}, {10, "1"}, {11, "0"}, {12, "0"}, {13, "1"}, {14, "1"},
               {19, "1"}, {20, "1"}, {1, "COM1"}, {3, std::to_string(ID_RS232CONTROL_RTS)}});
    dlg_->OnInitDialog();
    const StationState& s = dlg_->st;
    EXPECT_EQ(s.transmitOn.load(), 0);
    EXPECT_EQ(s.localLock.load(), 0);
    EXPECT_EQ(s.notSending.load(), 1);
    EXPECT_EQ(s.transferSend.load(), 1);
    EXPECT_EQ(s.transferCancel.load(), 0);
    EXPECT_EQ(s.sendNow.load(), 0);
    EXPECT_EQ(s.sendBreakSignal.load(), 0);
    EXPECT_EQ(s.scheduleEnable.load(), 0);
    EXPECT_LT(s.timerTick.load(), 5000);
    // The settings of the dump did apply: the port is open, nothing keyed.
    EXPECT_EQ(recorder_->openPort(), 1);
    EXPECT_FALSE(recorder_->rts());
    EXPECT_FALSE(recorder_->breakOn());

    // The same dump restored from the menu into the running station.
    dlg_->OnCommand(ID_FILE_RESTORECONFIG);
    EXPECT_EQ(s.transmitOn.load(), 0);
    EXPECT_EQ(s.localLock.load(), 0);
    EXPECT_EQ(s.notSending.load(), 1);
    EXPECT_FALSE(recorder_->rts());

    writeFile("data/a.txt", "AB");
    dlg_->m_queueList.assign({"07/15/2026 18:00:00 a.txt"});
    dlg_->CmEnable();
    // A real send after the restore shows the station can still transmit and then drops transmitOn
    // again.
    runSeconds(1.01);
    EXPECT_TRUE(logged("Completed sending <a.txt>."));
    EXPECT_EQ(s.transmitOn.load(), 0);
}

TEST_F(ConfigDump, ASoundCardComesBackAsTheSameCardAtTheNextStart)
{
    dlg_->OnInitDialog();
    // Card 2 of the menu, which the station holds as soundCardID 1: the dump numbers cards from 0.
    dlg_->OnCommand(ID_SOUNDCARD_CARD1 + 1);  // Card 2
    dlg_->SaveConfig();
    // The settings file's numbering (1 to 4) must not touch the dump's.
    writeFile("Quorvel.ini", "QELTSOUNDCARDID=4\n");
    makeStation();
    dlg_->OnInitDialog();
    EXPECT_EQ(dlg_->st.soundCardID.load(), 1);
    for (unsigned id = ID_SOUNDCARD_NOSOUND; id <= ID_SOUNDCARD_CARD4; ++id)
        EXPECT_EQ(dlg_->view.menu.checked(id), id == ID_SOUNDCARD_CARD1 + 1) << id;

    // A dump whose card is refused leaves the settings file's card, converted.
    writeDump({{22, "7"}});
    makeStation();
    dlg_->OnInitDialog();
    EXPECT_EQ(dlg_->st.soundCardID.load(), 3);
    EXPECT_TRUE(dlg_->view.menu.checked(ID_SOUNDCARD_CARD4));
}

// The mode alone chooses the stop bits: ASCII and PSK31 get one, while ITA2, military and CW get
// one and a half.
TEST_F(ConfigDump, TheRestoredModeSetsTheStopBits)
{
    struct Case {
        int mode;
        int dataBits;
        int stopBitsCode;
    } cases[] = {
        {MODE_ASCII, 8, STOPBITS_ONE},        {MODE_ITA2, 5, STOPBITS_ONE_AND_HALF},
        {MODE_MILITARY, 5, STOPBITS_ONE_AND_HALF}, {MODE_CW, 5, STOPBITS_ONE_AND_HALF},
        {MODE_PSK31, 8, STOPBITS_ONE},
    };
    dlg_->OnInitDialog();
    for (const auto& c : cases) {
        writeDump({{4, std::to_string(c.mode)}, {5, std::to_string(c.dataBits)}});
        dlg_->RestoreConfig();
        EXPECT_EQ(dlg_->st.stopBits.load(), c.stopBitsCode) << c.mode;
    }
}

TEST_F(ConfigDump, AnAsciiDumpOpensThePortWithOneStopBit)
{
    writeDump({{1, "COM1"}, {4, "0"}, {5, "8"}, {2, "110.000000"}});
    dlg_->OnInitDialog();
    ASSERT_EQ(recorder_->openPort(), 1);
    std::optional<platform::SerialLineFormat> format;
    // Keeps the last Configure event, the framing in force once start-up has finished.
    for (const auto& e : recorder_->events())
        if (e.kind == platform::SerialEventKind::Configure)
            format = e.format;
    ASSERT_TRUE(format);
    EXPECT_EQ(format->baud, 110);
    EXPECT_EQ(format->dataBits, 8);
    EXPECT_EQ(format->stopBitsCode, STOPBITS_ONE);
}

TEST_F(ConfigDump, TheMenusRestoreReopensAnOpenPortWithTheRestoredFraming)
{
    // Runs once with a real port and once with the NULL port. Either way COM1 must stay open and
    // take the restored framing; only NULL adds the refusal line to the log.
    for (const std::string& port : {std::string("COM1"), std::string("NULL")}) {
        dlg_->OnInitDialog();
        dlg_->OnComPort(1);
        ASSERT_EQ(recorder_->openPort(), 1);
        writeDump({{1, port}, {4, "0"}, {5, "8"}, {2, "110.000000"}});
        const std::size_t logBefore = logTexts().size();
        dlg_->OnRestoreConfig();
        const auto log = logTexts();
        const bool refused = std::any_of(log.begin() + std::ptrdiff_t(logBefore), log.end(), [](const std::string& l) {
            return l == "Invalid Comport \"NULL\" requested and is not available";
        });

        std::optional<platform::SerialLineFormat> format;
        for (const auto& e : recorder_->events())
            if (e.kind == platform::SerialEventKind::Configure)
                format = e.format;
        ASSERT_TRUE(format) << port;
        EXPECT_EQ(recorder_->openPort(), 1) << port;
        EXPECT_EQ(dlg_->m_CommPort.get(), "COM1") << port;
        EXPECT_EQ(format->baud, 110) << port;
        EXPECT_EQ(format->dataBits, 8) << port;
        EXPECT_EQ(format->stopBitsCode, STOPBITS_ONE) << port;
        EXPECT_TRUE(dlg_->view.menu.checked(ID_MODE_ASCII)) << port;
        EXPECT_FALSE(dlg_->view.menu.checked(ID_MODE_MILITARY)) << port;
        // Among the baud items, 110.0 is fifth after ID_BAUD_45.
        EXPECT_TRUE(dlg_->view.menu.checked(ID_BAUD_45 + 5)) << port;  // 110.0
        EXPECT_EQ(refused, port == "NULL");
    }
}

TEST_F(ConfigDump, TheLinkPasswordIsStoredProtectedAndNeverLogged)
{
    dlg_->OnInitDialog();
    // The longest password the station holds; its protected form is far longer
    // than a line of 255 characters.
    std::string password;
    // Cycles through 94 printable characters from '!' onward. Since 7 and 94 share no factor,
    // every character turns up, and the two 12-character pieces searched for below are distinct
    // text.
    for (int i = 0; i < 255; ++i)
        password += char('!' + (i * 7) % 94);
    dlg_->st.ipAuthentication.set(password);
    const auto lines = saved();
    const std::string file = readFile("Quorvel.cfg");
    EXPECT_EQ(file.find(password.substr(0, 12)), std::string::npos);
    EXPECT_EQ(file.find(password.substr(100, 12)), std::string::npos);
    const std::string word(dumpValueWord(lines[27]));
    EXPECT_EQ(word.rfind("ENC1:", 0), 0u);
    EXPECT_GT(word.size(), 300u);
    EXPECT_EQ(lines[27], dumpLine(28, word));
    // The protected word holds only printable characters other than space, so it stays one value
    // word on its line.
    EXPECT_TRUE(std::all_of(word.begin(), word.end(), [](char c) { return c > ' ' && c < 127; }));
    EXPECT_EQ(modeOf(keyFile()), 0600);
    // The key file and its folder are held to the owner alone: 0600 for the file, 0700 for the
    // folder.
    EXPECT_EQ(modeOf(std::filesystem::path(keyFile()).parent_path()), 0700);

    dlg_->st.ipAuthentication.set("changed");
    dlg_->RestoreConfig();
    EXPECT_EQ(dlg_->st.ipAuthentication.get(), password);
    EXPECT_FALSE(loggedContaining("ipAuthentication"));
    EXPECT_FALSE(loggedContaining(password.substr(0, 12)));
    EXPECT_FALSE(loggedContaining("ENC1:"));

    // Another key (a lost key file, another user) cannot open it.
    std::filesystem::remove(keyFile());
    dlg_->RestoreConfig();
    EXPECT_EQ(dlg_->st.ipAuthentication.get(), "");
    EXPECT_TRUE(loggedContaining("RestoreConfig : Line 28 ipAuthentication cannot be opened ("));
    dlg_->st.ipAuthentication.set("again");
    // With a new key made here, the old dump written back at the next step must still fail to
    // open.
    dlg_->SaveConfig();  // makes a new key
    writeFile("Quorvel.cfg", file);
    dlg_->RestoreConfig();
    EXPECT_EQ(dlg_->st.ipAuthentication.get(), "");
    EXPECT_FALSE(loggedContaining("ENC1:"));
}

TEST_F(ConfigDump, AClearPasswordOfAnOlderDumpIsTakenAsItStands)
{
    dlg_->OnInitDialog();
    dlg_->st.ipAuthentication.set("before");
    // A value without the ENC1: prefix is taken as clear text.
    writeDump({{28, "hunter2"}});
    dlg_->RestoreConfig();
    EXPECT_EQ(dlg_->st.ipAuthentication.get(), "hunter2");

    // One longer than the field is refused, and the log never shows it.
    const std::string tooLong(300, 'p');
    // 300 characters is over the 255 the field holds, so the value is refused and "hunter2" stays.
    writeDump({{28, tooLong}});
    dlg_->RestoreConfig();
    EXPECT_EQ(dlg_->st.ipAuthentication.get(), "hunter2");
    EXPECT_TRUE(logged("RestoreConfig : Line 28 ipAuthentication: a value of 300 characters refused, it must be "
                       "at most 255 characters; value kept"));
    EXPECT_FALSE(loggedContaining("ppppp"));
    EXPECT_FALSE(loggedContaining("hunter2"));
}

TEST_F(ConfigDump, WithoutAKeyThePasswordIsSavedEmptyNeverInClear)
{
    dlg_->OnInitDialog();
    // The user's configuration folder is a file: no key can be made there.
    writeFile("config", "x");
    dlg_->st.ipAuthentication.set("s3cret-link");
    const auto lines = saved();
    EXPECT_EQ(lines[27], dumpLine(28, ""));
    EXPECT_EQ(readFile("Quorvel.cfg").find("s3cret-link"), std::string::npos);
    EXPECT_TRUE(loggedContaining("SaveConfig : Cannot protect the link password, ipAuthentication saved empty: "));
    EXPECT_FALSE(loggedContaining("s3cret-link"));
}

TEST_F(ConfigDump, ASaveThatCannotWriteIsLoggedAndLeavesTheOldDump)
{
    dlg_->OnInitDialog();
    writeFile("Quorvel.cfg", "old dump\n");
    const auto folder = std::filesystem::current_path();
    {
        // The folder turns read-only only while this scope lasts, so the fixture can write and
        // clean up again afterwards.
        quorvel::testing::ReadOnlyFolder readOnly(folder.string());
        // Where the folder stays writable to this process, the test would prove nothing, so it
        // skips.
        if (!readOnly.effective())
            GTEST_SKIP() << "the folder stays writable to this test";
        dlg_->SaveConfig();
    }
    EXPECT_EQ(readFile("Quorvel.cfg"), "old dump\n");
    EXPECT_TRUE(loggedContaining("SaveConfig : Cannot write Quorvel.cfg: "));
    // No temporary file is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().rfind("Quorvel.cfg.", 0), std::string::npos);
}

TEST_F(ConfigDump, NumbersKeepTheirPointInACommaLocale)
{
    // Number formatting follows a locale that writes a decimal comma. The required-locale macro
    // below stops the test where that locale cannot be set.
    test::CommaLocale locale;
    QUORVEL_REQUIRE_COMMA_LOCALE(locale);
    dlg_->OnInitDialog();
    dlg_->st.markTone = 1275.5;
    const auto lines = saved();
    // The float 45.45 is written with six decimals as 45.450001. Restoring that text gives back
    // exactly 45.45f.
    EXPECT_EQ(lines[1], dumpLine(2, "45.450001"));
    EXPECT_EQ(lines[23], dumpLine(24, "1275.500000"));
    dlg_->st.markTone = 2000.0;
    dlg_->st.BAUD = 110.0f;
    // Reads back the dump saved above, so markTone returns to 1275.5 from the point-written
    // "1275.500000".
    dlg_->RestoreConfig();
    EXPECT_EQ(dlg_->st.markTone.load(), 1275.5);
    EXPECT_EQ(dlg_->st.BAUD.load(), 45.45f);
}

// Values outside their settings' limits are refused one by one; the rest of the
// dump applies.
TEST_F(ConfigDump, ValuesOutsideTheirLimitsAreRefusedWithALogLine)
{
    struct Case {
        int line;
        std::string value;
        std::string log;
    } cases[] = {
        {2, "0.000000", "Line 2 BAUD: 0.000000 refused, it must be one of the speeds of the BAUD_Rate menu"},
        {2, "45.460000", "Line 2 BAUD: 45.460000 refused, it must be one of the speeds of the BAUD_Rate menu"},
        {4, "6", "Line 4 MODE: 6 refused, it must be a mode, 0 to 5"},
        {4, "abc", "Line 4 MODE: no number"},
        {5, "7", "Line 5 DATABITS: 7 refused, it must be 5 or 8"},
        {22, "4", "Line 22 soundCardID: 4 refused, it must be -1 (Auto Mode), 0 to 3 (Card 1 to 4) or 99 (No Sound)"},
        {24, "99.999000", "Line 24 markTone: 99.999000 refused, it must be 100 to 3900 Hz"},
        {25, "nan", "Line 25 spaceTone: nan refused, it must be 100 to 3900 Hz"},
        {25, "2125.000000", "Lines 24 markTone and 25 spaceTone: equal tones refused, mark and space must differ; "
                            "both keep their values"},
        {31, "99999999999", "Line 31 SMTP_Port_Number1: 99999999999 refused, it must be 0 to 65535"},
        {1, "COM1\x01", "Line 1 m_CommPort: a value with a control character refused"},
        {1, "COM1234567", "Line 1 m_CommPort: a value of 10 characters refused, it must be at most 9 characters"},
        {26, "10.0.0.1\x7f", "Line 26 ipAddress: a value with a control character refused"},
        {33, "", "Line 33 QELTEmailAddress: an empty value refused, it must be 1 to 79 characters"},
    };
    dlg_->OnInitDialog();
    const auto before = saved();
    for (const auto& c : cases) {
        writeDump({{c.line, c.value}, {18, "1"}});
        dlg_->st.diddleEnable = 0;
        dlg_->RestoreConfig();
        EXPECT_TRUE(loggedContaining("RestoreConfig : " + c.log)) << c.log;
        // The refused setting saves the same line as before the restore: its value was kept.
        EXPECT_EQ(saved()[std::size_t(c.line - 1)], before[std::size_t(c.line - 1)]) << c.line;
        EXPECT_EQ(dlg_->st.diddleEnable.load(), 1) << c.line;
    }
}

// The limits of the settings table, at both ends, as the dump meets them.
TEST_F(ConfigDump, IntegerSettingsTakeTheirRangeAndNothingBeyond)
{
    dlg_->OnInitDialog();
    for (const ConfigDumpLine& line : kConfigDumpLines) {
        const settings::Field* field = settings::findField(line.label);
        // Only integer settings with a plain range are tested: no list of allowed values and a
        // finite maximum.
        if (line.use != DumpUse::Setting || line.kind != DumpKind::Integer || field->allowed ||
            field->max == INT_MAX)
            continue;
        const auto n = std::size_t(line.number - 1);
        // Tries both ends and one step past each. A field with min 0 and max 65535 is tried with
        // 0, 65535, -1 and 65536.
        for (long long value : {field->min, field->max, field->min - 1, field->max + 1}) {
            const bool inRange = value >= field->min && value <= field->max;
            // Restoring the defaults first gives each try a known previous value, so a refused one
            // can be told apart from one that was taken.
            writeDump({});  // the defaults first
            dlg_->RestoreConfig();
            const std::string previous = saved()[n];
            writeDump({{line.number, std::to_string(value)}});
            dlg_->RestoreConfig();
            const std::string now = saved()[n];
            if (inRange)
                EXPECT_EQ(now, dumpLine(line.number, std::to_string(value))) << line.label;
            else
                EXPECT_EQ(now, previous) << line.label << " " << value;
        }
    }
    writeDump({{29, "0"}});
    dlg_->st.QELTAutoLine72 = 72;
    dlg_->RestoreConfig();
    EXPECT_EQ(dlg_->st.QELTAutoLine72.load(), 0);  // no limit
}

TEST_F(ConfigDump, AShortDumpLeavesTheMissingSettingsWithOneLogLine)
{
    dlg_->OnInitDialog();
    auto lines = golden();
    lines[3] = dumpLine(4, "0");  // ASCII
    lines.resize(20);
    writeFile("Quorvel.cfg", joined(lines, "\r\n"));
    dlg_->st.markTone = 1000.0;
    dlg_->st.SMTP_Port_Number1 = 2525;
    dlg_->RestoreConfig();
    EXPECT_EQ(dlg_->st.MODE.load(), MODE_ASCII);
    EXPECT_EQ(dlg_->st.markTone.load(), 1000.0);
    EXPECT_EQ(dlg_->st.SMTP_Port_Number1.load(), 2525);
    EXPECT_TRUE(logged(
        "RestoreConfig : Quorvel.cfg has only 20 of its 34 lines, the settings of the others keep their values"));
    EXPECT_TRUE(logged(dumpLine(20, "0")));  // logged without its CR
}

TEST_F(ConfigDump, LongLinesAreReadWholeAndTheAdminPortIsNotReadBack)
{
    dlg_->OnInitDialog();
    writeDump({{26, std::string(5000, 'a')}, {27, "12"}, {35, "4000"}, {34, "2300"}});
    dlg_->RestoreConfig();
    EXPECT_TRUE(logged("RestoreConfig : Line 26 ipAddress: a value of 5000 characters refused, it must be at most "
                       "31 characters; value kept"));
    // The 5000-character line is read whole, so the next line still lands on ipPort and gives
    // "12".
    EXPECT_EQ(dlg_->st.ipPort.get(), "12");
    EXPECT_EQ(dlg_->st.QELTTelnetPortNumber.load(), 2300);
    EXPECT_EQ(dlg_->st.QELTAdminPortNumber.load(), 2323);
}
