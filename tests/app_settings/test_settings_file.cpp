/*
 * Checks how ReadIniFile turns a settings file into an IniSettings and which log lines it reports
 * through its callback. Each test writes lines into a temporary file named from the process id and
 * the test name, reads that file back with a fresh IniSettings, then compares the fields and the
 * collected log. The tests cover a typical file, a comma-decimal locale, a missing file, a table
 * of single-key cases, the 500-word banned list and control characters inside text values.
 */
#include "app/settings/SettingsFileReader.h"

#include "tests/scheduler/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name make the path unique, so test processes running side by
        // side never share a file.
        path_ = (fs::temp_directory_path() /
                 ("quorvel_ini_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini"))
                    .string();
    }
    // std::filesystem::remove returns false when nothing exists, so a test that never wrote its
    // file still tears down without error.
    void TearDown() override { fs::remove(path_); }

    // Writes the lines with Windows line ends, as an operator's editor may.
    void writeCrLf(const std::vector<std::string>& lines)
    {
        // Binary mode writes "\r\n" byte for byte; in text mode a Windows stream would turn it
        // into "\r\r\n".
        std::ofstream out(path_, std::ios::binary);
        for (const std::string& l : lines)
            out << l << "\r\n";
    }

    IniSettings read(const std::vector<std::string>& lines)
    {
        writeCrLf(lines);
        return readFile();
    }

    // Every read starts from a default-built IniSettings and an empty log, so each check sees only
    // what this one file produced.
    IniSettings readFile()
    {
        IniSettings s;
        logs_.clear();
        // Each view is copied into a std::string, so the stored log does not depend on the buffer
        // the view points into. EXPECT_TRUE records that the file opened.
        EXPECT_TRUE(ReadIniFile(path_, s, [this](std::string_view l) { logs_.emplace_back(l); }));
        return s;
    }

    std::string path_;
    std::vector<std::string> logs_;
};

// Besides plain keys, the file holds a whole-line comment, a trailing comment after a number,
// lower-case quoted text, a repeated banned word and a backslash path, so one read exercises most
// parsing rules.
const std::vector<std::string> kTypicalFile = {
    "// Quorvel station settings",
    "QELTEMAILSMTPPORTS=2525,2526",
    "QELTTELNETPORTNUMBER=2300",
    "QELTADMINPORTNUMBER=2324  // ADMIN chat",
    "QELTAUTOLINE72=72",
    "QELTUSESUBJECTFILENAME=0",
    "QELTBADWORD=\"darn\"",
    "QELTBADWORD=\"heck\"",
    "QELTEMAILADDRESS=\"rtty@\"",
    "QELTCALLSIGN=\"n0call\"",
    "QELTCOMMPORT=\"com1\"",
    "QELTDATAPATH=\"Station\\Data\"",
    "MODE=\"ITA2\"",
    "BAUD=\"B50\"",
    "QELTRS232CONTROL=\"DTR\"",
    "QELTSOUNDCARDID=2",
    "QELTAUTOSTART=0",
    "QELTHEADER=1",
    "QELTSCHEDULERENABLE=1",
    "QELTSCHEDULERSTARTENABLED=1",
    "QELTNOTIMER=0",
    "QELTFREQUENCIES=1275.5,1445.25",
};

