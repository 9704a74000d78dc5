// The call sign's derived texts, the option toggles and the recipient menu.
#include "StationFixture.h"

#include "resources/ResourceIds.h"

using namespace quorvel;
using namespace quorvel::ids;
using quorvel::testing::StationTest;

class Options : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        std::filesystem::create_directories("log");
    }

    // The title puts 37 blanks between the program path and the spaced call sign.
    const std::string kBlanks37 = std::string(37, ' ');

    // Clamps the start to the log's size, so a start past the end gives an empty list instead of
    // an iterator beyond the end.
    std::vector<std::string> logSince(std::size_t from)
    {
        const auto log = logTexts();
        return std::vector<std::string>(log.begin() + std::ptrdiff_t(std::min(from, log.size())), log.end());
    }
    // Same single-mark rule over the recipient ids from QELT through OTHER, which must be numbered
    // one after another.
    unsigned checkedRecipient() const
    {
        unsigned checked = 0;
        for (unsigned id = ID_RECIPIENT_QELT; id <= ID_RECIPIENT_OTHER; ++id)
            if (dlg_->view.menu.checked(id)) {
                EXPECT_EQ(checked, 0u) << "two recipients checked";
                checked = id;
            }
        return checked;
    }
};

// Before a call sign is set, the texts use "None": "de None None " and the spaced "N o n e ".
// Spacing puts a blank after every character, so "N0CALL" (6) becomes "N 0 C A L L " (12); the
// help line puts "$CWID", padding and "// " before the identification text.
TEST_F(Options, TheCallSignGivesTheIdentificationHelpLineSpacedFormAndTitle)
{
    dlg_->OnInitDialog();
    EXPECT_EQ(dlg_->st.cwIdText.get(), "de None None ");
    EXPECT_EQ(dlg_->view.getTitle(), "Quorvel/Chat/ADMIN" + kBlanks37 + "N o n e ");

    dlg_->SetCallSign("N0CALL");
    EXPECT_EQ(dlg_->st.cwIdText.get(), "de N0CALL N0CALL ");
    EXPECT_EQ(dlg_->st.cwIdHelpLine.get(), "$CWID     // de N0CALL N0CALL ");
    EXPECT_EQ(dlg_->st.spacedCallsign.get(), "N 0 C A L L ");
    EXPECT_EQ(dlg_->view.getTitle(), "Quorvel/Chat/ADMIN" + kBlanks37 + "N 0 C A L L ");
}

// Sixteen characters are kept whole with no log line; 27 are cut to the first 16 with one log
// line, and the spaced form is then 16 × 2 = 32 characters.
TEST_F(Options, ACallSignLongerThanSixteenIsCutWithALogLine)
{
    const std::string sixteen = "ABCDEFGHIJKLMNOP";
    dlg_->SetCallSign(sixteen);
    EXPECT_TRUE(logTexts().empty());
    EXPECT_EQ(dlg_->st.cwIdHelpLine.get(), "$CWID     // de " + sixteen + " " + sixteen + " ");

    dlg_->SetCallSign(sixteen + "QRSTUVWXYZ0");
    EXPECT_EQ(dlg_->st.cwIdText.get(), "de " + sixteen + " " + sixteen + " ");
    EXPECT_EQ(dlg_->st.cwIdHelpLine.get(), "$CWID     // de " + sixteen + " " + sixteen + " ");
    EXPECT_EQ(dlg_->st.spacedCallsign.get().size(), 32u);
    ASSERT_EQ(logTexts().size(), 1u);
    EXPECT_EQ(logTexts()[0],
              "SetCallSign : Call sign \"ABCDEFGHIJKLMNOPQRSTUVWXYZ0\" is too long, cut to \"ABCDEFGHIJKLMNOP\"");
}

// A toggle sets its flag to 0 only when the flag was 1, and to 1 otherwise; the check mark follows
// the new flag rather than flipping.
TEST_F(Options, EachToggleSwitchesItsFlagAndCheckMark)
{
    struct Case {
        unsigned id;
        std::atomic<int>& flag;
    } cases[] = {
        {ID_CONTROL_AUTOSTART, dlg_->st.QELTAutoStart},
        {ID_CONTROL_DIDDLE, dlg_->st.diddleEnable},
        {ID_CONTROL_HEADER, dlg_->st.headerEnable},
        {ID_CONTROL_INTERNETLINK, dlg_->st.internetLinkEnable},
        {ID_CONTROL_NOTIMER, dlg_->st.checkNoTimer},
    };
    for (auto& c : cases) {
        // {value before, value after}: anything but 1 (a hand-edited 2) turns on.
        for (auto [before, after] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{2, 1}}) {
            c.flag = before;
            // With before at 0 the item starts checked, and with 1 or 2 it starts unchecked, so a
            // mark that was merely flipped would fail.
            dlg_->view.menu.setChecked(c.id, before == 0);  // the mark disagrees at first
            dlg_->OnCommand(c.id);
            EXPECT_EQ(c.flag.load(), after) << c.id << " from " << before;
            EXPECT_EQ(dlg_->view.menu.checked(c.id), after == 1) << c.id << " from " << before;
        }
    }
    // None of the toggles logs anything.
    EXPECT_TRUE(logTexts().empty());
}

