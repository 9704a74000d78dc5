#include "codecs/FiveBitEncoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/Clock.h"
#include "station/Vocabulary.h"

using namespace quorvel;
using namespace quorvel::codecs;
using Codes = std::vector<int>;

namespace {

constexpr int kModes[] = {MODE_ITA2, MODE_TELEX, MODE_MILITARY};

class EncoderTest : public ::testing::Test {
protected:
    quorvel::platform::VirtualClock clock{1'700'000'000'000};  // 2023-11-14 22:13:20 UTC
    MacroExpander macros{clock};
    CAsciiDict dict;
    std::mutex mutex;
    Codes codes;
    std::vector<std::string> logs;
    std::function<void(int)> onCode;  // optional hook run for every code sent
    FiveBitEncoder encoder{macros, dict,
                           [this](int code) {
                               {
                                   std::lock_guard g(mutex);
                                   codes.push_back(code);
                               }
                               if (onCode)
                                   onCode(code);
                           },
                           [this](const std::string& line) {
                               std::lock_guard g(mutex);
                               logs.push_back(line);
                           }};
    std::filesystem::path dir;

    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("quorvel_enc_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    Codes send(const std::string& text, int mode)
    {
        codes.clear();
        for (char c : text)
            encoder.SendBaudotChar(c, mode);  // plain char: signed on this platform
        return codes;
    }
    // Leaves the line in letters (a space) or in figures (a digit).
    void primeLetters(int mode) { send(" ", mode); ASSERT_EQ(encoder.shiftState(), LTRS); }
    void primeFigures(int mode) { send("1", mode); ASSERT_EQ(encoder.shiftState(), FIGS); }

    void loadDict(const std::string& content)
    {
        const auto path = dir / "ascii_dict.json";
        std::ofstream(path, std::ios::binary) << content;
        ASSERT_TRUE(dict.LoadJson(path.string(), {}));
    }
};

// One row of the code table as the line must see it: the shift the character
// needs ('L' letters, 'F' figures, 'X' not sendable) and its code per column.
struct Expected {
    char shift;
    int ita2, telex, military;
    int column(int mode) const
    {
        return mode == MODE_ITA2 ? ita2 : mode == MODE_TELEX ? telex : military;
    }
};

std::map<int, Expected> expectedTable()
{
    std::map<int, Expected> t;
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const int letterCodes[] = {3,  25, 14, 9,  1,  13, 26, 20, 6,  11, 15, 18, 28,
                               12, 24, 22, 23, 10, 5,  16, 7,  30, 19, 29, 21, 17};
    for (std::size_t i = 0; i < letters.size(); ++i)
        t[letters[i]] = {'L', letterCodes[i], letterCodes[i], letterCodes[i]};
    const std::string figures = "1234567890(),-./:?";
    const int figureCodes[] = {23, 19, 1, 10, 16, 21, 7, 6, 24, 22, 15, 18, 12, 3, 28, 29, 14, 25};
    for (std::size_t i = 0; i < figures.size(); ++i)
        t[figures[i]] = {'F', figureCodes[i], figureCodes[i], figureCodes[i]};
    t[' '] = {'-', 4, 4, 4};
    t[7] = {'F', 11, 11, 5};
    t['!'] = {'F', 4, 4, 13};
    t['"'] = {'F', 4, 17, 17};
    t['#'] = {'F', 4, 20, 20};
    t['$'] = {'F', 20, 13, 9};
    t['%'] = {'F', 13, 4, 4};
    t['&'] = {'F', 26, 26, 26};
    t['\''] = {'F', 5, 5, 11};
    t['*'] = {'F', 3, 3, 3};
    t['+'] = {'F', 17, 4, 4};
    t[';'] = {'F', 4, 30, 30};
    t['='] = {'F', 30, 4, 4};
    t['@'] = {'F', 4, 4, 4};
    t['['] = {'F', 15, 15, 15};
    t['\\'] = {'F', 29, 29, 29};
    t[']'] = {'F', 18, 18, 18};
    t['_'] = {'F', 3, 3, 3};
    // Lower case and "{|}~" DEL share the rows 32 places lower.
    for (int c = 'a'; c <= 'z'; ++c)
        t[c] = t[c - 32];
    t['{'] = t['['];
    t['|'] = t['\\'];
    t['}'] = t[']'];
    t[127] = t['_'];
    return t;
}

// What one character must put on the line from a given shift, following the
// line rules: shifts before letters and figures, LTRS after a space in figures,
// only the unshift for a character the column cannot send.
Codes expectedCodes(const Expected* e, int mode, bool fromFigures)
{
    if (!e)
        return fromFigures ? Codes{LTRS} : Codes{};
    const int code = e->column(mode);
    if (code == 4)
        return fromFigures ? Codes{4, LTRS} : Codes{4};
    if (e->shift == 'L')
        return fromFigures ? Codes{LTRS, code} : Codes{code};
    return fromFigures ? Codes{code} : Codes{FIGS, code};
}

}  // namespace

TEST_F(EncoderTest, EveryCharacterOfEveryColumnFromLettersAndFromFigures)
{
    const auto table = expectedTable();
    // Rows with rules of their own are covered below.
    const std::set<int> special = {0, 10, 13, 27, 31, '^', 96};
    for (int mode : kModes) {
        for (bool fromFigures : {false, true}) {
            for (int c = 1; c < 128; ++c) {
                if (special.count(c))
                    continue;
                fromFigures ? primeFigures(mode) : primeLetters(mode);
                const auto it = table.find(c);
                const Expected* e = it == table.end() ? nullptr : &it->second;
                EXPECT_EQ(send(std::string(1, char(c)), mode), expectedCodes(e, mode, fromFigures))
                    << "character " << c << " mode " << mode << (fromFigures ? " from figures" : " from letters");
                const bool figsAfter = e && e->shift == 'F' && e->column(mode) != 4;
                EXPECT_EQ(encoder.shiftState(), figsAfter ? FIGS : LTRS) << "character " << c;
            }
        }
    }
}

TEST_F(EncoderTest, WorkedShiftExamples)
{
    primeLetters(MODE_MILITARY);
    EXPECT_EQ(send("A1", MODE_MILITARY), (Codes{3, FIGS, 23}));

    primeFigures(MODE_MILITARY);
    EXPECT_EQ(send("1 2", MODE_MILITARY), (Codes{23, 4, LTRS, FIGS, 19}));

    primeFigures(MODE_ITA2);
    EXPECT_EQ(send("#", MODE_ITA2), (Codes{4, LTRS}));
    EXPECT_EQ(send("#", MODE_TELEX), (Codes{FIGS, 20}));

    EXPECT_EQ(send("\a", MODE_ITA2), (Codes{11}));  // still in figures after '#' in TELEX
    primeLetters(MODE_MILITARY);
    EXPECT_EQ(send("\a", MODE_MILITARY), (Codes{FIGS, 5}));

    primeLetters(MODE_ITA2);
    EXPECT_EQ(send("abc", MODE_ITA2), (Codes{3, 25, 14}));

    // LTRS taken from the text while in figures goes out twice; FIGS shifts.
    primeFigures(MODE_ITA2);
    EXPECT_EQ(send("\x1f", MODE_ITA2), (Codes{LTRS, LTRS}));
    EXPECT_EQ(send("\x1b" "1", MODE_ITA2), (Codes{FIGS, 23}));

    // "~" is not sendable (the row of "^"): only the unshift.
    EXPECT_EQ(send("~", MODE_ITA2), (Codes{LTRS}));
    EXPECT_EQ(send("~", MODE_ITA2), (Codes{}));
}

TEST_F(EncoderTest, FirstCharacterAtStartSendsItsShift)
{
    EXPECT_EQ(encoder.shiftState(), 0);
    EXPECT_EQ(send("E", MODE_ITA2), (Codes{LTRS, 1}));
}

TEST_F(EncoderTest, LineEndsGoOutAsCrCrLfLtrs)
{
    struct Case {
        const char* text;
        Codes codes;
    } cases[] = {
        {"AB\r\nCD", {3, 25, 8, 8, 2, LTRS, 14, 9}},
        {"AB\r\r\nCD", {3, 25, 8, 8, 2, LTRS, 14, 9}},
        {"A\nB", {3, 8, 8, 2, LTRS, 25}},
        {"A\rB", {3, 8, 8, 25}},
        {"\r\r\r", {8, 8}},
        {"\n\n", {8, 8, 2, LTRS, 8, 8, 2, LTRS}},
        {"\r\n\r\n", {8, 8, 2, LTRS, 8, 8, 2, LTRS}},
    };
    for (const auto& c : cases) {
        primeLetters(MODE_ITA2);
        send("X", MODE_ITA2);  // lastCode no longer a line end
        EXPECT_EQ(send(c.text, MODE_ITA2), c.codes) << c.text;
    }
    // An LF in figures leaves the line in letters: the next figure shifts again.
    primeFigures(MODE_ITA2);
    EXPECT_EQ(send("\n2", MODE_ITA2), (Codes{8, 8, 2, LTRS, FIGS, 19}));
}

TEST_F(EncoderTest, NulAndGraveAccentSendBlanksAndForgetTheShift)
{
    primeLetters(MODE_ITA2);
    EXPECT_EQ(send(std::string(1, '\0'), MODE_ITA2), (Codes{0, 0}));
    EXPECT_EQ(send(std::string(1, '\0'), MODE_ITA2), (Codes{0}));
    EXPECT_EQ(send("E", MODE_ITA2), (Codes{LTRS, 1}));

    EXPECT_EQ(send("`E", MODE_ITA2), (Codes{0, 0, LTRS, 1}));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "Received extended ascii character ` (index=96).  Skipping");
}

