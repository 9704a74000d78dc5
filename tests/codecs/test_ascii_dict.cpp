/*
 * Checks how CAsciiDict::LoadJson reads one entry per line, a quoted character code from 1 to 255
 * mapped to quoted replacement text, and which "LoadJson : " lines it logs for entries it skips or
 * cuts. Each test works in its own temporary folder, and the fixture's load and text helpers wrap
 * LoadJson and Lookup. A failed load leaves the previous table in place, while a successful one
 * replaces it whole, and Lookup must keep working while a reload runs.
 */
#include "codecs/AsciiDict.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

using namespace quorvel::codecs;

namespace {

class AsciiDictTest : public ::testing::Test {
protected:
    // One dictionary serves every load in a test, so later loads show whether the table is kept or
    // replaced.
    CAsciiDict dict;
    std::vector<std::string> logs;
    std::filesystem::path dir;

    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("quorvel_dict_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Binary mode keeps "\r\n" in the content as written, which the CRLF entry relies on.
    std::string write(const std::string& name, const std::string& content)
    {
        const auto path = dir / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    bool load(const std::string& content)
    {
        logs.clear();
        return dict.LoadJson(write("ascii_dict.json", content),
                             [this](const std::string& l) { logs.push_back(l); });
    }
    std::string text(int key) { return dict.Lookup(key).value_or("<none>"); }
};

}  // namespace

// An escaped quote becomes a quote, while a backslash before any other character is kept. A blank
// before the key and junk after its digits are accepted. A repeated key takes the later text, and
// CRLF is stripped. The size of 8 counts the distinct keys.
TEST_F(AsciiDictTest, ReadsTheLineFormat)
{
    ASSERT_TRUE(load("{\n"
                     "  \"233\": \"E\",\n"
                     "\"234\":\"E\\\"X\",\n"           // escaped quote
                     "  \" 201\" : \"back\\slash\",\n"  // blank before the key
                     "\"202abc\": \"atoi\",\n"         // digits then junk
                     "\"101\": \"bucket zero\",\n"
                     "\"223\": \"S\",\n"
                     "\"223\": \"SS\",\n"              // the later line wins
                     "\"200\": \"abc\n"                // no closing quote
                     "\"199\": \"crlf\"\r\n"
                     "}\n"));
    EXPECT_EQ(text(233), "E");
    EXPECT_EQ(text(234), "E\"X");
    EXPECT_EQ(text(201), "back\\slash");
    EXPECT_EQ(text(202), "atoi");
    EXPECT_EQ(text(101), "bucket zero");  // 101 and 202 share bucket 0
    // The two keys collide under Hash, yet each lookup returns its own text.
    EXPECT_EQ(CAsciiDict::Hash(101), CAsciiDict::Hash(202));
    EXPECT_EQ(text(223), "SS");
    // Text with no closing quote runs to the end of its line, newline included. The next line is
    // still read as its own entry.
    EXPECT_EQ(text(200), "abc\n");
    EXPECT_EQ(text(199), "crlf");
    EXPECT_EQ(text(1), "<none>");
    EXPECT_EQ(dict.size(), 8u);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("line 9: text of key 200 has no closing quote"), std::string::npos) << logs[0];
}

// Keys of 0, 256, negative numbers, non-digits and numbers too large are all refused, as are a
// missing colon, unquoted text and a missing closing quote. The brace lines add no log, and the
// load still returns true.
TEST_F(AsciiDictTest, BadLinesAreLoggedAndSkipped)
{
    ASSERT_TRUE(load("{\n"
                     "\"0\": \"zero\",\n"
                     "\"abc\": \"word\",\n"
                     "\"-5\": \"negative\",\n"
                     "\"256\": \"too big\",\n"
                     "\"99999999999999999999\": \"overflow\",\n"
                     "\"210\" \"no colon\",\n"
                     "\"211\": no quote,\n"
                     "\"212\n"
                     "\"213\": \"ok\",\n"
                     "}\n"));
    EXPECT_EQ(dict.size(), 1u);
    EXPECT_EQ(text(213), "ok");
    const std::vector<std::string> expected = {
        "line 2: key \"0\" is not a character code from 1 to 255, line skipped",
        "line 3: key \"abc\" is not a character code from 1 to 255, line skipped",
        "line 4: key \"-5\" is not a character code from 1 to 255, line skipped",
        "line 5: key \"256\" is not a character code from 1 to 255, line skipped",
        "line 6: key \"99999999999999999999\" is not a character code from 1 to 255, line skipped",
        "line 7: no colon after key 210, line skipped",
        "line 8: no quoted text for key 211, line skipped",
        "line 9: no closing quote after the key, line skipped",
    };
    ASSERT_EQ(logs.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // rfind with position 0 only matches at the start, so this checks the "LoadJson : "
        // prefix.
        EXPECT_EQ(logs[i].rfind("LoadJson : ", 0), 0u) << logs[i];
        EXPECT_NE(logs[i].find(expected[i]), std::string::npos) << logs[i];
    }
}

// Text over 255 characters is cut and logged, and the rest of that line, including what looks like
// key 234, is discarded rather than read as a new entry.
TEST_F(AsciiDictTest, LongLinesAreCutNotSplit)
{
    // A text of 300 characters on a line far longer than any read buffer, whose
    // tail looks like further entries.
    const std::string longText(300, 'A');
    const std::string tail(600, ' ');
    ASSERT_TRUE(load("\"233\": \"" + longText + "\"," + tail + "\"234\": \"false\",\n"
                     "\"235\": \"" + std::string(255, 'B') + "\",\n"));
    EXPECT_EQ(text(233), std::string(255, 'A'));
    EXPECT_EQ(text(234), "<none>");
    EXPECT_EQ(text(235), std::string(255, 'B'));  // exactly at the limit: not cut
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("line 1: text of key 233 cut to 255 characters"), std::string::npos);
}

TEST_F(AsciiDictTest, MissingFileKeepsTheTable)
{
    ASSERT_TRUE(load("\"233\": \"E\",\n"));
    logs.clear();
    // The failed load logs the entry count of the table it keeps, here 1.
    const std::string missing = (dir / "absent.json").string();
    EXPECT_FALSE(dict.LoadJson(missing, [this](const std::string& l) { logs.push_back(l); }));
    EXPECT_EQ(text(233), "E");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "LoadJson : Cannot open " + missing +
                           ", replacement dictionary unchanged (1 entries)");

    // A successful load replaces the whole table.
    ASSERT_TRUE(load("\"234\": \"F\",\n"));
    EXPECT_EQ(text(233), "<none>");
    EXPECT_EQ(text(234), "F");
}

// A reader thread looks up key 233 without pause while the main thread alternates 200 reloads, b
// first. Every lookup must find a complete old or new text, never a missing or mixed one.
TEST_F(AsciiDictTest, LookupsWhileReloading)
{
    const std::string a = write("a.json", "\"233\": \"EEEE\",\n\"234\": \"x\",\n");
    const std::string b = write("b.json", "\"233\": \"TTTT\",\n");
    ASSERT_TRUE(dict.LoadJson(a, {}));
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            const auto t = dict.Lookup(233);
            ASSERT_TRUE(t);
            ASSERT_TRUE(*t == "EEEE" || *t == "TTTT") << *t;
        }
    });
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(dict.LoadJson(i % 2 ? a : b, {}));
    stop = true;
    reader.join();
}
