// The Sound Card Frequency Setup window offscreen: what it shows, what OK
// stores and refuses, Cancel, and numbers in a comma-decimal locale.
#include "StationFixture.h"

#include "app/MainWindow.h"
#include "app/SoundCardSetup.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <clocale>

using namespace quorvel;
using quorvel::testing::StationTest;

namespace {

// Fixture for the setup window: each test starts from a dialog that has already been initialised,
// with the mark tone at 2125 and the space tone at 2295.
class SetupWindow : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        // Runs before any window is built, because a window reads the current tones when it is
        // made, and the tests compare against these start values.
        dlg_->OnInitDialog();
    }
    // Opens the window, types the two fields and presses `button`.
    std::unique_ptr<SoundCardSetup> typeAndPress(const QString& mark, const QString& space, bool ok)
    {
        // The window is returned to the caller so that result() and isVisible() can still be read
        // after the click.
        auto window = std::make_unique<SoundCardSetup>(*dlg_);
        window->show();
        // Each field is cleared first because it opens holding the current tone; typing into it as
        // it is would append, giving "2125.0000001275Hz".
        for (auto [field, text] : {std::pair{window->m_markEdit, mark}, std::pair{window->m_spaceEdit, space}}) {
            field->clear();
            QTest::keyClicks(field, text);
        }
        QTest::mouseClick(ok ? window->okButton : window->cancelButton, Qt::LeftButton);
        return window;
    }
};

TEST_F(SetupWindow, ShowsTheTonesAndTheShiftWithSixDecimals)
{
    SoundCardSetup window(*dlg_);
    EXPECT_EQ(window.windowTitle(), "Sound Card Frequency Setup");
    EXPECT_EQ(window.m_markEdit->text(), "2125.000000");
    EXPECT_EQ(window.m_spaceEdit->text(), "2295.000000");
    EXPECT_EQ(window.m_shiftEdit->text(), "170.000000");
    EXPECT_TRUE(window.m_shiftEdit->isReadOnly());
    // The alignment is masked because it may also carry vertical flags.
    EXPECT_EQ(window.m_markEdit->alignment() & Qt::AlignRight, Qt::AlignRight);

    dlg_->st.markTone = 2295.0;
    dlg_->st.spaceTone = 2125.0;
    SoundCardSetup swapped(*dlg_);
    // The shift is space minus mark, and its sign is kept: 2125 - 2295 gives -170.
    EXPECT_EQ(swapped.m_shiftEdit->text(), "-170.000000");
}

TEST_F(SetupWindow, OkStoresTheLeadingNumbersOfBothFields)
{
    // "1275Hz" stores 1275: only the leading number of a field is read.
    auto window = typeAndPress("1275Hz", "1445.5", true);
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_EQ(dlg_->st.markTone.load(), 1275.0);
    EXPECT_EQ(dlg_->st.spaceTone.load(), 1445.5);
    // asker_ records every message box, so an empty list means nothing was refused.
    EXPECT_TRUE(asker_.asked.empty());

    // Mark above space is a choice, not a mistake.
    typeAndPress("2295", "2125", true);
    EXPECT_EQ(dlg_->st.markTone.load(), 2295.0);
    EXPECT_EQ(dlg_->st.spaceTone.load(), 2125.0);
}

TEST_F(SetupWindow, RefusesWhatIsNoToneAndKeepsTheOldValues)
{
    // Each pair is refused for one reason: a letter start, empty, letters before the digits, below
    // 100, above 3900, equal tones, nan or inf.
    const std::vector<std::pair<QString, QString>> refused = {
        {"abc", "2295"}, {"", "2295"},   {"2125", "Hz2295"}, {"99.9", "2295"},
        {"2125", "3900.5"}, {"2125", "2125"}, {"nan", "2295"}, {"2125", "inf"},
    };
    for (const auto& [mark, space] : refused) {
        // Cleared for each pair, so that the count of one holds only this pair's message.
        asker_.asked.clear();
        auto window = typeAndPress(mark, space, true);
        EXPECT_TRUE(window->isVisible()) << mark.toStdString() << " / " << space.toStdString();
        ASSERT_EQ(asker_.asked.size(), 1u) << mark.toStdString() << " / " << space.toStdString();
        EXPECT_EQ(asker_.asked[0], std::string("Sound Card Frequency Setup: ") + SoundCardSetup::kRefusal);
        // The fixture start values are still there, so no refused OK changed them.
        EXPECT_EQ(dlg_->st.markTone.load(), 2125.0);
        EXPECT_EQ(dlg_->st.spaceTone.load(), 2295.0);
    }
    // The limits themselves are tones.
    auto window = typeAndPress("100", "3900", true);
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_EQ(dlg_->st.spaceTone.load(), 3900.0);
}

TEST_F(SetupWindow, CancelChangesNothing)
{
    auto window = typeAndPress("1000", "1170", false);
    EXPECT_EQ(window->result(), QDialog::Rejected);
    EXPECT_EQ(dlg_->st.markTone.load(), 2125.0);
    EXPECT_EQ(dlg_->st.spaceTone.load(), 2295.0);
}

TEST_F(SetupWindow, NumbersUseAPointWhateverTheLocale)
{
    // setlocale returns null when the locale is not installed, and the test then stops here.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup.sh makes this locale";
    auto window = typeAndPress("1275,5", "1445.25", true);
    // The C locale is restored before any check, so the checks and later tests do not run in
    // German.
    std::setlocale(LC_ALL, "C");
    // "1275,5" stores 1275: parsing stops at the comma, although the German locale uses it as the
    // decimal mark.
    EXPECT_EQ(dlg_->st.markTone.load(), 1275.0) << "a comma ends the number";
    EXPECT_EQ(dlg_->st.spaceTone.load(), 1445.25);
    // The window is built under German, so its text shows that the shown numbers keep a point.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    SoundCardSetup shown(*dlg_);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(shown.m_spaceEdit->text(), "1445.250000");
}

TEST_F(SetupWindow, TheSoundCardMenuOpensItOverTheMainWindow)
{
    MainWindow main(*dlg_);
    main.show();
    dlg_->OnCommand(ids::ID_SOUNDCARD_SETUP);  // returns at once: the window is window-modal
    auto* setup = main.findChild<SoundCardSetup*>();
    ASSERT_NE(setup, nullptr);
    EXPECT_TRUE(setup->isVisible());
    EXPECT_EQ(setup->windowModality(), Qt::WindowModal);
    QTest::mouseClick(setup->cancelButton, Qt::LeftButton);
    // Closing queues a deferred delete, and flushing pending deferred deletes lets findChild see
    // that the window is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(main.findChild<SoundCardSetup*>(), nullptr) << "it closes itself";
}

}  // namespace
