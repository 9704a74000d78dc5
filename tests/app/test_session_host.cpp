// The doors through which worker threads reach the station: the session host
// over the main window (checked against the same contract as the fake that the
// server tests use) and the sound worker's start, queue and stop.

#include "app/StationSessionHost.h"
#include "scheduler/QueueTime.h"
#include "StationFixture.h"
#include "support/FakeSessionHost.h"
#include "support/FakeSoundWorker.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

namespace quorvel::testing {
namespace {

// How a test drives the txBusy side of a session host: the close request; a
// wait of the test's thread until `done` holds (serving the window there);
// what tells that wait that another thread changed something; and the count
// of threads that have found txBusy taken and wait for it; and the station's
// own waiting take (a file's), which the sessions do not have.
struct BusySide {
    std::function<void()> requestClose;
    std::function<void(const std::function<bool()>& done)> waitFor;
    std::function<void()> changed;
    std::function<int()> waiters;
    std::function<bool()> takeTxBusy;
    // A send is under way: txBusy or localLock.
    std::function<bool()> sendUnderWay;
};

// What every session host must do with txBusy and the ring:
// a second taker waits until the first releases; the close request ends a
// wait with false.
void checkSessionHostContract(SessionHost& host, const BusySide& side)
{
    const auto& waitFor = side.waitFor;
    const auto& waiters = side.waiters;
    // A chat session takes txBusy without waiting and sleeps until a send
    // ends, woken through the send state.
    ASSERT_TRUE(host.tryTakeTxBusy());
    EXPECT_FALSE(host.tryTakeTxBusy());
    EXPECT_TRUE(side.sendUnderWay());
    {
        std::atomic<int> wakes{0};
        auto subscription = host.subscribeSendState([&] { ++wakes; });
        host.releaseTxBusy();
        EXPECT_GE(wakes.load(), 1) << "the end of a send must wake the sessions";
    }
    EXPECT_FALSE(host.txBusy());
    EXPECT_FALSE(side.sendUnderWay());

    ASSERT_TRUE(side.takeTxBusy());
    EXPECT_TRUE(host.txBusy());

    std::atomic<int> taken{-1};
    std::thread second([&] {
        taken = side.takeTxBusy() ? 1 : 0;
        side.changed();
    });
    waitFor([&] { return waiters() == 1 || taken.load() != -1; });
    EXPECT_EQ(taken.load(), -1) << "a second session took txBusy while it was held";
    host.releaseTxBusy();
    waitFor([&] { return taken.load() != -1; });
    second.join();
    EXPECT_EQ(taken.load(), 1);
    EXPECT_EQ(waiters(), 0);
    // The second session has ended: this thread holds txBusy again.
    host.releaseTxBusy();
    ASSERT_TRUE(side.takeTxBusy());

    std::thread third([&] {
        taken = side.takeTxBusy() ? 1 : 0;
        side.changed();
    });
    waitFor([&] { return waiters() == 1; });
    side.requestClose();
    waitFor([&] { return taken.load() != 1; });
    third.join();
    EXPECT_EQ(taken.load(), 0) << "the close request must end a wait for txBusy";
    EXPECT_TRUE(host.shutdown().requested());

    std::uint8_t reader = host.echoRing().writeIndex();
    host.echoRing().write('R');
    EXPECT_EQ(host.echoRing().readFrom(reader), "R");
}

// How a test drives the mail side of a session host.
struct MailSide {
    std::function<void(const std::vector<std::string>&)> setQueue;  // file fields, head first
    std::function<std::vector<std::string>()> queue;                // file fields, head first
    std::function<void(bool)> setAutoStart;
    std::function<std::vector<std::string>()> scheduleTemp;         // names in schedule_temp.lst
    // Hands names over from a session thread.
    std::function<std::vector<MailHandOver>(const std::vector<std::string>&)> handOver;
};

// A mail goes before the head and into schedule_temp.lst; under autostart it
// goes to the end and not into schedule_temp.lst; names that would escape the
// data folder or run as a Scripted Command are refused.
void checkMailHandOverContract(SessionHost& host, const MailSide& side)
{
    using Outcomes = std::vector<MailHandOver>;
    const auto queued = MailHandOver::Queued;
    const auto refused = MailHandOver::Refused;
    side.setQueue({"news.txt", "$RELOAD"});
    EXPECT_EQ(side.handOver({"a.txt"}), Outcomes{queued});
    EXPECT_EQ(side.queue(), (std::vector<std::string>{"a.txt", "news.txt", "$RELOAD"}));
    // A group: each before the head in turn, the refused one left out.
    EXPECT_EQ(side.handOver({"c.txt", "../escape.txt", "d.txt"}), (Outcomes{queued, refused, queued}));
    EXPECT_EQ(side.queue(), (std::vector<std::string>{"d.txt", "c.txt", "a.txt", "news.txt", "$RELOAD"}));
    side.setAutoStart(true);
    EXPECT_EQ(side.handOver({"b.txt"}), Outcomes{queued});
    EXPECT_EQ(side.queue().back(), "b.txt");
    EXPECT_EQ(side.scheduleTemp(), (std::vector<std::string>{"a.txt", "c.txt", "d.txt"}));
    EXPECT_EQ(side.handOver({"$TX"}), Outcomes{refused});
    EXPECT_EQ(side.queue().size(), 6u);

    // Names are counted whole, as often as they are queued.
    side.setQueue({"news.txt", "anews.txt", "news.txt", "$RELOAD"});
    EXPECT_EQ(host.queuedFileCount("news.txt"), 2u);
    EXPECT_EQ(host.queuedFileCount("anews.txt"), 1u);
    EXPECT_EQ(host.queuedFileCount("ews.txt"), 0u);
    EXPECT_EQ(host.queuedFileCount("$RELOAD"), 1u);
}

TEST(FakeSessionHost, KeepsTheSessionHostContract)
{
    test::FakeSessionHost host;
    checkSessionHostContract(host, {[&] { host.shutdownSignal().request(); },
                                    [](const std::function<bool()>& done) {
                                        while (!done())
                                            std::this_thread::yield();
                                    },
                                    [] {}, [&] { return host.txBusyWaiters(); },
                                    [&] { return host.takeTxBusy(); }, [&] { return host.sendUnderWay(); }});
}

TEST(FakeSessionHost, QueuesMailsAsTheStationDoes)
{
    test::FakeSessionHost host;
    checkMailHandOverContract(
        host, {[&](const std::vector<std::string>& fields) { host.setQueue(fields); },
               [&] { return host.queueFileFields(); },
               [&](bool on) { host.set([&](auto& s) { s.autoStart = on; }); },
               [&] { return host.record().scheduleTemp; },
               [&](const std::vector<std::string>& names) {
                   std::vector<MailHandOver> outcomes;
                   std::thread([&] { outcomes = host.handOverMails(names); }).join();
                   return outcomes;
               }});
}

class SessionHostTest : public StationTest {
protected:
    // Hands `names` over from a session thread of its own, serving the window
    // meanwhile.
    std::vector<MailHandOver> handOverFromASession(const std::vector<std::string>& names)
    {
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
        return outcome;
    }
};

TEST_F(SessionHostTest, TheWindowsHostKeepsTheContract)
{
    dlg_->OnInitDialog();
    // No tick may start a send: the window would be one more waiter for txBusy.
    dlg_->OnTimer(TIMER_CTL_STOP_SECOND);
    StationSessionHost host(*dlg_);
    checkSessionHostContract(host, {[&] { dlg_->requestClose(); },
                                    [&](const std::function<bool()>& done) { pump_->waitUntil(done); },
                                    [&] { pump_->notify(); }, [&] { return dlg_->txBusy().waiters(); },
                                    [&] { return dlg_->txBusy().take("Session"); },
                                    [&] { return dlg_->transmitter().sendUnderWay(); }});
}

TEST_F(SessionHostTest, TheWindowsHostQueuesMailsAsTheContractSays)
{
    dlg_->OnInitDialog();
    // No tick may take the entries (autostart sends at once).
    dlg_->OnTimer(TIMER_CTL_STOP_SECOND);
    StationSessionHost host(*dlg_);
    std::string comboAfterFirst;
    checkMailHandOverContract(
        host, {[&](const std::vector<std::string>& fields) {
                   std::vector<std::string> lines;
                   for (const auto& field : fields)
                       lines.push_back("07/15/2026 13:00:00 " + field);
                   dlg_->m_queueList.assign(lines);
               },
               [&] {
                   std::vector<std::string> fields;
                   for (const std::string& line : dlg_->m_queueList.lines())
                       fields.emplace_back(SplitQueueEntry(line).fileField);
                   return fields;
               },
               [&](bool on) { dlg_->st.QELTAutoStart = on ? 1 : 0; },
               [&] {
                   std::vector<std::string> names;
                   std::istringstream in(readFile("data/schedule_temp.lst"));
                   for (std::string line; std::getline(in, line);)
                       names.push_back(line);
                   return names;
               },
               [&](const std::vector<std::string>& names) {
                   const std::vector<MailHandOver> outcome = handOverFromASession(names);
                   if (comboAfterFirst.empty())
                       comboAfterFirst = dlg_->view.getComboText();
                   return outcome;
               }});
    EXPECT_EQ(comboAfterFirst, "a.txt");
}

// schedule_temp.lst is the operator's file: a hand-over appends to it in place,
// so whoever holds it open (an editor, a reload) and the file itself see the
// new names, and nothing is rewritten.
TEST_F(SessionHostTest, AHandOverAppendsToScheduleTempInPlace)
{
    dlg_->OnInitDialog();
    dlg_->OnTimer(TIMER_CTL_STOP_SECOND);
    const std::string path = "data/schedule_temp.lst";
    std::ofstream(path, std::ios::binary) << "old.txt";  // no line end: one is added first
    const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    struct stat before{};
    ASSERT_EQ(::fstat(held, &before), 0);

    handOverFromASession({"a.txt", "b.txt"});

    const std::string expected = "old.txt\na.txt\nb.txt\n";
    char buffer[256] = {};
    EXPECT_EQ(::pread(held, buffer, sizeof buffer, 0), ssize_t(expected.size()));
    EXPECT_EQ(std::string(buffer), expected);
    ::close(held);
    struct stat after{};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_dev, before.st_dev);
    EXPECT_EQ(readFile(path), expected);
}

// A name that cannot go into schedule_temp.lst (a folder or a pipe planted at
// the file's name) goes into the station's record of late names before it is
// queued and answered; the failure logs that mail's name alone, and the names
// already waiting are counted in one line. The record's names go into the
// list, in their order and ahead of later names, at the first append that
// succeeds again: the next hand-over, or before a reload (which queues them
// from the record while the list still cannot take them). A stop while the
// list is blocked, or a crash, leaves them in the record for the next start.
TEST_F(SessionHostTest, NamesTheListCannotTakeWaitInTheRecordAndGoIntoItOnceItCan)
{
    namespace fs = std::filesystem;
    const std::string path = "data/schedule_temp.lst";
    const std::string record = "data/.schedule_temp.late";
    const std::string failed = "Unable to open schedule_temp.lst file for ";
    auto countLogged = [&](const std::string& text) {
        const auto texts = logTexts();
        return std::count(texts.begin(), texts.end(), text);
    };
    auto queuedNames = [&] {
        std::vector<std::string> names;
        for (const std::string& line : dlg_->m_queueList.lines())
            names.emplace_back(SplitQueueEntry(line).fileField);
        return names;
    };
    struct Plant {
        const char* what;
        std::function<void()> plant;
    } plants[] = {
        {"a folder", [&] { fs::create_directory(path); }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
    };
    const std::vector<MailHandOver> queued{MailHandOver::Queued};
    dlg_->OnInitDialog();
    dlg_->OnTimer(TIMER_CTL_STOP_SECOND);
    for (const auto& p : plants) {
        SCOPED_TRACE(p.what);
        p.plant();
        EXPECT_EQ(handOverFromASession({"a.txt"}), queued);
        EXPECT_EQ(logTexts().back(), failed + "a.txt");
        EXPECT_EQ(readFile(record), "a.txt\n");
        EXPECT_EQ(handOverFromASession({"b.txt"}), queued);
        EXPECT_EQ(countLogged(failed + "a.txt"), 1) << "a failure logs its own name only";
        const auto texts = logTexts();
        EXPECT_EQ(std::vector<std::string>(texts.end() - 2, texts.end()),
                  (std::vector<std::string>{failed + "b.txt", "AppendScheduleTemp : 1 earlier names still wait"}));
        fs::remove(path);
        EXPECT_EQ(handOverFromASession({"c.txt"}), queued);
        EXPECT_EQ(readFile(path), "a.txt\nb.txt\nc.txt\n");
        EXPECT_FALSE(fs::exists(record));
        EXPECT_EQ(logTexts().back(), "AppendScheduleTemp : 2 names recorded late");
        EXPECT_EQ(queuedNames(), (std::vector<std::string>{"c.txt", "b.txt", "a.txt"}));
        fs::remove(path);

        const std::function<void()> reloads[] = {
            [&] { dlg_->OnCommand(ids::ID_RELOAD); },
            [&] { dlg_->ExecuteCommand("RELOAD"); },
        };
        for (const auto& reload : reloads) {
            p.plant();
            handOverFromASession({"d.txt"});
            reload();  // the list still blocked: queued from the record
            EXPECT_EQ(queuedNames(), std::vector<std::string>{"d.txt"});
            EXPECT_EQ(readFile(record), "d.txt\n");
            fs::remove(path);
            reload();
            EXPECT_EQ(readFile(path), "d.txt\n");
            EXPECT_FALSE(fs::exists(record));
            EXPECT_EQ(queuedNames(), std::vector<std::string>{"d.txt"});
            // Recorded first, then reloaded.
            const auto all = logTexts();
            const auto late = std::find(all.rbegin(), all.rend(), "AppendScheduleTemp : 1 names recorded late");
            ASSERT_TRUE(late != all.rend() && late != all.rbegin());
            EXPECT_EQ(*std::prev(late), "OnReload : Reloading Schedule List");
            fs::remove(path);
        }

        // A stop, the list still blocked: the record keeps the name, and says so.
        p.plant();
        handOverFromASession({"e.txt"});
        makeStation();
        EXPECT_NE(readFile("log/20260715.log")
                      .find("> AppendScheduleTemp : 1 names wait in .schedule_temp.late for the next start\n"),
                  std::string::npos);
        EXPECT_EQ(readFile(record), "e.txt\n");
        fs::remove(path);
        dlg_->OnInitDialog();
        dlg_->OnTimer(TIMER_CTL_STOP_SECOND);
        EXPECT_EQ(readFile(path), "e.txt\n");
        EXPECT_EQ(queuedNames(), std::vector<std::string>{"e.txt"});
        fs::remove(path);

        // A crash (no stop at all), the list blocked: the next start lists it.
        p.plant();
        handOverFromASession({"f.txt"});
        dlg_.reset();
        makeStation();
        fs::remove(path);
        dlg_->OnInitDialog();
        dlg_->OnTimer(TIMER_CTL_STOP_SECOND);
        EXPECT_EQ(readFile(path), "f.txt\n");
        EXPECT_EQ(queuedNames(), std::vector<std::string>{"f.txt"});
        fs::remove(path);
        dlg_->OnCommand(ids::ID_FILE_CLEARQUEUE);
    }

    // Neither the list nor the record can take a name: it is not queued.
    fs::create_directory(path);
    fs::create_directory(record);
    EXPECT_EQ(handOverFromASession({"g.txt", "h.txt"}),
              (std::vector<MailHandOver>{MailHandOver::NotRecorded, MailHandOver::NotRecorded}));
    EXPECT_TRUE(queuedNames().empty());
}

TEST_F(SessionHostTest, TheSoundWorkerStartsWithTheToneSetupOfTransmitterOn)
{
    auto worker = std::make_unique<test::FakeSoundWorker>();
    test::FakeSoundWorker& fake = *worker;
    dlg_->carriers().tone.setWorker(std::move(worker));
    dlg_->OnInitDialog();
    dlg_->OnSoundCard(ids::ID_SOUNDCARD_CARD1 + 1);

    dlg_->CmTX();
    dlg_->SendChar(31);
    dlg_->CmRX();
    dlg_->OnModeAscii();
    dlg_->st.markTone = 1275.0;
    dlg_->st.spaceTone = 1445.0;
    dlg_->CmTX();

    const auto record = fake.record();
    ASSERT_EQ(record.starts.size(), 2u);
    const ToneSetup& first = record.starts[0];
    EXPECT_EQ(first.sampleRate, 8000);
    EXPECT_EQ(first.toneCenterHz, 2210u);
    EXPECT_DOUBLE_EQ(first.halfShiftHz, 85.0);
    EXPECT_EQ(first.dataBits, 5);
    EXPECT_FLOAT_EQ(first.baud, 45.45f);
    EXPECT_EQ(first.soundCardID, 1);
    EXPECT_EQ(record.starts[1].dataBits, 8);
    EXPECT_EQ(record.starts[1].toneCenterHz, 1360u);
    EXPECT_EQ(record.codes, std::vector<int>{31});
    EXPECT_EQ(record.stops, 1);
    EXPECT_GE(record.drops, 1);
}

}  // namespace
}  // namespace quorvel::testing