// Quoted text comes back upper-cased, except the data path, whose backslashes become slashes and
// which gains a trailing slash. ITA2 also sets 5 data bits and 1 stop bit. "DTR" in the file
// yields ID_RS232CONTROL_RTS, as the keying-line case below does in reverse. QELTSCHEDULERENABLE
// fills both scheduler fields, and QELTFREQUENCIES gives the mark tone first and the space tone
// second.
void expectTypicalSettings(const IniSettings& s)
{
    EXPECT_EQ(s.SMTP_Port_Number1, 2525);
    EXPECT_EQ(s.SMTP_Port_Number2, 2526);
    EXPECT_EQ(s.QELTTelnetPortNumber, 2300);
    EXPECT_EQ(s.QELTAdminPortNumber, 2324);
    EXPECT_EQ(s.QELTAutoLine72, 72);
    EXPECT_EQ(s.QELTUseSubjectFileName, 0);
    EXPECT_EQ(s.badWordList, (std::vector<std::string>{"DARN", "HECK"}));
    EXPECT_EQ(s.QELTEmailAddress, "RTTY@");
    EXPECT_EQ(s.QELTCallsign, "N0CALL");
    EXPECT_EQ(s.commPort, "COM1");
    EXPECT_EQ(s.QELTDataPath, "Station/Data/");
    EXPECT_EQ(s.MODE, MODE_ITA2);
    EXPECT_EQ(s.DATABITS, 5);
    EXPECT_EQ(s.stopBits, 1);
    EXPECT_EQ(s.modeChoice, ModeChoice::Ita2);
    EXPECT_FLOAT_EQ(s.BAUD, 50.0f);
    EXPECT_EQ(s.baudChoice, BaudChoice::B50);
    EXPECT_EQ(s.TxLine, ids::ID_RS232CONTROL_RTS);
    EXPECT_EQ(s.soundCardID, 2);
    EXPECT_EQ(s.QELTAutoStart, 0);
    EXPECT_EQ(s.headerEnable, 1);
    EXPECT_EQ(s.scheduleEnable, 1);
    EXPECT_EQ(s.schedulerEnableIni, 1);
    EXPECT_EQ(s.QELTSchedulerStartEnabled, 1);
    EXPECT_EQ(s.checkNoTimer, 0);
    EXPECT_DOUBLE_EQ(s.markTone, 1275.5);
    EXPECT_DOUBLE_EQ(s.spaceTone, 1445.25);
}

// The log follows the file order. The comment line, the banned words and BAUD= add no line, and
// QELTSCHEDULERENABLE logs as "QELTscheduleEnable". Both tones are printed with six decimals.
const std::vector<std::string> kTypicalLog = {
    "SMTP Email Ports set to Primary=2525 and Secondary=2526",
    "INIT QELTTelnetPortNumber set to 2300",
    "INIT QELTAdminPortNumber set to 2324",
    "INIT QELTAutoLine72 - Max num of char per line set to 72",
    "INIT QELTUseSubjectFileName - Date/Time Stamp format used for filenames",
    "QELTEmailAddress overridden and set to \"RTTY@\"",
    "QELTCallsign overridden and set to \"N0CALL\"",
    "QELTCommPort overridden and set to \"COM1\"",
    "QELTDataPath overridden and set to \"Station/Data/\"",
    "Mode set to ITA2",
    "RS-232 Control set to ID_RS232CONTROL_RTS transmit line control.",
    "INIT QELTSoundCardID set to 2",
    "INIT QELTAutoStart set to 0",
    "INIT QELTHeader set to 1",
    "INIT QELTscheduleEnable set to 1",
    "INIT QELTSchedulerStartEnabled set to 1",
    "INIT checkNoTimer set to 0",
    "Sound Card Frequencies Mark=1275.500000 and Space=1445.250000",
};

TEST_F(SettingsFileTest, ReadsEveryKeyOfATypicalFileWithWindowsLineEnds)
{
    const IniSettings s = read(kTypicalFile);
    expectTypicalSettings(s);
    // psk31Requested stays false because no MODE= line names PSK.
    EXPECT_FALSE(s.psk31Requested);
    EXPECT_EQ(logs_, kTypicalLog);
}

