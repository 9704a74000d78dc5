/*
 * Tests the station's transmit queue by calling the dialog's handlers and reading the queue list
 * back as text lines. The handlers under test add a file from the combo box, reorder, remove,
 * clear and reload entries, open an entry's file, and queue submissions from other threads. They
 * also fill the file list and copy chosen files into the data folder. A timed entry reads
 * "MM/DD/YYYY HH:MM:SS name", and the expected strings imply a fixture clock showing 07/15/2026
 * 12:00:00. The last test replays random operations and checks the list's per-name count against a
 * recount of its lines after each step.
 */
#include "StationFixture.h"

#include "resources/ResourceIds.h"
#include "scheduler/QueueTime.h"

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <functional>
#include <random>
#include <thread>

using namespace quorvel;
using quorvel::testing::StationTest;

// Each test runs in fresh "log" and "data" folders, and the data path keeps its trailing slash so
// that file names are appended directly, as in "data/news.txt".
class Queue : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        std::filesystem::create_directories("log");
        std::filesystem::create_directories("data");
        dlg_->QELTDataPath.set("data/");
    }
    std::vector<std::string> queue() { return dlg_->m_queueList.lines(); }
};

// The cases below trace how a new entry is timed. A timed current line gives ten seconds before it
// (14:05:00 becomes 14:04:50) and the entry goes before that line. An empty queue or a bare name
// gives now. An unreadable time gives now plus ten (12:00:10). Under autostart the entry is
// appended at the end but still timed from the current line.
TEST_F(Queue, AddFileTimesTheEntryFromTheCurrentLine)
{
    struct Case {
        const char* name;
        std::vector<std::string> before;
        int current;
        bool autostart;
        std::vector<std::string> after;
    } cases[] = {
        {"empty queue: now, line 0", {}, -1, false, {"07/15/2026 12:00:00 b.txt"}},
        {"ten seconds before the current line",
         {"07/15/2026 14:05:00 a.txt"}, 0, false,
         {"07/15/2026 14:04:50 b.txt", "07/15/2026 14:05:00 a.txt"}},
        {"before the current line, not the head",
         {"07/15/2026 14:00:00 x.txt", "07/15/2026 15:00:00 y.txt"}, 1, false,
         {"07/15/2026 14:00:00 x.txt", "07/15/2026 14:59:50 b.txt", "07/15/2026 15:00:00 y.txt"}},
        {"a bare name as current line: now", {"a.txt"}, 0, false,
         {"07/15/2026 12:00:00 b.txt", "a.txt"}},
        {"an unreadable time: now plus ten", {"xx/yy/zzzz 1:2:3 a.txt"}, 0, false,
         {"07/15/2026 12:00:10 b.txt", "xx/yy/zzzz 1:2:3 a.txt"}},
        {"autostart appends, still timed from the current line",
         {"07/15/2026 14:05:00 a.txt", "07/15/2026 16:00:00 c.txt"}, 0, true,
         {"07/15/2026 14:05:00 a.txt", "07/15/2026 16:00:00 c.txt", "07/15/2026 14:04:50 b.txt"}},
    };
    // The cases share one dialog, so each case resets the list, the current line, autostart and
    // the combo text before calling the handler.
    for (const auto& c : cases) {
        dlg_->m_queueList.assign(c.before);
        dlg_->m_queueList.setCurrent(c.current);
        dlg_->st.QELTAutoStart = c.autostart ? 1 : 0;
        dlg_->view.setComboText("b.txt");
        dlg_->OnAddFile();
        EXPECT_EQ(queue(), c.after) << c.name;
        // After a file is queued, the combo text is emptied.
        EXPECT_EQ(dlg_->view.getComboText(), "") << c.name;
    }
}

TEST_F(Queue, AddFileWithAnEmptyComboRefillsTheListAndQueuesNothing)
{
    // With nothing typed, OnAddFile queues nothing and instead refills the file combo from the
    // data folder.
    writeFile("data/news.txt", "x");
    dlg_->OnAddFile();
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(dlg_->m_fileCombo.line(0), "news.txt");
}

TEST_F(Queue, AnOverlongNameIsRefusedNotCut)
{
    // A name of 236 characters is refused whole, and the log says it is too long.
    dlg_->view.setComboText(std::string(236, 'n'));
    dlg_->OnAddFile();
    EXPECT_TRUE(queue().empty());
    EXPECT_NE(logTexts().back().find("too long"), std::string::npos);
}

