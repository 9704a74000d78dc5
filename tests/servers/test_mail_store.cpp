// Mail storage through the SMTP dialogue: names from the subject that are safe
// to store and send, what replaces an older file and what never does, refused
// mails in badwords/ with their report, the hand-over to the queue, and a data
// folder that never shows half a mail.

#include "ServerFixture.h"
#include "support/Eventually.h"

#include <thread>

namespace quorvel::testing {
namespace {

// Runs whole SMTP sessions against a started server set and checks three things together: the
// exact reply line, the files in the data folder and its badwords folder, and what the host
// recorded as handed over, scheduled or logged. Most tests call start(), adjust the host's
// settings with host_.set, then send with mailAlone or with greeted and sendMail. A stored mail's
// name comes from its subject, unless subject names are turned off or the name cannot be kept;
// then a date name beginning E_ is used. PlantedLinks adds a folder beside the data folder whose
// contents must come through each test unchanged.
class MailStore : public ServerTest {};

// The exact 250 line, quotes and CR LF included, that the server answers for a mail stored under
// name; tests compare it byte for byte.
std::string stored(const std::string& name)
{
    return "250 message succesfully stored as \"" + name + "\"\r\n";
}

TEST_F(MailStore, SubjectsBecomePlainFileNamesThatAreQueuedNeverRun)
{
    start();
    // An existing cwid.txt is not replaced: the mail with subject cwid gets cwid_2.txt, and the
    // check after the loop shows the old text is still there.
    writeData("cwid.txt", "DE STATION");
    // Traced: a leading (, $ or . comes out as _, the closing parenthesis of (REL) and the slash
    // of ../x become $, the second dot of ../x stays, and an empty subject still gives _.txt.
    const std::pair<std::string, std::string> cases[] = {
        {"(REL)", "_REL$.txt"}, {"$TX", "_TX.txt"}, {"cwid", "cwid_2.txt"}, {"../x", "_.$x.txt"}, {"", "_.txt"},
    };
    for (const auto& [subject, name] : cases) {
        SCOPED_TRACE(subject);
        EXPECT_EQ(mailAlone("Subject: " + subject + "\r\n\r\nQST"), stored(name));
        EXPECT_NE(readData(name).find("QST"), std::string::npos);
    }
    EXPECT_EQ(readData("cwid.txt"), "DE STATION");
    // Names are handed over in the order the mails were sent, and the next check shows the same
    // list was put on scheduleTemp.
    EXPECT_EQ(host_.record().handedOver,
              (std::vector<std::string>{"_REL$.txt", "_TX.txt", "cwid_2.txt", "_.$x.txt", "_.txt"}));
    EXPECT_EQ(host_.record().scheduleTemp, host_.record().handedOver);
    // listing() gives names in byte order, so the _ names come before badwords, which is present
    // although no mail here was refused.
    EXPECT_EQ(listing(), (std::vector<std::string>{"_.$x.txt", "_.txt", "_REL$.txt", "_TX.txt", "badwords",
                                                   "cwid.txt", "cwid_2.txt"}));
}

TEST_F(MailStore, TheStationsOwnFilesAreNeverReplaced)
{
    start();
    // header.txt and footer.txt keep their text, although a newer mail replaces news.txt in the
    // next test; the mail takes the _2 name instead.
    for (const char* own : {"header", "footer"}) {
        writeData(std::string(own) + ".txt", "OWN");
        EXPECT_EQ(mailAlone(std::string("Subject: ") + own + "\r\n\r\nSTRANGER"), stored(std::string(own) + "_2.txt"));
        EXPECT_EQ(readData(std::string(own) + ".txt"), "OWN");
    }
}

TEST_F(MailStore, ANewerMailReplacesAnOlderFileOfItsName)
{
    start();
    writeData("news.txt", "OLD NEWS");
    EXPECT_EQ(mailAlone("Subject: news\r\n\r\nFRESH NEWS"), stored("news.txt"));
    // The header line ends CR LF, the blank line between header and body becomes CR CR LF, and
    // NNNN closes the file, the form RewriteMail's text takes through textModeWrite in
    // test_mail_text.
    EXPECT_EQ(readData("news.txt"), "Subject: news\r\n\r\r\nFRESH NEWS\r\r\nNNNN\r\r\n");
}

TEST_F(MailStore, ANameTheQueueHoldsIsRefusedAsADuplicateAndTheQueuedFileStays)
{
    start();
    writeData("news.txt", "QUEUED NEWS");
    // The queue holds news.txt, and with autoStart not set here the second mail of that name is
    // refused instead of replacing the queued file.
    host_.setQueue({"anews.txt", "news.txt"});
    EXPECT_EQ(mailAlone("Subject: news\r\n\r\nsecond news"),
              "250 message \"news.txt\" not sent because of bad word violation\r\n");
    EXPECT_EQ(readData("news.txt"), "QUEUED NEWS");
    // A refused mail goes to badwords under its own name: its stored text, two CR LF, then the
    // report between lines of = signs.
    EXPECT_EQ(readFile(dataFolder_ + "badwords/news.txt"),
              "Subject: news\r\n\r\r\nsecond news\r\r\nNNNN\r\r\n"
              "\r\n\r\n=======================\r\n"
              "ERROR - Duplicate Message \"news.txt\" already in queue\r\n"
              "=======================\r\n");
    EXPECT_TRUE(logged("ERROR - Duplicate Message \"news.txt\" already in queue"));
    EXPECT_TRUE(logged("Warning: File \"news.txt\" moved to badwords directory"));
    EXPECT_TRUE(host_.record().handedOver.empty());
}

TEST_F(MailStore, UnderAutostartANameTheQueueHoldsGetsASuffix)
{
    start();
    // With autoStart set, the queued news.txt is neither refused nor replaced: the mail takes
    // news_2.txt, goes into the queue file beside it, and nothing is put on scheduleTemp.
    host_.set([](auto& s) { s.autoStart = true; });
    writeData("news.txt", "QUEUED NEWS");
    host_.setQueue({"news.txt"});
    EXPECT_EQ(mailAlone("Subject: news\r\n\r\nsecond news"), stored("news_2.txt"));
    EXPECT_EQ(readData("news.txt"), "QUEUED NEWS");
    EXPECT_EQ(host_.queueFileFields(), (std::vector<std::string>{"news.txt", "news_2.txt"}));
    EXPECT_TRUE(host_.record().scheduleTemp.empty());
}

TEST_F(MailStore, ABannedWordSendsTheMailToBadwordsWithItsReport)
{
    start();
    // The match ignores case and finds a word inside a longer one: badges in the body is caught by
    // BADGE, and the report uses the list's spelling.
    host_.set([](auto& s) { s.bannedWords = {"QRM", "BADGE"}; });
    EXPECT_EQ(mailAlone("Subject: club\r\n\r\nline one\r\nwear your badges"),
              "250 message \"club.txt\" not sent because of bad word violation\r\n");
    EXPECT_EQ(readFile(dataFolder_ + "badwords/club.txt"),
              "Subject: club\r\n\r\r\nline one\r\nwear your badges\r\r\nNNNN\r\r\n"
              "\r\n\r\n=======================\r\n"
              "ERROR - Message Contained bad word \"BADGE\" in text\r\n"
              "=======================\r\n");
    // Nothing is left in the data folder itself and nothing is handed over.
    EXPECT_EQ(listing(), std::vector<std::string>{"badwords"});
    EXPECT_TRUE(host_.record().handedOver.empty());
}

TEST_F(MailStore, ALongHeaderLineIsRefusedWithTheLimitInTheReply)
{
    start();
    // The From line is 6 + 70 = 76 characters, over the limit of 68, so the mail is not sent;
    // header lines are counted here although only body lines are wrapped.
    host_.set([](auto& s) { s.autoLine72 = 68; });
    EXPECT_EQ(mailAlone("From: " + std::string(70, 'f') + "\r\nSubject: long\r\n\r\nshort"),
              "250 message \"long.txt\" not sent because of line length greater than 68\r\n");
    EXPECT_TRUE(logged("ERROR - Line 1 has 76 characters, only 68 max are allowed"));
}

TEST_F(MailStore, ALineLimitOutOfRangeIsTakenAs68)
{
    start();
    // 30 lies outside 46 to 80, so 68 is used and logged; the 100-character body line has no blank
    // and is cut after 45 characters, leaving 55.
    host_.set([](auto& s) { s.autoLine72 = 30; });
    EXPECT_EQ(mailAlone("Subject: wrap\r\n\r\n" + std::string(100, 'w')), stored("wrap.txt"));
    EXPECT_EQ(readData("wrap.txt"),
              "Subject: wrap\r\n\r\r\n" + std::string(45, 'w') + "\r\n" + std::string(55, 'w') + "\r\r\nNNNN\r\r\n");
    EXPECT_TRUE(logged("StoreDataMessage : Max num of char per line 30 out of range 46 to 80, using 68"));
}

TEST_F(MailStore, AMailTheQueueRefusesIsAnswered452)
{
    start();
    // With refuseMail set the mail is answered 452 and the server then closes the connection.
    host_.set([](auto& s) { s.refuseMail = true; });
    auto client = greeted();
    EXPECT_EQ(sendMail(*client, "Subject: refused\r\n\r\nx"),
              "452  Requested action not taken: insufficient system storage\r\n");
    EXPECT_TRUE(client->closedByServer());
}

// A mail whose name the station cannot put on the disk (neither
// schedule_temp.lst nor its record of late names takes it; under autostart,
// its record of unsent mails) is not queued and answered 452, and leaves the
// data folder as it was: its new file goes, and an older file of its name,
// which a listed name may still send, keeps its text.
TEST_F(MailStore, AMailWhoseNameCannotBeRecordedIsAnswered452AndLeavesTheDataFolderAsItWas)
{
    start();
    host_.set([](auto& s) { s.namesNotRecorded = true; });
    writeData("news.txt", "OLD NEWS");
    const std::string refused = "452  Requested action not taken: insufficient system storage\r\n";
    // Four refusals: a new name and an existing one, each without and with autostart; the server
    // closes each session after its 452.
    for (const bool autoStart : {false, true}) {
        host_.set([&](auto& s) { s.autoStart = autoStart; });
        for (const char* subject : {"fresh", "news"}) {
            auto client = greeted();
            EXPECT_EQ(sendMail(*client, "Subject: " + std::string(subject) + "\r\n\r\nx"), refused);
            EXPECT_TRUE(client->closedByServer());
        }
    }
    // With subject names off the mail takes a date name, and that name is refused the same way.
    host_.set([](auto& s) { s.useSubjectFileName = false; });
    auto client = greeted();
    EXPECT_EQ(sendMail(*client, "Subject: dated\r\n\r\nx"), refused);
    // No file of the five mails is left, and news.txt keeps OLD NEWS.
    EXPECT_EQ(listing(), (std::vector<std::string>{"badwords", "news.txt"}));
    EXPECT_EQ(readData("news.txt"), "OLD NEWS");
    EXPECT_TRUE(host_.record().handedOver.empty());
    // One log line per path is checked: fresh.txt's from the round without autostart, news.txt's
    // from the round with it.
    EXPECT_TRUE(logged("StoreDataMessage : \"" + dataFolder_ +
                       "fresh.txt\" not queued, neither schedule_temp.lst nor .schedule_temp.late took its name"));
    EXPECT_TRUE(logged("StoreDataMessage : \"" + dataFolder_ + "news.txt\" not queued, .unsent_mails did not take its name"));
}

TEST_F(MailStore, AStoreThatCannotWriteIsAnswered452)
{
    start();
    // The data folder now points at a folder that does not exist, so the store cannot write and
    // answers 452.
    host_.set([&](auto& s) { s.dataFolder = dataFolder_ + "missing/"; });
    auto client = greeted();
    EXPECT_EQ(sendMail(*client, "Subject: nowhere\r\n\r\nx"),
              "452  Requested action not taken: insufficient system storage\r\n");
    EXPECT_TRUE(client->closedByServer());
}

TEST_F(MailStore, MailsStoredWhileAHandOverIsUnderWayAreHandedOverTogether)
{
    start();
    // Hand-overs block until released, so the first mail's hand-over stays under way while the
    // others arrive.
    host_.holdHandOvers(true);
    std::vector<std::string> replies(4);
    std::vector<std::thread> senders;
    auto send = [&](std::size_t i) {
        senders.emplace_back([&, i] { replies[i] = mailAlone("Subject: m" + std::to_string(i) + "\r\n\r\nQST"); });
    };
    send(0);
    ASSERT_TRUE(eventually([&] { return host_.handOversHeld() == 1; }));
    for (std::size_t i = 1; i < replies.size(); ++i)
        send(i);
    // A file goes under its name only once the hand-over has kept the name.
    ASSERT_TRUE(eventually([&] { return servers_->mailStore().mailsWaitingForHandOver() == 3; }));
    // While the names wait, no mail file is in the data folder yet.
    EXPECT_EQ(listing(), std::vector<std::string>{"badwords"});
    host_.holdHandOvers(false);
    for (std::thread& t : senders)
        t.join();
    EXPECT_EQ(listing(), (std::vector<std::string>{"badwords", "m0.txt", "m1.txt", "m2.txt", "m3.txt"}));
    for (std::size_t i = 0; i < replies.size(); ++i)
        EXPECT_EQ(replies[i], stored("m" + std::to_string(i) + ".txt"));

    const auto groups = host_.record().handOverGroups;
    // Exactly two hand-overs: m0 alone, then m1 to m3 together; their order inside the group
    // depends on thread timing, so it is sorted before comparing.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0], std::vector<std::string>{"m0.txt"});
    std::vector<std::string> together = groups[1];
    std::sort(together.begin(), together.end());
    EXPECT_EQ(together, (std::vector<std::string>{"m1.txt", "m2.txt", "m3.txt"}));
}

// What stands at a subject's name may change while its mail waits for the
// hand-over (here a folder appears): the file cannot take the name once it is
// kept, and the mail goes under its date name as when the name was taken
// from the start.
TEST_F(MailStore, AFileThatCannotTakeItsKeptNameGoesUnderItsDateName)
{
    start();
    host_.holdHandOvers(true);
    std::string reply;
    std::thread sender([&] { reply = mailAlone("Subject: news\r\n\r\nQST"); });
    ASSERT_TRUE(eventually([&] { return host_.handOversHeld() == 1; }));
    // A folder now stands at news.txt, after the name was kept and before the file is put there.
    std::filesystem::create_directory(dataFolder_ + "news.txt");
    host_.holdHandOvers(false);
    sender.join();
    const auto groups = host_.record().handOverGroups;
    ASSERT_EQ(groups.size(), 2u);
    const std::string dated = groups[1].at(0);
    EXPECT_EQ(dated.rfind("E_", 0), 0u) << dated;
    EXPECT_EQ(reply, stored(dated));
    EXPECT_NE(readData(dated).find("QST"), std::string::npos);
    // The folder is not removed to make room; the failure is logged and the folder stays.
    EXPECT_TRUE(logged("Error: Existing old file \"" + dataFolder_ + "news.txt\" could not be removed."));
    EXPECT_TRUE(std::filesystem::is_directory(dataFolder_ + "news.txt"));
}

TEST_F(MailStore, StartEmptiesIncomingOfWhatACrashLeft)
{
    std::filesystem::create_directories(dataFolder_ + ".incoming");
    writeData(".incoming/data.Ab12Cd", "half a mail");
    start();
    EXPECT_EQ(listing(".incoming", true), std::vector<std::string>{});
    EXPECT_EQ(mailAlone("Subject: after\r\n\r\nx"), stored("after.txt"));
    // Waiting for the session's end makes sure its own spool file is gone too, not only the
    // leftover.
    ASSERT_TRUE(host_.waitForLog("Ending connection"));
    EXPECT_EQ(listing(".incoming", true), std::vector<std::string>{});
}

// A local user with write access to the data folder plants links and files
// where the store keeps its own folders: nothing outside the data folder is
// read, emptied or written, and the store's folders are real ones again.
class PlantedLinks : public MailStore {
protected:
    // Each test gets a folder beside the data folder holding a.txt and sub/c.txt, the listing
    // untouched_ expects.
    void SetUp() override
    {
        MailStore::SetUp();
        outside_ = (folder_ / "outside").string();
        std::filesystem::create_directories(outside_ + "/sub");
        std::ofstream(outside_ + "/a.txt") << "A";
        std::ofstream(outside_ + "/sub/c.txt") << "C";
    }
    std::vector<std::string> outsideFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(outside_))
            names.push_back(std::filesystem::relative(entry.path(), outside_).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // symlink_status looks at the entry itself, so a link to a folder does not count as a folder
    // here.
    bool incomingIsAFolder() const
    {
        return std::filesystem::is_directory(std::filesystem::symlink_status(dataFolder_ + ".incoming"));
    }
    const std::vector<std::string> untouched_{"a.txt", "sub", "sub/c.txt"};
    std::string outside_;
};

TEST_F(PlantedLinks, StartEmptiesOnlyARealIncomingFolderAndMakesAnyOtherAnew)
{
    const std::string incoming = dataFolder_ + ".incoming";
    const std::function<void()> plants[] = {
        [&] { std::filesystem::create_directory_symlink(outside_, incoming); },
        [&] { std::ofstream(incoming) << "not a folder"; },
    };
    long madeAnew = 0;
    for (const auto& plant : plants) {
        plant();
        start();
        // Resetting the set stops it, so the checks see the folder as start-up left it.
        servers_.reset();
        EXPECT_EQ(outsideFiles(), untouched_);
        EXPECT_TRUE(incomingIsAFolder());
        const auto lines = log();
        // The log is kept over both rounds, so the made-anew line must appear once after the first
        // plant and twice after the second.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "StoreDataMessage : .incoming was not a folder, made anew"),
                  ++madeAnew);
        std::filesystem::remove_all(incoming);
    }

