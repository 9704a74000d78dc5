/*
 * These tests run scripted command lines through ExecuteCommand against a RecordingTarget, which
 * writes each callback as a short text. Each case then compares the whole list of calls, in order,
 * ending with the "TxLine radio" check that every command gets, whether or not it matched. Control
 * characters, a failed port open and a comma-decimal locale are tested separately. The last test
 * runs the first word of each help-table row as a command and checks the first call against what
 * that row's comment says.
 */
#include "scheduler/CommandKeywords.h"
#include "scheduler/ScheduleHelpTable.h"
#include "scheduler/ScriptedCommand.h"

#include "tests/scheduler/TestEnvironment.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Gives the mode's name as it appears in the expected call texts; "?" is returned for any value
// outside the six cases.
const char* modeName(ModeChoice m)
{
    switch (m) {
    case ModeChoice::Ascii: return "ASCII";
    case ModeChoice::Ita2: return "ITA2";
    case ModeChoice::Telex: return "TELEX";
    case ModeChoice::Military: return "MILITARY";
    case ModeChoice::Psk31: return "PSK31";
    case ModeChoice::Cw: return "CW";
    }
    return "?";
}

// The classic locale always writes '.' as the decimal point, so expected texts do not change with
// the global locale. Default stream precision keeps up to six significant digits: 45.45 prints as
// "45.45" and 1650.5 as "1650.5".
std::string number(double v)
{
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << v;
    return s.str();
}

// Records every operation as a short text, in call order.
class RecordingTarget : public CommandTarget {
public:
    // Kept in call order, because the tests compare the entire vector, so an extra call, a missing
    // call or a swapped pair fails the test.
    std::vector<std::string> calls;
    // Ports the fake reports as present: COM4 and COM9 get "Non-existant Port Number", while COM1
    // to COM3 go on to be opened.
    std::set<int> availablePorts = {1, 2, 3};
    // Returned by openCommPort; any nonzero value takes the failed-open path tested below.
    int openResult = 0;

    void runModeHandler(ModeChoice m) override { calls.push_back(std::string("mode ") + modeName(m)); }
    void runBaudHandler(BaudChoice b) override
    {
        // Records both the rate and its menu id, so each baud case checks baudValue and baudMenuId
        // together, e.g. B45 gives "baud 45.45 id 32865".
        calls.push_back("baud " + number(baudValue(b)) + " id " + std::to_string(baudMenuId(b)));
    }
    void setPskCenterFreq(float hz) override { calls.push_back("psk " + number(hz)); }
    void sendCwId() override { calls.push_back("cwid"); }
    void setCwTimerOption(bool on) override { calls.push_back(on ? "cwtimer on" : "cwtimer off"); }
    void transmitterOn() override { calls.push_back("CmTX"); }
    void transmitterOff() override { calls.push_back("CmRX"); }
    void disableScheduler() override { calls.push_back("CmDisable"); }
    void setTxLine(unsigned id) override { calls.push_back("TxLine " + std::to_string(id)); }
    void reloadDictionaryAndQueue() override { calls.push_back("reload"); }
    void setHeaderOption(bool on) override { calls.push_back(on ? "header on" : "header off"); }
    void setDiddleOption(bool on) override { calls.push_back(on ? "diddle on" : "diddle off"); }
    // Only answers the question, so a port check adds nothing to the recorded calls.
    bool isPortAvailable(int n) const override { return availablePorts.count(n) != 0; }
    void setCommPortName(const std::string& name) override { calls.push_back("m_CommPort " + name); }
    int openCommPort(const std::string& name) override
    {
        calls.push_back("open " + name);
        return openResult;
    }
    void checkComPortRadio(int n) override { calls.push_back("ComPort radio " + std::to_string(n)); }
    void grayPortMenus(bool gray) override { calls.push_back(gray ? "gray 1" : "gray 0"); }
    void checkTxLineRadio() override { calls.push_back("TxLine radio"); }
    void log(std::string_view line) override { calls.push_back("log " + std::string(line)); }
};

// The target is taken by value, so every call starts from a copy: a caller's openResult or ports
// apply, but its own calls vector stays empty, and only the copy's list is returned.
std::vector<std::string> run(const std::string& text, RecordingTarget target = {})
{
    ExecuteCommand(text, target);
    return target.calls;
}

// Tail of the refusal log line; each case puts the argument in front as the command echoes it,
// upper-cased, e.g. "xxx.x//" shows as "XXX.X//".
const std::string kPskRefused = "\" refused, it must lie above 200 Hz and not above 3900 Hz";

struct CommandCase {
    const char* text;
    std::vector<std::string> calls;  // before the final "TxLine radio"
};

