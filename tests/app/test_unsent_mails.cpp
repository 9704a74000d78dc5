// Mails answered 250 under Autostart and not yet sent, on the virtual clock:
// their names are kept in the station's record until their sends have ended
// on the air, and a new start queues them again (or, without Autostart,
// lists them in schedule_temp.lst); the operator's cancel, removal and clear
// take them out, a stop or a failed carrier does not.
#include "StationFixture.h"

#include "app/StationSessionHost.h"
#include "resources/ResourceIds.h"
#include "scheduler/QueueTime.h"
#include "scheduler/UnsentMails.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace quorvel;
using namespace quorvel::ids;
using quorvel::testing::StationTest;

namespace {

namespace fs = std::filesystem;

class UnsentUnderAutostart : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        writeFile("Quorvel.ini", "QELTAUTOSTART=1\n");
        startStation();
    }

    // A new run's start, with the names of a.txt, b.txt and c.txt in the data
    // folder and a programme in schedule.lst that Autostart leaves unread.
    void startStation()
    {
        writeFile("data/a.txt", "AB");
        writeFile("data/b.txt", "CD");
        writeFile("data/c.txt", "EF");
        writeFile("data/programme.txt", "GH");
        writeFile("data/schedule.lst", "programme.txt\n");
        dlg_->OnInitDialog();
    }

    // Hands mails over from a session thread, with no tick meanwhile.
    std::vector<MailHandOver> handOver(const std::vector<std::string>& names)
    {
        dlg_->OnTimer(TIMER_CTL_STOP_SECOND);
        StationSessionHost host(*dlg_);
        std::atomic<bool> done{false};
        std::vector<MailHandOver> outcome;
        std::thread session([&] {
            outcome = host.handOverMails(names);
            done = true;
            pump_->notify();
        });
        pump_->waitUntil([&] { return done.load(); });
        session.join();
        dlg_->OnTimer(TIMER_CTL_START_SECOND);
        return outcome;
    }

    std::vector<std::string> kept() { return lines(readFile("data/" + std::string(kUnsentMailsName))); }
    std::vector<std::string> listed() { return lines(readFile("data/schedule_temp.lst")); }
    std::vector<std::string> queued()
    {
        std::vector<std::string> names;
        for (const std::string& line : dlg_->m_queueList.lines())
            names.emplace_back(SplitQueueEntry(line).fileField);
        return names;
    }
    static std::vector<std::string> lines(const std::string& text)
    {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    int count(const std::string& text)
    {
        const auto log = logTexts();
        return int(std::count(log.begin(), log.end(), text));
    }
    // Runs the clock until `text` is logged (at most `seconds`).
    bool runUntilLogged(const std::string& text, double seconds = 60)
    {
        const platform::Nanos end = clock_->monotonicNs() + platform::Nanos(seconds * 1e9);
        return pump_->waitUntil([&] { return count(text) > 0; }, end);
    }

    const std::vector<MailHandOver> queuedThree{3, MailHandOver::Queued};
};

}  // namespace