// A flag of 2 still shows checked; checkNoTimer at 0 clears a mark that was set; AUTOCWIDTIMER
// follows cwTimerCheck; and the break toggle shows unchecked.
TEST_F(Options, SyncOptionChecksShowsEveryFlag)
{
    dlg_->st.diddleEnable = 1;
    dlg_->st.headerEnable = 2;
    dlg_->st.QELTAutoStart = 0;
    dlg_->st.internetLinkEnable = 1;
    dlg_->st.checkNoTimer = 0;
    dlg_->st.cwTimerCheck = 1;
    dlg_->view.menu.setChecked(ID_CONTROL_NOTIMER, true);
    dlg_->SyncOptionChecks();
    EXPECT_TRUE(dlg_->view.menu.checked(ID_CONTROL_DIDDLE));
    EXPECT_TRUE(dlg_->view.menu.checked(ID_CONTROL_HEADER));
    EXPECT_FALSE(dlg_->view.menu.checked(ID_CONTROL_AUTOSTART));
    EXPECT_TRUE(dlg_->view.menu.checked(ID_CONTROL_INTERNETLINK));
    EXPECT_FALSE(dlg_->view.menu.checked(ID_CONTROL_NOTIMER));
    EXPECT_TRUE(dlg_->view.menu.checked(ID_CONTROL_AUTOCWIDTIMER));
    EXPECT_FALSE(dlg_->view.menu.checked(ID_TEST_SENDBREAK));
}

// In these cases, an address holding a keyword becomes that keyword plus "@" and checks its item:
// "MY100@" gives "100@" and "PODIUM@HOST" gives "PODIUM@". "QELT@" as given, and any other
// address, go to the last item, whose caption becomes the address; "MYOTHER@" also logs the
// default warning. Every case logs the change line.
TEST_F(Options, SyncRecipientMenuRewritesKeywordsAndPutsOtherAddressesIntoTheLastItem)
{
    struct Case {
        std::string address;
        std::string result;
        unsigned checked;
        std::string otherCaption;
        std::vector<std::string> log;
    } cases[] = {
        {"QELT", "QELT@", ID_RECIPIENT_QELT, "OTHER@",
         {"QELTEmailAddress overridden and changed to \"QELT@\""}},
        {"QELT@", "QELT@", ID_RECIPIENT_OTHER, "QELT@",
         {"QELTEmailAddress overridden and changed to \"QELT@\""}},
        {"XAUTOSTARTX@", "AUTOSTART@", ID_RECIPIENT_AUTOSTART, "OTHER@",
         {"QELTEmailAddress overridden and changed to \"AUTOSTART@\""}},
        {"MY100@", "100@", ID_RECIPIENT_100, "OTHER@", {"QELTEmailAddress overridden and changed to \"100@\""}},
        {"PODIUM@HOST", "PODIUM@", ID_RECIPIENT_PODIUM, "OTHER@",
         {"QELTEmailAddress overridden and changed to \"PODIUM@\""}},
        {"NEWS@", "NEWS@", ID_RECIPIENT_OTHER, "NEWS@", {"QELTEmailAddress overridden and changed to \"NEWS@\""}},
        {"MYOTHER@", "MYOTHER@", ID_RECIPIENT_OTHER, "MYOTHER@",
         {"QELTEmailAddress default is \"OTHER@\", modify Quorvel.ini file and restart",
          "QELTEmailAddress overridden and changed to \"MYOTHER@\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // A new dialog for each case, swapped into dlg_, so marks, caption and log start empty;
        // the previous one is destroyed when fresh leaves scope.
        auto fresh = std::make_unique<CQuorvelDlg>(*pump_, asker_);
        fresh->serverOptions.anyFreePort = true;
        std::swap(fresh, dlg_);
        dlg_->st.QELTEmailAddress.set(c.address);
        dlg_->SyncRecipientMenu();
        EXPECT_EQ(dlg_->st.QELTEmailAddress.get(), c.result);
        EXPECT_EQ(checkedRecipient(), c.checked);
        EXPECT_EQ(dlg_->recipientOtherCaption(), c.otherCaption);
        EXPECT_EQ(logTexts(), c.log);
    }
}

TEST_F(Options, RecipientItemsSetTheirAddressAndOtherTakesItsCaption)
{
    struct Case {
        unsigned id;
        std::string address;
    } cases[] = {
        {ID_RECIPIENT_AUTOSTART, "AUTOSTART@"},
        {ID_RECIPIENT_100, "100@"},
        {ID_RECIPIENT_PODIUM, "PODIUM@"},
        {ID_RECIPIENT_QELT, "QELT@"},
    };
    for (const auto& c : cases) {
        // Measured per item, so logSince compares only this command's lines; each of these items
        // logs exactly one change line.
        const std::size_t before = logTexts().size();
        dlg_->OnCommand(c.id);
        EXPECT_EQ(dlg_->st.QELTEmailAddress.get(), c.address);
        EXPECT_EQ(checkedRecipient(), c.id);
        EXPECT_EQ(logSince(before),
                  std::vector<std::string>{"QELTEmailAddress overridden and changed to \"" + c.address + "\""});
    }
    // The last item still reads "OTHER@": the warning comes before the change.
    const std::size_t before = logTexts().size();
    dlg_->OnCommand(ID_RECIPIENT_OTHER);
    EXPECT_EQ(dlg_->st.QELTEmailAddress.get(), "OTHER@");
    EXPECT_EQ(checkedRecipient(), ID_RECIPIENT_OTHER);
    EXPECT_EQ(logSince(before),
              (std::vector<std::string>{"QELTEmailAddress default is \"OTHER@\", modify Quorvel.ini file and restart",
                                        "QELTEmailAddress overridden and changed to \"OTHER@\""}));
}