// Even when the locale uses a comma as its decimal sign, values such as 1275.5 must still parse
// with a point, and the log must still print points.
TEST_F(SettingsFileTest, ReadsAndWritesNumbersTheSameInACommaLocale)
{
    test::CommaLocale locale;
    QUORVEL_REQUIRE_COMMA_LOCALE(locale);
    std::vector<std::string> lines = kTypicalFile;
    // Because this PSK line comes last, expectTypicalSettings still holds: it sets only
    // psk31Requested and pskCenterFreq, leaves MODE at ITA2 and adds no log line.
    lines.push_back("MODE=\"PSK=1650.5\"");
    const IniSettings s = read(lines);
    expectTypicalSettings(s);
    EXPECT_EQ(logs_, kTypicalLog);
    EXPECT_TRUE(s.psk31Requested);
    EXPECT_EQ(s.pskCenterFreq, 1650.5f);
}

// ReadIniFile resets every field to its default before it tries to open the file. So when the open
// fails, it returns false, logs one line and leaves the defaults in place.
TEST_F(SettingsFileTest, WithoutAFileTheResetValuesStand)
{
    // These fields get non-default values first, to show that the reset happens even though the
    // open fails.
    IniSettings s;
    s.SMTP_Port_Number1 = 1;
    s.QELTAutoLine72 = 72;
    s.badWordList = {"OLD"};
    const std::string missing = path_ + ".missing";
    EXPECT_FALSE(ReadIniFile(missing, s, [this](std::string_view l) { logs_.emplace_back(l); }));
    EXPECT_EQ(logs_, std::vector<std::string>{"Unable to open Input file " + missing});
    EXPECT_EQ(s.SMTP_Port_Number1, 25);
    EXPECT_EQ(s.SMTP_Port_Number2, 593);
    EXPECT_EQ(s.QELTTelnetPortNumber, 23);
    EXPECT_EQ(s.QELTAdminPortNumber, 2323);
    EXPECT_EQ(s.QELTAutoLine72, 0);
    EXPECT_EQ(s.QELTUseSubjectFileName, 1);
    EXPECT_TRUE(s.badWordList.empty());
    EXPECT_EQ(s.MODE, MODE_MILITARY);
    EXPECT_EQ(s.QELTCallsign, "None");
}

// One case of the table: name labels failures, lines is the file content, check asserts the
// fields, and log is the exact list of expected log lines.
struct KeyCase {
    const char* name;
    std::vector<std::string> lines;
    std::function<void(const IniSettings&)> check;
    std::vector<std::string> log;
};