TEST_F(Queue, MoveToTopKeepsTheOrderOfTheSelectedAndTheRest)
{
    dlg_->m_queueList.assign({"A", "B", "C", "D"});
    dlg_->m_queueList.setSelected({1, 3});
    // Selected lines keep their relative order at the top (B before D), the rest keep theirs
    // below, and the selection is cleared.
    dlg_->OnMoveToTop();
    EXPECT_EQ(queue(), (std::vector<std::string>{"B", "D", "A", "C"}));
    EXPECT_TRUE(dlg_->m_queueList.selected().empty());
}

TEST_F(Queue, RemoveSelectedAndClear)
{
    dlg_->m_queueList.assign({"A", "B", "C", "D"});
    // With no selection, removing deletes nothing.
    dlg_->OnRemoveSelected();
    EXPECT_EQ(queue().size(), 4u);
    dlg_->m_queueList.setSelected({0, 2});
    dlg_->OnRemoveSelected();
    EXPECT_EQ(queue(), (std::vector<std::string>{"B", "D"}));
    dlg_->OnClearQueue();
    EXPECT_TRUE(queue().empty());
}

TEST_F(Queue, ReloadUnderAutostartReadsNoScriptButClearsTheFlow)
{
    dlg_->m_queueList.assign({"A"});
    dlg_->st.QELTAutoStart = 1;
    dlg_->st.transferCancel = 1;
    dlg_->view.fields.set(ids::IDC_FLOW_STATUS, "CANCEL");
    // Under autostart, reloading empties the queue, resets the cancel flag and blanks the flow
    // status field.
    dlg_->OnReload();
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(dlg_->st.transferCancel.load(), 0);
    EXPECT_EQ(dlg_->view.fields.get(ids::IDC_FLOW_STATUS), "");
    EXPECT_EQ(logTexts().back(), "OnReload : Reloading Schedule List");
}

// Only a timed entry naming a plain file opens data/<name>. A "$" command, a name with "..", and a
// line without a time open nothing.
TEST_F(Queue, DoubleClickOpensTheEntrysFileButNeverACommandOrAPathOutside)
{
    struct Case {
        std::string line;
        std::vector<std::string> opened;
    } cases[] = {
        {"07/15/2026 14:05:00 news.txt", {"data/news.txt"}},
        {"07/15/2026 14:05:00 $RX", {}},
        {"07/15/2026 14:05:00 ../secret", {}},
        {"news.txt", {}},
    };
    for (const auto& c : cases) {
        stationWindow_.opened.clear();
        dlg_->m_queueList.assign({c.line});
        dlg_->OnDblclkQueue();
        EXPECT_EQ(stationWindow_.opened, c.opened) << c.line;
    }
}

TEST_F(Queue, SubmitToQueueRefusesNamesThatCouldEscapeOrRunCommands)
{
    // Refused names cover a leading "$", slashes of either kind, "." and "..", spaces and a
    // control character. Dots inside a name, as in "news..txt", are accepted.
    for (const char* name : {"$RX", "../etc/passwd", "a/b.txt", "a\\b", ".", "..", "two words", "bell\a"}) {
        EXPECT_FALSE(dlg_->SubmitToQueue(name)) << name;
    }
    EXPECT_TRUE(queue().empty());
    EXPECT_TRUE(dlg_->SubmitToQueue("news..txt"));
    EXPECT_EQ(queue(), (std::vector<std::string>{"07/15/2026 12:00:00 news..txt"}));
}