TEST_F(EncoderTest, MacrosAreExpandedOnTheAir)
{
    primeLetters(MODE_ITA2);
    EXPECT_EQ(send("^3", MODE_ITA2), (Codes{FIGS, 11, 11, 11, LTRS}));
    EXPECT_EQ(send("^3", MODE_MILITARY), (Codes{FIGS, 5, 5, 5, LTRS}));
    EXPECT_EQ(send("^0", MODE_MILITARY), (Codes{0}));
    EXPECT_EQ(send("^q", MODE_ITA2), (Codes{23}));  // Q is no macro: a plain Q
    // "^^" keeps the caret pending: no literal caret, and the X is a plain X.
    EXPECT_EQ(send("^^X", MODE_ITA2), (Codes{29}));

    // The time with its zone, then the unshift of the returned caret. The clock
    // stands at 2023-11-14 22:13:20 UTC.
    primeLetters(MODE_ITA2);
    const Codes time = send("^U", MODE_ITA2);
    primeLetters(MODE_ITA2);
    Codes literal = send("22:13(UTC)", MODE_ITA2);
    literal.push_back(LTRS);
    EXPECT_EQ(time, literal);
}

TEST_F(EncoderTest, ByteAbove127IsReplacedFromTheDictionary)
{
    loadDict("{\n  \"233\": \"E\",\n}\n");
    primeFigures(MODE_ITA2);
    logs.clear();
    EXPECT_EQ(send("\xE9" "A", MODE_ITA2), (Codes{LTRS, 1, 0, 0, LTRS, 3}));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "Received extended ascii character \xE9 (index=233).  Changed to E");

    logs.clear();
    EXPECT_EQ(send("\xEA", MODE_ITA2), (Codes{0, 0}));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "Received extended ascii character \xEA (index=234).  Skipping");
}

