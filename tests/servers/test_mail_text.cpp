// What becomes of a mail's text: the end of the DATA phase in any split, the
// stored file's bytes, its name, the wrap rule and the checks.

#include "servers/MailText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace quorvel::servers {
namespace {

// Checks, without sockets or a server, the functions that turn one DATA phase into stored text.
// DataEndScanner is fed pieces of the stream, collects the mail without the end mark and leading
// dots, and reports how many bytes it used so the rest is left for the next command. RewriteMail
// keeps some header lines, wraps body lines as WrapBodyLine does, adds the NNNN trailer and gives
// a subject name by the MakeSubjectFileName rules; CheckMessage judges such text. The name
// helpers, EffectiveLineLimit and PrintableForLog are pinned by known answers.
TEST(LineLengthNoCrLf, CountsWithoutTheLineEndsAtTheEnd)
{
    EXPECT_EQ(LineLengthNoCrLf(""), 0u);
    // Any mix of trailing CR and LF is dropped, so a line of line ends alone counts 0.
    EXPECT_EQ(LineLengthNoCrLf("\r\n\r"), 0u);
    EXPECT_EQ(LineLengthNoCrLf("abc\r\n"), 3u);
    EXPECT_EQ(LineLengthNoCrLf("abc\n\r\n\r"), 3u);
    // Only trailing ends are dropped; the CR inside a\rb counts, giving 3.
    EXPECT_EQ(LineLengthNoCrLf("a\rb\n"), 3u);
}

TEST(MakeSubjectFileName, KnownAnswers)
{
    // Each listed character becomes $, byte by byte, so the two bytes of é and the tab give three
    // $; blanks become _; the name is cut to 58 characters before .txt.
    const struct {
        std::string subject;
        std::string name;
    } cases[] = {
        {"Club news", "Club_news.txt"},
        {"a/b:c?d", "a$b$c$d.txt"},
        {"x\\*\"<>|[]=!%^&()+}{;~`y", std::string("x").append(21, '$').append("y.txt")},
        {"caf\xc3\xa9\t1", "caf$$$1.txt"},
        {"   ", "___.txt"},
        {std::string(80, 'A'), std::string(58, 'A') + ".txt"},
        // Never a Scripted Command, never hidden, never a parent folder.
        {"(REL)", "_REL$.txt"},
        {"$TX", "_TX.txt"},
        {"../x", "_.$x.txt"},
        {".profile", "_profile.txt"},
        {"", "_.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeSubjectFileName(c.subject), c.name) << c.subject;
}

TEST(DateFileName, HasTheLocalTimeAndTheMillisecond)
{
    // Fixing TZ and calling tzset makes the local time in the name the same on any host.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(FormatDateFileName(1'784'116'800'007), "E_20260715_120000.007.txt");
    // The suffix goes before .txt, after the millisecond part, and may have more than one digit.
    EXPECT_EQ(NameWithSuffix("E_20260715_120000.007.txt", 2), "E_20260715_120000.007_2.txt");
    EXPECT_EQ(NameWithSuffix("news.txt", 13), "news_13.txt");
}

TEST(EffectiveLineLimit, OutOfRangeLimitsBecome68)
{
    // 0 is kept, as are 46 and 80 at the ends of the range; 45, 81 and negatives become 68.
    for (int v : {0, 46, 68, 80})
        EXPECT_EQ(EffectiveLineLimit(v), v);
    for (int v : {-5, 1, 44, 45, 81, 1000})
        EXPECT_EQ(EffectiveLineLimit(v), 68) << v;
}

// The stream of one DATA phase and what follows it in the same receive.
const std::string kStream = "Hello\r\n..dots\r\n.\r\nQUIT\r\n";
// The ..dots line loses its first dot, and the CR LF before the lone dot belongs to the end mark,
// not the mail.
const std::string kMail = "Hello\r\n.dots";

TEST(DataEndScanner, FindsTheEndInEverySplit)
{
    for (std::size_t cut = 0; cut <= kStream.size(); ++cut) {
        DataEndScanner scanner;
        std::string mail;
        // feed returns the bytes of the piece it used; the second piece is fed only if the end has
        // not come, and the two counts together reach the end mark's last byte.
        std::size_t used = scanner.feed(std::string_view(kStream).substr(0, cut), mail);
        if (!scanner.ended())
            used += scanner.feed(std::string_view(kStream).substr(cut), mail);
        ASSERT_TRUE(scanner.ended()) << "cut at " << cut;
        EXPECT_EQ(mail, kMail) << "cut at " << cut;
        EXPECT_EQ(kStream.substr(used), "QUIT\r\n") << "cut at " << cut;
    }
}

TEST(DataEndScanner, FindsTheEndByteByByte)
{
    DataEndScanner scanner;
    std::string mail;
    std::size_t i = 0;
    while (!scanner.ended() && i < kStream.size())
        i += scanner.feed(std::string_view(kStream).substr(i, 1), mail);
    EXPECT_TRUE(scanner.ended());
    EXPECT_EQ(mail, kMail);
    EXPECT_EQ(kStream.substr(i), "QUIT\r\n");
}

TEST(DataEndScanner, Cases)
{
    const struct {
        std::string stream;
        bool ends;
        std::string mail;
    } cases[] = {
        {".\r\n", true, ""},                         // an empty mail right after the 354
        {"\r\n.\r\n", true, ""},                     // one empty line
        {"a\r\n.x\r\n.\r\n", true, "a\r\nx"},        // the first dot of a line is dropped
        {"a\r\n.\rb\r\n.\r\n", true, "a\r\n\rb"},    // "." CR without LF is no end
        {"a\n.\nb\r\n.\r\n", true, "a\n.\nb"},       // bare LF ends no line here
        {"a\r\r\n.\r\n", true, "a\r"},
        {"a\r\n.", false, "a"},                      // not yet: the line end is held back
        {"a\r\n. \r\n.\r\n", true, "a\r\n "},
    };
    // A CR before the CR LF stays in the mail, and after a dropped dot a blank is kept.
    for (const auto& c : cases) {
        DataEndScanner scanner;
        std::string mail;
        scanner.feed(c.stream, mail);
        EXPECT_EQ(scanner.ended(), c.ends) << c.stream;
        EXPECT_EQ(mail, c.mail) << c.stream;
    }
}

TEST(RewriteMail, TheStoredBytesOfAKnownMail)
{
    // Received, Message-ID and the folded continuation are dropped; To keeps only what stands
    // before its '!'.
    const std::string raw =
        "Received: from somewhere\r\n"
        "From: John_Doe <jd@example.org>\r\n"
        "To: ham!qelt@station.org\r\n"
        "Subject: Club_news today\r\n"
        "\tfolded part\r\n"
        "Date: Wed, 15 Jul 2026 12:00:00 +0000\r\n"
        "Message-ID: <1@x>\r\n"
        "\r\n"
        "Hello all.\r\n"
        ".dot line\r\n"
        "Bye";
    const StoredMail mail = RewriteMail(raw, 68, true);
    // textModeWrite turns LF into CR LF, so the CR LF blank line becomes CR CR LF; RewriteMail
    // keeps the dot of .dot line, since dots are dropped by DataEndScanner.
    EXPECT_EQ(textModeWrite(mail.text),
              "From: John Doe <jd@example.org>\r\n"
              "To: ham\r\n"
              "Subject: Club news today\r\n"
              "Date: Wed, 15 Jul 2026 12:00:00 +0000\r\n"
              "\r\r\n"
              "Hello all.\r\n"
              ".dot line\r\n"
              "Bye"
              "\r\r\nNNNN\r\r\n");
    EXPECT_EQ(mail.subjectFileName, "Club_news_today.txt");
    EXPECT_EQ(RewriteMail(raw, 68, false).subjectFileName, "");
}

TEST(RewriteMail, HeaderLines)
{
    // In these cases To keeps a name only when a '!' comes before an '@', else General Delivery;
    // Subject is kept up to 70 characters; header names are matched with their case.
    const struct {
        std::string header;
        std::string kept;
    } cases[] = {
        {"To: a_b!c@d", "To: a b\n"},
        {"To: a@b!c", "To: General Delivery\n"},
        {"To: ab@c", "To: General Delivery\n"},
        {"To: a!b", "To: General Delivery\n"},
        {"Subject: " + std::string(60, 's'), "Subject: " + std::string(60, 's') + "\n"},  // 69 characters
        {"Subject: " + std::string(91, 's'), "Subject: " + std::string(61, 's') + "\n"},  // 100 become 70
        {"from: lower case", ""},
        {"X-Mailer: x", ""},
    };
    for (const auto& c : cases) {
        // Limit 0 means no wrap; kept header lines end in LF, then come the CR LF blank line and
        // the NNNN trailer.
        const StoredMail mail = RewriteMail(c.header + "\r\n\r\nbody", 0, true);
        EXPECT_EQ(mail.text, c.kept + "\r\nbody\r\nNNNN\r\n") << c.header;
    }
}

TEST(RewriteMail, TheLastSubjectNamesTheFile)
{
    EXPECT_EQ(RewriteMail("Subject: first\r\nSubject: second one\r\n\r\nx", 0, true).subjectFileName,
              "second_one.txt");
    EXPECT_EQ(RewriteMail("Subject: \r\n\r\nx", 0, true).subjectFileName, "_.txt");
}

TEST(RewriteMail, AMailWithoutAnEmptyLineKeepsItsText)
{
    const StoredMail mail = RewriteMail("Subject: x\r\nHello: there you\r\nno header here\r\nsecond", 0, true);
    // With no empty line, the body starts at the first line that is not a header line; the unknown
    // Hello header is dropped and the blank line and trailer are still added.
    EXPECT_EQ(mail.text, "Subject: x\n\r\nno header here\nsecond\r\nNNNN\r\n");
    // Header lines alone give those only.
    EXPECT_EQ(RewriteMail("Subject: x\r\nFrom: y", 0, true).text, "Subject: x\nFrom: y\n");
    EXPECT_EQ(RewriteMail("", 0, true).text, "");
}

TEST(RewriteMail, BodyLinesAreWrappedHeaderLinesAreNot)
{
    const std::string longHeader = "From: " + std::string(90, 'f');
    const std::string longBody = std::string(100, 'x');
    const StoredMail mail = RewriteMail(longHeader + "\r\n\r\n" + longBody, 68, false);
    // The 90-character From line is left long; the 100-character body line is cut after 45
    // characters.
    EXPECT_EQ(mail.text, longHeader + "\n\r\n" + std::string(45, 'x') + "\n" + std::string(55, 'x') + "\r\nNNNN\r\n");
}

TEST(WrapBodyLine, KnownAnswers)
{
    // At limit 68 a blank at 60 or 47 is where the line breaks, and that blank goes; a lone blank
    // at 20 is not used, so the cut falls after 45 and the blank stays; a line ending CR CR LF,
    // limit 0 or exactly 68 characters is left whole.
    const std::string blankAt60 = std::string(60, 'a') + " " + std::string(39, 'b') + "\n";
    std::string blanksAt20And47 = std::string(100, 'c') + "\n";
    blanksAt20And47[20] = ' ';
    blanksAt20And47[47] = ' ';
    std::string blankAt20 = std::string(100, 'd') + "\n";
    blankAt20[20] = ' ';
    const std::string twoCr = std::string(100, 'e') + "\r\r\n";
    std::string everyTen;
    for (int i = 0; i < 20; ++i)
        everyTen += "123456789 ";
    const struct {
        std::string line;
        int limit;
        std::string wrapped;
    } cases[] = {
        {blankAt60, 68, std::string(60, 'a') + "\n" + std::string(39, 'b') + "\n"},
        {std::string(100, 'x') + "\n", 68, std::string(45, 'x') + "\n" + std::string(55, 'x') + "\n"},
        {blanksAt20And47, 68, blanksAt20And47.substr(0, 47) + "\n" + blanksAt20And47.substr(48)},
        {blankAt20, 68, blankAt20.substr(0, 45) + "\n" + blankAt20.substr(45)},
        {twoCr, 68, twoCr},
        {std::string(100, 'y'), 0, std::string(100, 'y')},
        {std::string(68, 'z') + "\n", 68, std::string(68, 'z') + "\n"},
        {std::string(69, 'z'), 68, std::string(45, 'z') + "\n" + std::string(24, 'z')},
        {everyTen, 50,
         // Blanks at 9, 19, ...: each piece ends before the blank at 49 of its rest.
         "123456789 123456789 123456789 123456789 123456789\n"
         "123456789 123456789 123456789 123456789 123456789\n"
         "123456789 123456789 123456789 123456789 123456789\n"
         "123456789 123456789 123456789 123456789 123456789 "},
    };
    for (const auto& c : cases) {
        std::string out;
        WrapBodyLine(c.line, c.limit, out);
        EXPECT_EQ(out, c.wrapped) << c.line;
    }
}

TEST(CheckMessage, TheDuplicateTestAsksWhetherTheNameIsQueued)
{
    CheckSettings settings;
    std::vector<std::string> asked;
    bool queued = false;
    settings.queued = [&](const std::string& name) {
        asked.push_back(name);
        return queued;
    };
    // Not queued: stored, and the callback was asked once, with the file name.
    EXPECT_EQ(CheckMessage("x\n", "news.txt", settings).result, storeResult::kStored);
    EXPECT_EQ(asked, std::vector<std::string>{"news.txt"});
    queued = true;
    const CheckOutcome duplicate = CheckMessage("x\n", "news.txt", settings);
    EXPECT_EQ(duplicate.result, storeResult::kRefused);
    EXPECT_EQ(duplicate.report, "ERROR - Duplicate Message \"news.txt\" already in queue");
    settings.duplicateTest = false;  // autostart
    // With the duplicate test off the mail is stored, although the callback would say queued.
    EXPECT_EQ(CheckMessage("x\n", "news.txt", settings).result, storeResult::kStored);
}

TEST(CheckMessage, LineLengthAndBannedWords)
{
    CheckSettings settings;
    settings.lineLimit = 68;
    settings.bannedWords = {"FOO", "BAD"};
    const struct {
        std::string text;
        storeResult result;
        std::string report;
    } cases[] = {
        {"ok\n" + std::string(68, 'a') + "\n", storeResult::kStored, ""},
        {"ok\nFrom: " + std::string(80, 'a') + "\r\n", storeResult::kLineTooLong,
         "ERROR - Line 2 has 86 characters, only 68 max are allowed"},
        {std::string(100, 'a') + "\r\r\n", storeResult::kStored, ""},
        {"a badge here\n", storeResult::kRefused, "ERROR - Message Contained bad word \"BAD\" in text"},
        {"bad and foo\n", storeResult::kRefused, "ERROR - Message Contained bad word \"FOO\" in text"},
        {"\r\nNNNN\r\n", storeResult::kStored, ""},
    };
    for (const auto& c : cases) {
        const CheckOutcome outcome = CheckMessage(c.text, "x.txt", settings);
        EXPECT_EQ(outcome.result, c.result) << c.text;
        EXPECT_EQ(outcome.report, c.report) << c.text;
    }
    // A limit of 0 turns the length check off, even for 500 characters.
    settings.lineLimit = 0;
    EXPECT_EQ(CheckMessage(std::string(500, 'a'), "x.txt", settings).result, storeResult::kStored);
}

TEST(PrintableForLog, ControlCharactersAndDelBecomeQuestionMarks)
{
    // CR, ESC and DEL become ?, while the byte 0xE9 above DEL is kept; the length 7 builds the
    // string from exactly those bytes.
    EXPECT_EQ(PrintableForLog(std::string("a\rb\x1b\x7f\xe9z", 7)), "a?b??\xe9z");
}

}  // namespace
}  // namespace quorvel::servers