TEST_F(SettingsFileTest, KeyTable)
{
    // 28 characters is one more than the 27 the call-sign field accepts.
    const std::string tooLong = "INIT QELTCallsign - Error: value of 28 characters is longer than 27, value kept";
    // Keys are matched after blanks and tabs are removed and the text is upper-cased, and the "="
    // is part of the key. A "//" starts a comment anywhere on a line. QELTAUTOLINE72 accepts 46 to
    // 80; any other value stores 68, with the "too big" message even when the value is too small.
    // A non-numeric value stores 0.
    const KeyCase cases[] = {
        {"key part upper-cased and blanks removed",
         {"  qelt Hea der\t = 1"},
         [](const IniSettings& s) { EXPECT_EQ(s.headerEnable, 1); },
         {"INIT QELTHeader set to 1"}},
        {"lower-case key without '=' is not found",
         {"qeltemailsmtpports 1 2"},
         [](const IniSettings& s) { EXPECT_EQ(s.SMTP_Port_Number1, 25); },
         {}},
        {"comment line",
         {"// QELTHEADER=1", "QELTNOTIMER=0 // QELTHEADER=1"},
         [](const IniSettings& s) {
             // headerEnable keeps its default of 0: the text after "//" is ignored both at the
             // start of a line and after a value.
             EXPECT_EQ(s.headerEnable, 0);
             EXPECT_EQ(s.checkNoTimer, 0);
         },
         {"INIT checkNoTimer set to 0"}},
        {"line limit above the range",
         {"QELTAUTOLINE72=90"},
         [](const IniSettings& s) { EXPECT_EQ(s.QELTAutoLine72, 68); },
         {"INIT QELTAutoLine72 - Error: Max num 90 too big, using 68"}},
        {"line limit below the range",
         {"QELTAUTOLINE72=10"},
         [](const IniSettings& s) { EXPECT_EQ(s.QELTAutoLine72, 68); },
         {"INIT QELTAutoLine72 - Error: Max num 10 too big, using 68"}},
        {"line limit bounds",
         {"QELTAUTOLINE72=46", "QELTAUTOLINE72=80"},
         [](const IniSettings& s) { EXPECT_EQ(s.QELTAutoLine72, 80); },
         {"INIT QELTAutoLine72 - Max num of char per line set to 46",
          "INIT QELTAutoLine72 - Max num of char per line set to 80"}},
        {"subject file names on",
         {"QELTUSESUBJECTFILENAME=1"},
         [](const IniSettings& s) { EXPECT_EQ(s.QELTUseSubjectFileName, 1); },
         {"INIT QELTUseSubjectFileName - Filename used for filenames"}},
        {"non-numeric number value stores 0",
         {"QELTTELNETPORTNUMBER=abc"},
         [](const IniSettings& s) { EXPECT_EQ(s.QELTTelnetPortNumber, 0); },
         {"INIT QELTTelnetPortNumber set to 0"}},
        {"number beyond int is refused",
         {"QELTTELNETPORTNUMBER=99999999999", "QELTHEADER=-99999999999"},
         [](const IniSettings& s) {
             // Values beyond int, in either direction, are refused, and the fields keep their
             // defaults of 23 and 0.
             EXPECT_EQ(s.QELTTelnetPortNumber, 23);
             EXPECT_EQ(s.headerEnable, 0);
         },
         {"INIT QELTTelnetPortNumber - Error: number out of range, value kept",
          "INIT QELTHeader - Error: number out of range, value kept"}},
        {"port outside 0 to 65535 is refused",
         {"QELTADMINPORTNUMBER=70000", "QELTEMAILSMTPPORTS=25,-1"},
         [](const IniSettings& s) {
             // 70000 is above 65535 and -1 is below 0, so both settings keep their defaults, 2323
             // and 593.
             EXPECT_EQ(s.QELTAdminPortNumber, 2323);
             EXPECT_EQ(s.SMTP_Port_Number2, 593);
         },
         {"INIT QELTAdminPortNumber - Error: port 70000 out of range 0 to 65535, value kept",
          "INIT SMTP Email Ports - Error: port -1 out of range 0 to 65535, value kept"}},
        {"one SMTP port changes neither",
         {"QELTEMAILSMTPPORTS=2525"},
         [](const IniSettings& s) {
             // With no comma there is no second port, so neither port changes and no log line is
             // written.
             EXPECT_EQ(s.SMTP_Port_Number1, 25);
             EXPECT_EQ(s.SMTP_Port_Number2, 593);
         },
         {}},
        {"SMTP ports beyond int",
         {"QELTEMAILSMTPPORTS=25,99999999999"},
         [](const IniSettings& s) { EXPECT_EQ(s.SMTP_Port_Number2, 593); },
         {"INIT SMTP Email Ports - Error: number out of range, ports kept"}},
        {"frequencies not finite",
         {"QELTFREQUENCIES=inf,2000", "QELTFREQUENCIES=1e999,2000"},
         [](const IniSettings& s) { EXPECT_DOUBLE_EQ(s.markTone, 2125.0); },
         {"INIT Sound Card Frequencies - Error: number out of range, frequencies kept",
          "INIT Sound Card Frequencies - Error: number out of range, frequencies kept"}},
        {"frequencies that are no tones",
         {"QELTFREQUENCIES=0,2295", "QELTFREQUENCIES=2125,3901", "QELTFREQUENCIES=1500,1500"},
         [](const IniSettings& s) {
             // The three refusals are 0 (below 100), 3901 (above 3900) and two equal tones. The
             // tones keep their defaults, 2125 and 2295.
             EXPECT_DOUBLE_EQ(s.markTone, 2125.0);
             EXPECT_DOUBLE_EQ(s.spaceTone, 2295.0);
         },
         {"INIT Sound Card Frequencies - Error: Mark=0.000000 and Space=2295.000000 must be 100 to 3900 Hz "
          "and differ, frequencies kept",
          "INIT Sound Card Frequencies - Error: Mark=2125.000000 and Space=3901.000000 must be 100 to 3900 Hz "
          "and differ, frequencies kept",
          "INIT Sound Card Frequencies - Error: Mark=1500.000000 and Space=1500.000000 must be 100 to 3900 Hz "
          "and differ, frequencies kept"}},
        {"frequencies at the limits, mark above space",
         {"QELTFREQUENCIES=3900,100"},
         [](const IniSettings& s) {
             // 3900 and 100 are accepted, so both limits are inclusive and the mark tone may lie
             // above the space tone.
             EXPECT_DOUBLE_EQ(s.markTone, 3900.0);
             EXPECT_DOUBLE_EQ(s.spaceTone, 100.0);
         },
         {"Sound Card Frequencies Mark=3900.000000 and Space=100.000000"}},
        {"keying line values",
         {"QELTRS232CONTROL=\"rts\""},
         [](const IniSettings& s) { EXPECT_EQ(s.TxLine, ids::ID_RS232CONTROL_DTR); },
         {"RS-232 Control set to ID_RS232CONTROL_DTR transmit line control."}},
        {"keying line none",
         {"QELTRS232CONTROL=\"DTR\"", "QELTRS232CONTROL=\"NONE\""},
         [](const IniSettings& s) { EXPECT_EQ(s.TxLine, ids::ID_RS232CONTROL_DISABLED); },
         {"RS-232 Control set to ID_RS232CONTROL_RTS transmit line control.",
          "RS-232 Control set to ID_RS232CONTROL_DISABLED transmit line control."}},
        {"quoted key with one quote is skipped",
         {"QELTCALLSIGN=\"n0call"},
         [](const IniSettings& s) { EXPECT_EQ(s.QELTCallsign, "None"); },
         {}},
        {"data folder cut by a comment loses its quote",
         {"QELTDATAPATH=\"//server/data\""},
         [](const IniSettings& s) { EXPECT_EQ(s.QELTDataPath, "data/"); },
         {}},
        {"data folder with a drive letter",
         {"QELTDATAPATH=\"C:\\Quorvel\\data\\\""},
         [](const IniSettings& s) { EXPECT_EQ(s.QELTDataPath, "data/"); },
         {"INIT QELTDataPath - Error: \"C:\\Quorvel\\data\\\" names a drive, value kept"}},
        {"data folder keeps its separator and case",
         {"QELTDATAPATH=\"..\\Mail\\\""},
         [](const IniSettings& s) { EXPECT_EQ(s.QELTDataPath, "../Mail/"); },
         {"QELTDataPath overridden and set to \"../Mail/\""}},
        {"empty data folder",
         {"QELTDATAPATH=\"\""},
         [](const IniSettings& s) { EXPECT_EQ(s.QELTDataPath, "data/"); },
         {"INIT QELTDataPath - Error: empty folder refused, value kept"}},
        {"data folder too long once its separator is added",
         {"QELTDATAPATH=\"" + std::string(255, 'd') + "\""},
         [](const IniSettings& s) { EXPECT_EQ(s.QELTDataPath, "data/"); },
         {"INIT QELTDataPath - Error: value of 256 characters is longer than 255, value kept"}},
        {"call sign at and above its field",
         {"QELTCALLSIGN=\"" + std::string(27, 'k') + "\"", "QELTCALLSIGN=\"" + std::string(28, 'x') + "\""},
         [](const IniSettings& s) { EXPECT_EQ(s.QELTCallsign, std::string(27, 'K')); },
         {"QELTCallsign overridden and set to \"" + std::string(27, 'K') + "\"", tooLong}},
        {"port name too long",
         {"QELTCOMMPORT=\"/dev/ttyUSB0\""},
         [](const IniSettings& s) { EXPECT_EQ(s.commPort, "NULL"); },
         {"INIT QELTCommPort - Error: value of 12 characters is longer than 9, value kept"}},
        {"recipient address too long or empty",
         {"QELTEMAILADDRESS=\"" + std::string(80, 'a') + "\"", "QELTEMAILADDRESS=\"\""},
         [](const IniSettings& s) { EXPECT_EQ(s.QELTEmailAddress, "QELT@"); },
         {"INIT QELTEmailAddress - Error: value of 80 characters is longer than 79, value kept",
          "INIT QELTEmailAddress - Error: empty address refused, value kept"}},
        {"key inside a banned word is no key",
         {"QELTBADWORD=\"mode=ascii qeltheader=1\""},
         [](const IniSettings& s) {
             // The quoted text is stored whole as one upper-cased banned word, and the keys inside
             // it are not parsed, so MODE and headerEnable keep their defaults.
             EXPECT_EQ(s.badWordList, std::vector<std::string>{"MODE=ASCII QELTHEADER=1"});
             EXPECT_EQ(s.MODE, MODE_MILITARY);
             EXPECT_EQ(s.headerEnable, 0);
         },
         {}},
        {"key inside a recipient address is no key",
         {"QELTEMAILADDRESS=\"baud=b110@\""},
         [](const IniSettings& s) {
             // BAUD keeps its default of 45.45 because the "baud=" lies inside the quoted address.
             EXPECT_EQ(s.QELTEmailAddress, "BAUD=B110@");
             EXPECT_FLOAT_EQ(s.BAUD, 45.45f);
         },
         {"QELTEmailAddress overridden and set to \"BAUD=B110@\""}},
        {"several keys on one line",
         {"QELTHEADER=1 QELTCALLSIGN=\"w1aw\""},
         [](const IniSettings& s) {
             // Both keys on the line are read. The log lists the call sign first, although it
             // comes second on the line.
             EXPECT_EQ(s.headerEnable, 1);
             EXPECT_EQ(s.QELTCallsign, "W1AW");
         },
         {"QELTCallsign overridden and set to \"W1AW\"", "INIT QELTHeader set to 1"}},
        {"empty banned word",
         {"QELTBADWORD=\"\""},
         [](const IniSettings& s) { EXPECT_TRUE(s.badWordList.empty()); },
         {"INIT QELTBadWord - Error: empty banned word skipped"}},
        {"a long banned word is read whole",
         {"QELTBADWORD=\"" + std::string(1500, 'z') + "\""},
         [](const IniSettings& s) { EXPECT_EQ(s.badWordList, std::vector<std::string>{std::string(1500, 'Z')}); },
         {}},
        {"mode keywords",
         {"MODE=\"ascii\""},
         [](const IniSettings& s) {
             // ASCII selects 8 data bits and 0 for stopBits.
             EXPECT_EQ(s.MODE, MODE_ASCII);
             EXPECT_EQ(s.DATABITS, 8);
             EXPECT_EQ(s.stopBits, 0);
         },
         {"Mode set to ASCII"}},
        {"CW keeps the data bits",
         {"MODE=\"ASCII\"", "MODE=\"CW\""},
         [](const IniSettings& s) {
             // CW leaves DATABITS at the 8 set by the ASCII line before it, and logs as "MORSE
             // CODE".
             EXPECT_EQ(s.MODE, MODE_CW);
             EXPECT_EQ(s.DATABITS, 8);
             EXPECT_EQ(s.modeChoice, ModeChoice::Cw);
         },
         {"Mode set to ASCII", "Mode set to MORSE CODE"}},
        {"mode by its first letters, speed by BAUD= or MODE=",
         {"MODE=\"MIL\"", "BAUD=\"B110\"", "MODE=\"B56000\""},
         [](const IniSettings& s) {
             // "MIL" is enough to select MILITARY. A speed command is accepted after MODE= as well
             // as BAUD=, the later one wins, and neither speed line is logged.
             EXPECT_EQ(s.MODE, MODE_MILITARY);
             EXPECT_FLOAT_EQ(s.BAUD, 56000.0f);
             EXPECT_EQ(s.baudChoice, BaudChoice::B56000);
         },
         {"Mode set to MILITARY"}},
        {"a speed that names no command",
         {"BAUD=\"45.45\"", "BAUD=\"110\""},
         [](const IniSettings& s) {
             // "45.45" and "110" name no command at all, so they are dropped without a log line.
             // BAUD stays at its default and baudChoice stays empty.
             EXPECT_FLOAT_EQ(s.BAUD, 45.45f);
             EXPECT_FALSE(s.baudChoice.has_value());
         },
         {}},
        {"commands other than mode and speed are refused",
         {"MODE=\"TX\"", "BAUD=\"COM1\"", "MODE=\"CWID\"", "MODE=\"RELOAD\""},
         [](const IniSettings& s) {
             // TX, COM1, CWID and RELOAD are commands but not mode or speed commands, so each is
             // logged and ignored. CWID is not taken as CW, and MODE keeps its default.
             EXPECT_EQ(s.MODE, MODE_MILITARY);
             EXPECT_FALSE(s.modeChoice.has_value());
         },
         {"INIT MODE= - Error: \"TX\" is no mode or speed command, ignored",
          "INIT BAUD= - Error: \"COM1\" is no mode or speed command, ignored",
          "INIT MODE= - Error: \"CWID\" is no mode or speed command, ignored",
          "INIT MODE= - Error: \"RELOAD\" is no mode or speed command, ignored"}},
        {"PSK31 is left to the caller",
         {"MODE=\"ITA2\"", "MODE=\"PSK31\""},
         [](const IniSettings& s) {
             // PSK31 only raises psk31Requested. MODE keeps the ITA2 from the line before, no log
             // line is written, and without "=freq" no center frequency is stored.
             EXPECT_TRUE(s.psk31Requested);
             EXPECT_EQ(s.MODE, MODE_ITA2);
             EXPECT_FALSE(s.pskCenterFreq.has_value());
         },
         {"Mode set to ITA2"}},
        {"a later mode replaces PSK31",
         {"MODE=\"PSK=1800\"", "MODE=\"TELEX\""},
         [](const IniSettings& s) {
             // TELEX clears psk31Requested, but the 1800 stored by the earlier PSK=1800 line
             // remains.
             EXPECT_FALSE(s.psk31Requested);
             EXPECT_EQ(s.MODE, MODE_TELEX);
             EXPECT_EQ(s.pskCenterFreq, 1800.0f);
         },
         {"Mode set to TELEX"}},
        {"PSK31 frequency out of range",
         {"MODE=\"PSK=150\""},
         [](const IniSettings& s) {
             // 150 Hz is refused because the center frequency must lie above 200 Hz and at most
             // 3900 Hz. psk31Requested is still raised.
             EXPECT_TRUE(s.psk31Requested);
             EXPECT_FALSE(s.pskCenterFreq.has_value());
         },
         {"INIT MODE= - Error: PSK center frequency \"150\" refused, it must lie above 200 Hz and "
          "not above 3900 Hz"}},
        {"last line without a line end",
         {"QELTHEADER=1", "QELTNOTIMER=0"},
         nullptr,
         {"INIT QELTHeader set to 1", "INIT checkNoTimer set to 0"}},
    };
    // SCOPED_TRACE adds the case name to every failure inside this iteration.
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // This case needs LF line ends and no final line end, which the CRLF writer cannot
        // produce. Its lines field only describes it, and its null check is replaced by the inline
        // test.
        if (std::string(c.name) == "last line without a line end") {
            // The temporary stream is flushed and closed at the end of this statement, before
            // readFile opens the file.
            std::ofstream(path_, std::ios::binary) << "QELTHEADER=1\nQELTNOTIMER=0";
            const IniSettings s = readFile();
            EXPECT_EQ(s.checkNoTimer, 0);
        } else {
            const IniSettings s = read(c.lines);
            c.check(s);
        }
        // The whole log must match, so a missing line and an extra line both fail.
        EXPECT_EQ(logs_, c.log);
    }
}