TEST_F(EncoderTest, ReplacementTextIsNeverReplacedAgain)
{
    // 233 leads back to itself and to 234, which leads to 233.
    loadDict("{\n  \"233\": \"\xE9X\xEA\",\n  \"234\": \"\xE9\",\n}\n");
    primeLetters(MODE_ITA2);
    logs.clear();
    EXPECT_EQ(send("\xE9", MODE_ITA2), (Codes{0, 0, LTRS, 29, 0, 0, 0}));
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[0], "Received extended ascii character \xE9 (index=233).  Changed to \xE9X\xEA");
    EXPECT_EQ(logs[1], "SendBaudotChar : Replacement text of index 233 holds extended ascii "
                       "character \xE9 (index=233).  Skipping");
    EXPECT_EQ(logs[2], "SendBaudotChar : Replacement text of index 233 holds extended ascii "
                       "character \xEA (index=234).  Skipping");
}

TEST_F(EncoderTest, Utf8FileGoesOutByteByByteThroughTheShippedDictionary)
{
    ASSERT_TRUE(dict.LoadJson(QUORVEL_SAMPLE_DICT, [](const std::string& l) {
        ADD_FAILURE() << "shipped dictionary logged: " << l;
    }));
    EXPECT_EQ(dict.size(), 96u);

    const auto path = dir / "cafe.txt";
    std::ofstream(path, std::ios::binary) << "CAF\xC3\xA9";  // "CAFE" with e-acute in UTF-8
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 5u);

    primeLetters(MODE_ITA2);
    logs.clear();
    // C A F; 0xC3 (A-tilde) -> "A", blanks; 0xA9 (copyright) -> "(C)", blanks.
    EXPECT_EQ(send(bytes, MODE_ITA2),
              (Codes{14, 3, 13, 3, 0, 0, FIGS, 15, LTRS, 14, FIGS, 18, 0, 0}));
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0], "Received extended ascii character \xC3 (index=195).  Changed to A");
    EXPECT_EQ(logs[1], "Received extended ascii character \xA9 (index=169).  Changed to (C)");
}