    // Inside a real one, a link to a folder goes, not what it points to.
    std::filesystem::create_directories(incoming + "/left/deeper");
    std::ofstream(incoming + "/left/deeper/x") << "x";
    std::ofstream(incoming + "/data.Ab12Cd") << "half a mail";
    std::filesystem::create_directory_symlink(outside_, incoming + "/out");
    start();
    EXPECT_EQ(listing(".incoming", true), std::vector<std::string>{});
    EXPECT_EQ(outsideFiles(), untouched_);
}

TEST_F(PlantedLinks, AnIncomingFolderReplacedByALinkWhileServingIsMadeAnewBeforeAMailUsesIt)
{
    start();
    // The folder is swapped for a link after start-up, so only a check made when the mail arrives
    // can catch it.
    std::filesystem::remove_all(dataFolder_ + ".incoming");
    std::filesystem::create_directory_symlink(outside_, dataFolder_ + ".incoming");
    auto client = greeted();
    EXPECT_EQ(sendMail(*client, "Subject: inside\r\n\r\nx"), stored("inside.txt"));
    EXPECT_EQ(outsideFiles(), untouched_);  // the session's spool file is not out there either
    EXPECT_TRUE(incomingIsAFolder());
    EXPECT_TRUE(logged("StoreDataMessage : .incoming was not a folder, made anew"));
    EXPECT_NE(readData("inside.txt").find("x"), std::string::npos);
}

TEST_F(PlantedLinks, ABadwordsLinkIsRefusedAndTheMailKeptUnderADateNameInTheDataFolder)
{
    std::filesystem::remove_all(dataFolder_ + "badwords");
    // badwords is a link to outside_ before start, and a banned word will send the mail towards
    // it.
    std::filesystem::create_directory_symlink(outside_, dataFolder_ + "badwords");
    start();
    host_.set([](auto& s) { s.bannedWords = {"QRM"}; });
    EXPECT_EQ(mailAlone("Subject: club\r\n\r\nqrm here"),
              "250 message \"" + kFirstDateName + "\" not sent because of bad word violation\r\n");
    EXPECT_EQ(outsideFiles(), untouched_);
    const auto lines = log();
    // The refusal must be logged and directly followed by the failed move.
    const auto refused = std::find(lines.begin(), lines.end(), "StoreDataMessage : badwords is not a folder, refused");
    ASSERT_NE(refused, lines.end());
    ASSERT_NE(refused + 1, lines.end());
    EXPECT_EQ(*(refused + 1), "ERROR - Moving of file failed");
    // The mail stays in the data folder under the date name with its report appended, and is not
    // handed over.
    EXPECT_NE(readData(kFirstDateName).find("ERROR - Message Contained bad word \"QRM\" in text"),
              std::string::npos);
    EXPECT_TRUE(host_.record().handedOver.empty());
}

}  // namespace
}  // namespace quorvel::testing
