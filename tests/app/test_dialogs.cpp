// The About box and the internet link window offscreen.
#include "WindowFixture.h"

#include "app/AboutDlg.h"
#include "app/InternetLink.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace quorvel;
using namespace quorvel::ids;
using quorvel::testing::StationTest;
using quorvel::testing::WindowTest;

// Adds nothing to WindowTest; the About box tests only get their own group name from it.
class AboutWindow : public WindowTest {};

TEST_F(AboutWindow, TheHelpMenuShowsTheAboutBoxUntilOk)
{
    MainWindow& window = *window_;
    // Triggering the action must return with the box still shown, since the box is then found as a
    // child of the window and checked as visible and modal.
    window.action(ID_HELP_ABOUT)->trigger();
    auto* box = window.findChild<CAboutDlg*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->isModal());
    EXPECT_EQ(box->windowTitle(), "About Quorvel");
    // The row count and the text of row 6 are fixed expectations; row 6 carries the float rounding
    // of the stored rate, so a change to how the rate is stored or formatted changes this string.
    ASSERT_EQ(box->list()->count(), 68);
    EXPECT_EQ(box->list()->item(6)->text(), "Baud Rate is set to 45.450001.");
    // The window is served while the box is up.
    pump_->drain();
    QTest::mouseClick(box->okButton(), Qt::LeftButton);
    EXPECT_FALSE(box->isVisible());
    // No event loop runs here, so posted deferred deletes are delivered by hand; only after them
    // is the box expected to be gone from the window's children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.findChild<CAboutDlg*>(), nullptr);
}

class LinkWindow : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        // Each test starts from a dialog that has already run OnInitDialog, so the values that
        // setLink writes afterwards are the ones the link window reads.
        dlg_->OnInitDialog();
    }
    // Writes the three settings that InternetLink reads when it is built; the port is stored as
    // text, so values such as OFF, empty or out of range can be stored.
    void setLink(const std::string& address, const std::string& port, const std::string& password)
    {
        dlg_->st.ipAddress.set(address);
        dlg_->st.ipPort.set(port);
        dlg_->st.ipAuthentication.set(password);
    }
};

TEST_F(LinkWindow, ShowsTheLinkSettingsWithThePasswordMasked)
{
    setLink("10.1.2.3", "12", "s3cret");
    InternetLink link(dlg_->st);
    link.show();
    EXPECT_EQ(link.windowTitle(), "Dialog");
    EXPECT_EQ(link.m_address->text(), "10.1.2.3");
    EXPECT_EQ(link.m_port->currentText(), "12");
    EXPECT_EQ(link.m_password->text(), "s3cret");
    EXPECT_EQ(link.m_password->echoMode(), QLineEdit::Password);
    // The port list holds OFF and then 1 through 16, which makes 17 entries; it is not editable,
    // so only these values can be chosen.
    ASSERT_EQ(link.m_port->count(), 17);
    EXPECT_EQ(link.m_port->itemText(0), "OFF");
    EXPECT_EQ(link.m_port->itemText(16), "16");
    EXPECT_FALSE(link.m_port->isEditable());
}

TEST_F(LinkWindow, ThePortListSelectsTheEntryOfTheStoredNumber)
{
    // Anything that does not read as a number from 1 to 16 selects OFF at index 0, while "7abc"
    // shows 7, so a leading number is read and trailing text ignored.
    struct Case {
        const char* stored;
        const char* shown;
    } cases[] = {
        {"0", "OFF"}, {"OFF", "OFF"}, {"", "OFF"}, {"1", "1"}, {"16", "16"},
        {"17", "OFF"}, {"-3", "OFF"}, {"99999999999", "OFF"}, {"7abc", "7"},
    };
    for (const auto& c : cases) {
        setLink("", c.stored, "");
        // A new window for each case, because the selection is made only when the window is built;
        // on failure the stored text is printed.
        InternetLink link(dlg_->st);
        EXPECT_EQ(link.m_port->currentText().toStdString(), c.shown) << c.stored;
    }
}

TEST_F(LinkWindow, OkStoresAllThreeCutToTheirFields)
{
    setLink("", "0", "");
    InternetLink link(dlg_->st);
    link.show();
    QTest::keyClicks(link.m_address, QString(40, 'a'));
    link.m_port->setCurrentIndex(3);
    link.m_password->setText(QString(300, 'p'));
    link.OnBnClickedOk();
    EXPECT_EQ(link.result(), QDialog::Accepted);
    // The 40 typed characters are stored as 29 and the 300-character password as 255, so
    // OnBnClickedOk cuts each field to a fixed length before storing it.
    EXPECT_EQ(dlg_->st.ipAddress.get(), std::string(29, 'a'));
    EXPECT_EQ(dlg_->st.ipPort.get(), "3");
    EXPECT_EQ(dlg_->st.ipAuthentication.get(), std::string(255, 'p'));

    // The first entry is stored as its text and shows again as "OFF".
    InternetLink again(dlg_->st);
    again.m_port->setCurrentIndex(0);
    again.OnBnClickedOk();
    EXPECT_EQ(dlg_->st.ipPort.get(), "OFF");
    InternetLink third(dlg_->st);
    EXPECT_EQ(third.m_port->currentIndex(), 0);
}

TEST_F(LinkWindow, CancelAfterEditingChangesNothing)
{
    setLink("10.1.2.3", "12", "s3cret");
    InternetLink link(dlg_->st);
    link.show();
    link.m_address->setText("192.168.0.9");
    link.m_port->setCurrentIndex(5);
    link.m_password->setText("other");
    // Cancel rejects and leaves all three settings as setLink wrote them, so edits live only in
    // the widgets until OK.
    link.OnBnClickedCancel();
    EXPECT_EQ(link.result(), QDialog::Rejected);
    EXPECT_EQ(dlg_->st.ipAddress.get(), "10.1.2.3");
    EXPECT_EQ(dlg_->st.ipPort.get(), "12");
    EXPECT_EQ(dlg_->st.ipAuthentication.get(), "s3cret");
}