TEST_F(EncoderTest, ReloadDuringAReplacementKeepsSendingTheOldText)
{
    loadDict("{\n  \"233\": \"EEEE\",\n}\n");
    const auto other = dir / "other.json";
    std::ofstream(other, std::ios::binary) << "{\n  \"233\": \"T\",\n}\n";
    primeLetters(MODE_ITA2);
    bool reloaded = false;
    onCode = [&](int) {
        if (!reloaded) {
            reloaded = true;
            ASSERT_TRUE(dict.LoadJson(other.string(), {}));
        }
    };
    EXPECT_EQ(send("\xE9", MODE_ITA2), (Codes{1, 1, 1, 1, 0, 0}));
    EXPECT_TRUE(reloaded);
    onCode = nullptr;
    EXPECT_EQ(send("\xE9", MODE_ITA2), (Codes{LTRS, 16, 0, 0}));
}

TEST_F(EncoderTest, TwoThreadsNeverLeaveALetterPrintedInFigures)
{
    // E and 3 share code 1: only the shift tells them apart on the printer.
    onCode = [](int) { std::this_thread::sleep_for(std::chrono::microseconds(20)); };
    constexpr int kEach = 300;
    std::latch start(2);
    auto sender = [&](char c) {
        start.arrive_and_wait();
        for (int i = 0; i < kEach; ++i)
            encoder.SendBaudotChar(c, MODE_ITA2);
    };
    codes.clear();
    std::thread letters(sender, 'E');
    std::thread figures(sender, '3');
    letters.join();
    figures.join();

    int shift = 0, printedE = 0, printed3 = 0;
    for (int code : codes) {
        if (code == LTRS || code == FIGS) {
            shift = code;
            continue;
        }
        ASSERT_EQ(code, 1);
        ASSERT_NE(shift, 0) << "a code printed before any shift";
        (shift == LTRS ? printedE : printed3)++;
    }
    EXPECT_EQ(printedE, kEach);
    EXPECT_EQ(printed3, kEach);
}