TEST_F(Queue, SubmitToQueueFromManyThreadsQueuesEveryMailOnceBeforeTheHead)
{
    dlg_->m_queueList.assign({"07/15/2026 14:05:00 head.txt"});
    dlg_->m_queueList.setCurrent(0);
    dlg_->view.setComboText("typing");
    constexpr int kMails = 20;
    std::atomic<int> accepted{0};
    std::vector<std::thread> sessions;
    for (int i = 0; i < kMails; ++i)
        sessions.emplace_back([&, i] {
            if (dlg_->SubmitToQueue("mail" + std::to_string(i) + ".txt"))
                ++accepted;
        });
    // The pump runs until all 21 lines are there, and only after that are the threads joined.
    pump_->waitUntil([&] { return int(dlg_->m_queueList.size()) == kMails + 1; });
    for (auto& t : sessions)
        t.join();
    EXPECT_EQ(accepted.load(), kMails);
    const auto lines = queue();
    // The head stays last, so every mail went in before it. The set of 21 distinct lines shows
    // that no mail was lost or doubled, and the untouched "typing" shows that submitting never
    // uses the combo.
    EXPECT_EQ(lines.back(), "07/15/2026 14:05:00 head.txt");
    std::set<std::string> names(lines.begin(), lines.end());
    EXPECT_EQ(names.size(), std::size_t(kMails + 1));
    EXPECT_EQ(dlg_->view.getComboText(), "typing");
}

TEST_F(Queue, SubmitToQueueEnablesTheSchedulerOnlyWhenTheSettingsAskForIt)
{
    // Both scheduler settings are on. Across the two calls, only autostart changes whether a
    // submit enables the scheduler.
    dlg_->st.schedulerEnableIni = 1;
    dlg_->st.QELTSchedulerStartEnabled = 1;
    dlg_->st.QELTAutoStart = 1;
    dlg_->SubmitToQueue("a.txt");
    EXPECT_EQ(dlg_->st.scheduleEnable.load(), 0);
    dlg_->st.QELTAutoStart = 0;
    dlg_->SubmitToQueue("b.txt");
    EXPECT_EQ(dlg_->st.scheduleEnable.load(), 1);
}

TEST_F(Queue, FileListShowsNewestFirstThenTheHelpRows)
{
    const std::time_t now = std::time(nullptr);
    auto touch = [](const char* path, std::time_t when) {
        struct utimbuf times{when, when};
        utime(path, &times);
    };
    writeFile("data/old.txt", "o");
    writeFile("data/new.txt", "n");
    writeFile("data/B.txt", "b");
    writeFile("data/a.txt", "a");
    writeFile("data/my file.txt", "m");
    writeFile("data/.hidden", "h");
    std::filesystem::create_directories("data/badwords");
    // Modification times are set to one day, one minute and one hour ago, so the newest-first
    // order can be checked.
    touch("data/old.txt", now - 86400);
    touch("data/new.txt", now - 60);
    // a.txt and B.txt share one ordering step, 429.5 s long.
    const std::time_t step = std::time_t(((now + 11644473600LL) * 10000000LL >> 32) << 32) / 10000000LL -
                             11644473600LL;
    // Both files fall in the same step as now, so time does not order them; the test expects a.txt
    // first.
    touch("data/a.txt", step + 1);
    touch("data/B.txt", step + 2);
    touch("data/my file.txt", now - 3600);
    dlg_->FillFileList();
    auto rows = dlg_->m_fileCombo.lines();
    auto pos = [&](const std::string& name) {
        return std::find(rows.begin(), rows.end(), name) - rows.begin();
    };
    EXPECT_LT(pos("new.txt"), pos("old.txt"));
    EXPECT_LT(pos("a.txt"), pos("B.txt"));
    // The row for "my file.txt" is just "my", and a hidden file gets no row while the folder
    // "badwords" does.
    EXPECT_LT(pos("my"), pos("old.txt"));
    EXPECT_EQ(pos(".hidden"), std::ptrdiff_t(rows.size()));
    EXPECT_LT(pos("badwords"), std::ptrdiff_t(rows.size()));
    // The six rows are new, old, B, a, my and badwords, followed by 34 help rows that begin with a
    // "$--" separator.
    ASSERT_EQ(rows.size(), 6u + 34u);
    EXPECT_EQ(rows[rows.size() - 34], "$-- --------------------------------------");
}