// 501 words, w0 to w500, are written. The first 500 are kept and the 501st is refused with one log
// line.
TEST_F(SettingsFileTest, At500BannedWordsTheNextIsRefused)
{
    std::vector<std::string> lines;
    for (int i = 0; i <= 500; ++i)
        lines.push_back("QELTBADWORD=\"w" + std::to_string(i) + "\"");
    const IniSettings s = read(lines);
    // ASSERT stops the test when the size is wrong, before back() is read.
    ASSERT_EQ(s.badWordList.size(), 500u);
    EXPECT_EQ(s.badWordList.back(), "W499");
    EXPECT_EQ(logs_, std::vector<std::string>{"INIT QELTBadWord - Error: more than 500 banned words, \"W500\" refused"});
}

// A NUL, or any other control character, inside the value of a text key: the
// value is refused with a line that names the byte, and the setting keeps the
// value it had (the typical file's, read first).
TEST_F(SettingsFileTest, ATextValueWithAControlCharacterIsRefusedWholeAndNamed)
{
    // Each text key, the name its refusal line shows, and the words that end that line, which
    // differ by key.
    struct TextKey {
        const char* key;
        const char* shownAs;  // the name in the refusal line
        const char* refusal;
    };
    const TextKey keys[] = {
        {"QELTBADWORD=", "QELTBadWord", "word refused"},
        {"QELTEMAILADDRESS=", "QELTEmailAddress", "value kept"},
        {"QELTCALLSIGN=", "QELTCallsign", "value kept"},
        {"QELTCOMMPORT=", "QELTCommPort", "value kept"},
        {"QELTDATAPATH=", "QELTDataPath", "value kept"},
        {"MODE=", "MODE=", "ignored"},
        {"BAUD=", "BAUD=", "ignored"},
        {"QELTRS232CONTROL=", "QELTRS232Control", "value kept"},
    };
    // A value holding one control character and the hex form in which the refusal line names it.
    // The list includes NUL at the start and in the middle, DEL, tab and CR.
    struct BadValue {
        std::string text;
        const char* named;
    };
    const BadValue values[] = {
        {std::string(1, '\0'), "0x00"},
        {"COM2" + std::string(1, '\0') + "X", "0x00"},
        {"ASCII\x01", "0x01"},
        {"B110\x1F", "0x1F"},
        {"RTS\x7F", "0x7F"},
        {"N0\tCALL", "0x09"},
        {"N0\rCALL", "0x0D"},
    };
    // 8 keys times 7 values gives 56 runs. Each appends one bad line to the typical file, so the
    // typical fields must hold and the log must be the typical log plus one refusal line.
    for (const TextKey& k : keys) {
        for (const BadValue& v : values) {
            SCOPED_TRACE(std::string(k.key) + " " + v.named);
            std::vector<std::string> lines = kTypicalFile;
            // The bad text sits inside quotes. A lone CR there must stay part of the value, since
            // the refusal names 0x0D rather than treating it as a line end.
            lines.push_back(std::string(k.key) + "\"" + v.text + "\"");
            const IniSettings s = read(lines);
            expectTypicalSettings(s);
            std::vector<std::string> expected = kTypicalLog;
            expected.push_back("INIT " + std::string(k.shownAs) + " - Error: value holds control character " +
                               v.named + ", " + k.refusal);
            EXPECT_EQ(logs_, expected);
        }
    }
}

}  // namespace
}  // namespace quorvel