// Three mails answered under Autostart, the station stopped while the first
// is on the air: the next start queues all three again, in their order (the
// cut one goes again whole), and sends them; schedule.lst stays unread. Each
// name leaves the record once its send has ended, and the record goes.
TEST_F(UnsentUnderAutostart, AMailAnsweredUnderAutostartIsSentAfterAStopInItsSend)
{
    ASSERT_EQ(handOver({"a.txt", "b.txt", "c.txt"}), queuedThree);
    EXPECT_EQ(kept(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    struct stat info{};
    ASSERT_EQ(::stat(("data/" + std::string(kUnsentMailsName)).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(listed().empty());

    after(12, [&] { dlg_->requestClose(); });  // in a.txt's lead-in
    runSeconds(20);
    EXPECT_EQ(count("File <a.txt> in TRANSMIT Queue."), 1);
    EXPECT_EQ(count("Completed sending <a.txt>."), 0);
    EXPECT_EQ(kept(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));

    makeStation();
    startStation();
    EXPECT_EQ(queued(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    ASSERT_TRUE(runUntilLogged("Completed sending <a.txt>."));
    EXPECT_EQ(kept(), (std::vector<std::string>{"b.txt", "c.txt"}));
    ASSERT_TRUE(runUntilLogged("Completed sending <c.txt>."));
    EXPECT_EQ(count("Completed sending <b.txt>."), 1);
    EXPECT_EQ(count("File <programme.txt> in TRANSMIT Queue."), 0);
    EXPECT_FALSE(fs::exists("data/" + std::string(kUnsentMailsName)));
    EXPECT_TRUE(listed().empty());
}

// The operator's cancel, Remove Selected Items and Clear Entire Queue take
// names out; a send that its carrier cut (a port that went missing) keeps
// its name, and a copy sent by Send Selected File takes none out while the
// line itself is queued. Reload Queue and $RELOAD queue the kept names again.
TEST_F(UnsentUnderAutostart, OnlyTheOperatorsWordOrAWholeSendTakesANameOut)
{
    ASSERT_EQ(handOver({"a.txt", "b.txt", "c.txt"}), queuedThree);
    // CANCEL in a.txt's text.
    after(11, [&] { dlg_->CmCancel(); });
    ASSERT_TRUE(runUntilLogged("ABORTED sending <a.txt>."));
    EXPECT_EQ(kept(), (std::vector<std::string>{"b.txt", "c.txt"}));

    // Removed and cleared.
    dlg_->st.QELTAutoStart = 0;  // nothing sent meanwhile
    dlg_->CmDisable();
    dlg_->m_queueList.setSelected({0});
    dlg_->OnRemoveSelected();
    EXPECT_EQ(queued(), std::vector<std::string>{"c.txt"});
    EXPECT_EQ(kept(), std::vector<std::string>{"c.txt"});
    dlg_->OnClearQueue();
    EXPECT_TRUE(kept().empty());
    EXPECT_FALSE(fs::exists("data/" + std::string(kUnsentMailsName)));

    // Reload Queue and $RELOAD queue what is kept, and nothing else.
    dlg_->st.QELTAutoStart = 1;
    ASSERT_EQ(handOver({"a.txt", "b.txt"}), std::vector<MailHandOver>(2, MailHandOver::Queued));
    dlg_->OnTimer(TIMER_CTL_STOP_SECOND);
    dlg_->OnClearQueue();
    ASSERT_EQ(handOver({"a.txt", "b.txt"}), std::vector<MailHandOver>(2, MailHandOver::Queued));
    dlg_->OnTimer(TIMER_CTL_STOP_SECOND);
    dlg_->m_queueList.clear();
    dlg_->OnCommand(ID_RELOAD);
    EXPECT_EQ(queued(), (std::vector<std::string>{"a.txt", "b.txt"}));
    dlg_->m_queueList.clear();
    dlg_->ExecuteCommand("RELOAD");
    EXPECT_EQ(queued(), (std::vector<std::string>{"a.txt", "b.txt"}));

    // Send Selected File sends a copy of b.txt's line while the line stays.
    dlg_->m_queueList.setCurrent(1);
    dlg_->CmEnable();
    dlg_->OnCommand(ID_MANAGEQUEUE_SENDNEXTFILE);
    dlg_->OnTimer(TIMER_CTL_START_SECOND);
    ASSERT_TRUE(runUntilLogged("Completed sending <b.txt>."));
    EXPECT_EQ(kept(), (std::vector<std::string>{"a.txt", "b.txt"}));
    ASSERT_TRUE(runUntilLogged("Completed sending <a.txt>."));
    pump_->waitUntil([&] { return count("Completed sending <b.txt>.") == 2; },
                     clock_->monotonicNs() + 60 * platform::kNanosPerSecond);
    EXPECT_EQ(count("Completed sending <b.txt>."), 2);
    EXPECT_TRUE(kept().empty());
}

TEST_F(UnsentUnderAutostart, ASendThatItsCarrierCutKeepsItsName)
{
    makeStation();
    recorder_->setPortAvailable(1, false);
    writeFile("Quorvel.ini", "QELTAUTOSTART=1\nQELTCOMMPORT=\"COM1\"\n");
    startStation();
    ASSERT_EQ(handOver({"a.txt"}), std::vector<MailHandOver>{MailHandOver::Queued});
    ASSERT_TRUE(runUntilLogged("TXFile : Nothing carried the text (port \"COM1\" is missing); 0 of 2 characters sent"));
    pump_->waitUntil([&] { return dlg_->st.localLock == 0; });
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(kept(), std::vector<std::string>{"a.txt"});
}

// Without Autostart a new start lists the kept names in schedule_temp.lst
// (after the names that waited there) and empties the record; the reload
// queues them from the list.
TEST_F(UnsentUnderAutostart, WithoutAutostartANewStartListsTheKeptNames)
{
    ASSERT_EQ(handOver({"a.txt", "b.txt"}), std::vector<MailHandOver>(2, MailHandOver::Queued));
    writeFile("data/schedule_temp.lst", "c.txt\n");
    writeFile("Quorvel.ini", "QELTAUTOSTART=0\n");
    makeStation();
    startStation();
    EXPECT_EQ(listed(), (std::vector<std::string>{"c.txt", "a.txt", "b.txt"}));
    EXPECT_FALSE(fs::exists("data/" + std::string(kUnsentMailsName)));
    EXPECT_EQ(queued(), (std::vector<std::string>{"c.txt", "a.txt", "b.txt", "programme.txt"}));
}

// A record that cannot take the name (a folder at its name): the mail is not
// queued, and the session answers 452.
TEST_F(UnsentUnderAutostart, ANameTheRecordCannotTakeIsNotQueued)
{
    fs::create_directory("data/" + std::string(kUnsentMailsName));
    EXPECT_EQ(handOver({"a.txt"}), std::vector<MailHandOver>{MailHandOver::NotRecordedUnsent});
    EXPECT_TRUE(queued().empty());
}