TEST_F(Queue, AddMultipleFilesCopiesUnderANewNameButNeverOverAnExistingFile)
{
    std::filesystem::create_directories("elsewhere");
    // A 1025-byte body must arrive whole, and the space in the name becomes an underscore in the
    // copy.
    writeFile("elsewhere/My Report.txt", std::string(1025, 'r'));
    writeFile("elsewhere/taken.txt", "new text");
    writeFile("data/taken.txt", "old text");
    stationWindow_.filesToChoose = [](const std::string& title, const std::string& folder) {
        EXPECT_EQ(title, "Open - Qorvel Controller Files to Load");
        EXPECT_EQ(folder, "data/");
        return std::vector<std::string>{"elsewhere/My Report.txt", "elsewhere/taken.txt",
                                        "elsewhere/missing.txt"};
    };
    dlg_->OnAddMultipleFiles();
    EXPECT_EQ(readFile("data/My_Report.txt"), std::string(1025, 'r'));
    // The existing data/taken.txt keeps its old text, and the missing file is only logged. Only
    // the copied file is queued, and the combo is left holding the last chosen name.
    EXPECT_EQ(readFile("data/taken.txt"), "old text");
    EXPECT_EQ(queue(), (std::vector<std::string>{"07/15/2026 12:00:00 My_Report.txt"}));
    const auto log = logTexts();
    EXPECT_NE(std::find(log.begin(), log.end(), "Filename data/taken.txt already exists, won't copy"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Filename elsewhere/missing.txt can't open read"), log.end());
    EXPECT_EQ(dlg_->view.getComboText(), "missing.txt");
}

// The count of queued file fields that the mail store asks stays equal to the
// lines themselves through every change the station makes to the queue.
TEST_F(Queue, TheCountOfQueuedFileFieldsFollowsEveryChange)
{
    dlg_->OnInitDialog();
    // Stopping the second timer keeps the queue service from taking entries, so only the "take the
    // head" operation removes one.
    dlg_->OnTimer(TIMER_CTL_STOP_SECOND);  // the test takes the head itself
    // Names that share their ends, and none stands in the data folder: the
    // queue service takes such an entry at once.
    const std::vector<std::string> names = {"news.txt", "anews.txt", "a.txt", "$ZZ", "b.txt", "ews.txt"};
    // This list in the data folder, with news.txt twice, gives the reload operation something to
    // read.
    writeFile("data/schedule_temp.lst", "news.txt\nanews.txt\nnews.txt\n");
    // A fixed seed makes a failing step reproducible; its number is in the assertion message.
    std::mt19937 random(20260715);
    auto pick = [&](std::size_t n) { return std::size_t(random() % n); };
    auto selectSome = [&] {
        std::vector<std::size_t> chosen;
        for (std::size_t i = 0; i < dlg_->m_queueList.size(); ++i)
            if (pick(3) == 0)
                chosen.push_back(i);
        dlg_->m_queueList.setSelected(chosen);
    };
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"mail", [&] { dlg_->SubmitToQueue(names[pick(names.size())]); }},
        {"add file", [&] {
             // The current line ranges from -1, meaning none, to the last line.
             dlg_->m_queueList.setCurrent(int(pick(dlg_->m_queueList.size() + 1)) - 1);
             dlg_->view.setComboText(names[pick(names.size())]);
             dlg_->OnAddFile();
         }},
        {"move to top", [&] { selectSome(); dlg_->OnMoveToTop(); }},
        {"remove selected", [&] { selectSome(); dlg_->OnRemoveSelected(); }},
        {"take the head", [&] {
             // Setting scheduleEnable and sendNow before SendAbort makes it take the head entry
             // now instead of waiting for its time.
             dlg_->st.scheduleEnable = 1;
             dlg_->st.sendNow = 1;
             dlg_->SendAbort(clock_->wallSeconds());
         }},
        {"reload", [&] { dlg_->OnReload(); }},
        {"clear", [&] { dlg_->OnClearQueue(); }},
    };
    for (int step = 0; step < 1500; ++step) {
        // Reloading and clearing seldom, so that the queue grows long.
        std::size_t which = pick(operations.size());
        // "which" is 5 or 6 for reload or clear among the seven operations, and 9 times in 10 it
        // becomes a mail instead, so the queue grows long.
        if (which + 2 >= operations.size() && pick(10) != 0)
            which = 0;
        operations[which].second();
        const auto lines = queue();
        for (const std::string& name : names) {
            const auto expected = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                // The expected count is the number of lines whose file field equals the name, and
                // it must match the list's own countOf after every operation.
                return SplitQueueEntry(line).fileField == name;
            });
            ASSERT_EQ(dlg_->m_queueList.countOf(name), std::size_t(expected))
                << "after " << operations[which].first << " at step " << step << ", name " << name;
        }
    }
}