TEST(ScriptedCommand, RunsTheFirstMatchingKeywordThenTheKeyingLineRadioCheck)
{
    // The cases show that matching ignores case and trailing text: "CWX" runs CW and "B5600" runs
    // 56.9 baud, while "B56000" gets its own 56000 entry. The PSK bounds are exclusive at 200 and
    // inclusive at 3900. A COM number may have leading zeros and trailing letters; a missing or
    // zero number only disables the port.
    const CommandCase cases[] = {
        {"RX", {"CmRX"}},
        {"rx", {"CmRX"}},
        {"Rx", {"CmRX"}},
        {"TX", {"CmTX"}},
        {"ASCII", {"mode ASCII"}},
        {"asc", {"mode ASCII"}},
        {"ITA2", {"mode ITA2"}},
        {"TELEX", {"mode TELEX"}},
        {"MILITARY", {"mode MILITARY"}},
        {"CW", {"mode CW"}},
        {"CWX", {"mode CW"}},
        {"CWID", {"cwid"}},
        {"CWTimer", {"cwtimer on"}},
        {"CWT", {"cwtimer on"}},
        {"CWStop", {"cwtimer off"}},
        {"B45", {"baud 45.45 id 32865"}},
        {"B45//", {"baud 45.45 id 32865"}},
        {"B50", {"baud 50 id 32866"}},
        {"B56", {"baud 56.9 id 32867"}},
        {"B5600", {"baud 56.9 id 32867"}},
        {"B56000", {"baud 56000 id 32879"}},
        {"B74", {"baud 74.4 id 32868"}},
        {"B100", {"baud 100 id 32869"}},
        {"B1200", {"baud 1200 id 32874"}},
        {"B19200", {"baud 19200 id 32877"}},
        {"B33600", {"baud 33600 id 32878"}},
        {"F1800", {"psk 1800"}},
        {"F15", {"psk 1500"}},
        {"F1500", {"psk 1500"}},
        {"F2100", {"psk 2100"}},
        {"PSK31", {"mode PSK31"}},
        {"PSK=1650.5", {"mode PSK31", "psk 1650.5"}},
        {"psk= 3900", {"mode PSK31", "psk 3900"}},
        {"PSK=200", {"mode PSK31", "log ExecuteCommand : PSK center frequency \"200" + kPskRefused}},
        {"PSK=200.01", {"mode PSK31", "psk 200.01"}},
        {"PSK=3900.5", {"mode PSK31", "log ExecuteCommand : PSK center frequency \"3900.5" + kPskRefused}},
        {"PSK=3950", {"mode PSK31", "log ExecuteCommand : PSK center frequency \"3950" + kPskRefused}},
        {"PSK=xxx.x//", {"mode PSK31", "log ExecuteCommand : PSK center frequency \"XXX.X//" + kPskRefused}},
        {"PSK=", {"mode PSK31", "log ExecuteCommand : PSK center frequency \"" + kPskRefused}},
        {"PSK=INF", {"mode PSK31", "log ExecuteCommand : PSK center frequency \"INF" + kPskRefused}},
        {"PSK=NAN", {"mode PSK31", "log ExecuteCommand : PSK center frequency \"NAN" + kPskRefused}},
        {"PSK=1E999", {"mode PSK31", "log ExecuteCommand : PSK center frequency \"1E999" + kPskRefused}},
        {"FSK=2000", {}},
        {"DISABLE", {"CmDisable", "CmRX"}},
        {"HEADER", {"header on"}},
        {"NOHEADER", {"header off"}},
        {"DIDDLE", {"diddle on"}},
        {"NODITTLE", {"diddle off"}},
        {"DITTLE", {}},
        {"PON", {}},
        {"POFF", {}},
        {"", {}},
        {"RTS", {"TxLine 32807"}},
        {"DTR", {"TxLine 32808"}},
        {"RELOAD", {"reload"}},
        {"COM", {"log COMM Port is disabled"}},
        {"COM0", {"log COMM Port is disabled"}},
        {"COMX", {"log COMM Port is disabled"}},
        {"COM9", {"log Error: Non-existant Port Number", "log COMM Port is disabled"}},
        {"COM-1", {"log Error: Non-existant Port Number", "log COMM Port is disabled"}},
        {"COM4", {"log Error: Non-existant Port Number", "log COMM Port is disabled"}},
        {"COM99999999999", {"log Error: Non-existant Port Number", "log COMM Port is disabled"}},
        {"COM2", {"m_CommPort COM2", "CmRX", "open COM2", "ComPort radio 2", "gray 0",
                  "log ComPort Changed to COM2"}},
        {"COM03", {"m_CommPort COM3", "CmRX", "open COM3", "ComPort radio 3", "gray 0",
                   "log ComPort Changed to COM3"}},
        {"com3x", {"m_CommPort COM3", "CmRX", "open COM3", "ComPort radio 3", "gray 0",
                   "log ComPort Changed to COM3"}},
    };
    // Every case expects "TxLine radio" last, so it is added here and not written out in each row.
    for (const CommandCase& c : cases) {
        std::vector<std::string> expected = c.calls;
        expected.push_back("TxLine radio");
        // The "$" prefix makes the failing command readable in the test output, even when it is
        // empty.
        EXPECT_EQ(run(c.text), expected) << "$" << c.text;
    }
}

// A control character anywhere refuses the whole command. No part of it runs, so only the log line
// and the final radio check remain.
TEST(ScriptedCommand, ACommandHoldingAControlCharacterIsRefusedWhole)
{
    // The text is a std::string so that the NUL case keeps its byte; a char literal would end at
    // the NUL.
    const struct {
        std::string text;
        const char* named;
    } cases[] = {
        {"COM1" + std::string(1, '\0'), "0x00"},
        {"RX\x01", "0x01"},
        {"B45\x1F", "0x1F"},
        {"TX\x7F", "0x7F"},
        {"CWID\tX", "0x09"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> expected = {
            std::string("log ExecuteCommand : Command refused, it holds control character ") + c.named,
            "TxLine radio"};
        EXPECT_EQ(run(c.text), expected) << c.named;
    }
}

TEST(ScriptedCommand, FailedPortOpenGraysThePortMenusAndLogsNoChange)
{
    RecordingTarget target;
    // A nonzero open result takes the failure path: the menus are grayed, and the radio check and
    // the "Changed to" log are skipped.
    target.openResult = 1;
    const std::vector<std::string> expected = {"m_CommPort COM1", "CmRX", "open COM1", "gray 1",
                                               "TxLine radio"};
    EXPECT_EQ(run("COM1", target), expected);
}

TEST(ScriptedCommand, ReadsTheFrequencyWithAPointInACommaLocale)
{
    // Under a locale whose decimal separator is a comma, "1650.5" must still be read in full, not
    // cut at the point.
    test::CommaLocale locale;
    QUORVEL_REQUIRE_COMMA_LOCALE(locale);
    const std::vector<std::string> expected = {"mode PSK31", "psk 1650.5", "TxLine radio"};
    EXPECT_EQ(run("PSK=1650.5"), expected);
}

// Every help row's first word is a command that does what its comment says, except
// the three rows that name no command and the FSK row, which is accepted and does
// nothing.
TEST(ScheduleHelpTable, RowsAgreeWithTheCommands)
{
    // Row 0 is not a command row, so the loop starts at 1.
    ASSERT_EQ(scheduleHelpTable.size(), 54u);
    EXPECT_EQ(helpCommandCount + helpExtraCount, 36);
    const std::set<std::string> noCommand = {"$DITTLE", "$PON", "$POFF"};
    for (std::size_t row = 1; row < scheduleHelpTable.size(); ++row) {
        // The CWID row's text comes from ScheduleHelpRow with the station's own text, so it is
        // checked on its own at the end.
        if (row == kCwIdHelpRow)
            continue;
        const std::string text(scheduleHelpTable[row]);
        ASSERT_EQ(text[0], '$') << row;
        const std::string word = text.substr(0, text.find(' '));
        // The comment part is whatever follows the first "// ".
        const std::string comment = text.substr(text.find("// ") + 3);
        // The leading '$' is dropped because ExecuteCommand takes the bare command.
        const std::vector<std::string> calls = run(word.substr(1));
        // DITTLE, PON and POFF match no keyword at all. FSK does match one but calls nothing. All
        // four yield only the radio check.
        if (noCommand.count(word) || word == "$FSK=xxx.x//") {
            EXPECT_EQ(MatchCommandKeyword(word.substr(1)) == nullptr, noCommand.count(word) == 1)
                << word;
            EXPECT_EQ(calls, std::vector<std::string>{"TxLine radio"}) << word;
            continue;
        }
        // At least the row's own action must come before the final radio check.
        ASSERT_GE(calls.size(), 2u) << word;
        const std::string& first = calls.front();
        if (comment.rfind("BAUD = ", 0) == 0) {
            // Only the rate is compared, with the " id" part cut off. The comment's number goes
            // through number() so that "45.45" is formatted the same way as the recorded call.
            EXPECT_EQ(first.substr(0, first.find(" id")), "baud " + number(std::stod(comment.substr(7))))
                << word;
        } else if (comment.rfind("PSK Freq = ", 0) == 0) {
            EXPECT_EQ(first, "psk " + comment.substr(11)) << word;
        } else if (comment.rfind("MODE = ", 0) == 0) {
            // The "real CW" wording stands for the plain CW mode.
            const std::string mode = comment == "MODE = real CW" ? "CW" : comment.substr(7);
            EXPECT_EQ(first, "mode " + mode) << word;
        } else if (word.rfind("$COM", 0) == 0) {
            // A COM row may name a port the fake lacks, so either the port is set or the
            // nonexistent-port error comes first.
            EXPECT_TRUE(first == "m_CommPort " + word.substr(1) ||
                        first == "log Error: Non-existant Port Number")
                << word;
        }
    }
    // The CWID row shows a single space when the station's text is empty, and otherwise that text
    // unchanged. Row 1 keeps its own text whatever text is passed in.
    EXPECT_EQ(ScheduleHelpRow(kCwIdHelpRow, ""), " ");
    EXPECT_EQ(ScheduleHelpRow(kCwIdHelpRow, "$CWID     // de N0CALL N0CALL "),
              "$CWID     // de N0CALL N0CALL ");
    EXPECT_EQ(ScheduleHelpRow(1, "$CWID     // x"), "$RX       // Transmitter OFF");
}

}  // namespace
}  // namespace quorvel
