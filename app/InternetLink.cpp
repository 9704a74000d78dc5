/*
 * Builds the link settings dialog in code: widgets are placed in dialog units of the application
 * font at 8 points. Each control carries its resource id as its object name. The constructor
 * creates every control before calling OnInitDialog, which fills them from the station's state. OK
 * writes the texts back through bytesOf so that bytes shown as Latin-1 return unchanged.
 */
#include "app/InternetLink.h"

#include "app/DialogUnits.h"
#include "app/Latin1Text.h"
#include "resources/ResourceIds.h"
#include "scheduler/CLocaleText.h"
#include "station/StationState.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quorvel {

InternetLink::InternetLink(StationState& st, QWidget* parent) : QDialog(parent), st_(st)
{
    setObjectName(QString::number(ids::IDD_INTERNETLINK));
    setWindowTitle(QStringLiteral("Dialog"));
    QFont font = QApplication::font();
    font.setPointSize(8);
    setFont(font);
    const DialogUnits units(font);
    auto place = [&](QWidget* w, int x, int y, int width, int height) {
        w->setGeometry(units.rect(x, y, width, height));
    };
    // The window is the template's 186 by 116 units converted to pixels, and the user cannot
    // resize it.
    setFixedSize(units.rect(0, 0, 186, 116).size());

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    place(ok, 31, 95, 50, 14);
    connect(ok, &QPushButton::clicked, this, &InternetLink::OnBnClickedOk);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // With no auto-default, Enter still goes to OK when Cancel has the focus.
    cancel->setAutoDefault(false);
    place(cancel, 93, 95, 50, 14);
    connect(cancel, &QPushButton::clicked, this, &InternetLink::OnBnClickedCancel);

    m_port = new QComboBox(this);
    m_port->setObjectName(QString::number(ids::IDC_LINK_PORT));
    // Entry index equals port number: index 0 is "OFF" and index n is port n, which OnInitDialog
    // relies on.
    m_port->addItem(QStringLiteral("OFF"));
    for (int port = 1; port <= kHighestPort; ++port)
        m_port->addItem(QString::number(port));
    place(m_port, 99, 46, 31, 12);

    m_address = new QLineEdit(this);
    m_address->setObjectName(QString::number(ids::IDC_LINK_ADDRESS));
    place(m_address, 51, 27, 79, 13);

    m_password = new QLineEdit(this);
    m_password->setObjectName(QString::number(ids::IDC_LINK_PASSWORD));
    m_password->setEchoMode(QLineEdit::Password);
    place(m_password, 88, 62, 45, 13);

    auto label = [&](const char* text, int x, int y, int width, int height) {
        place(new QLabel(QString::fromLatin1(text), this), x, y, width, height);
    };
    label("Port", 51, 49, 20, 9);
    label("Password", 48, 66, 39, 9);

    OnInitDialog();
}

void InternetLink::OnInitDialog()
{
    m_address->setText(latin1(st_.ipAddress.get()));
    // The entry named by the number the port text begins with; no number, or
    // one that is no entry of the list, shows "OFF".
    const ctext::IntRead port = ctext::readInt(st_.ipPort.get());
    // A stored "7" selects index 7; "0", "17" or text with no leading number selects index 0,
    // "OFF".
    const bool listed = port.status == ctext::NumberStatus::Ok && port.value >= 0 && port.value <= kHighestPort;
    m_port->setCurrentIndex(listed ? port.value : 0);
    m_password->setText(latin1(st_.ipAuthentication.get()));
}

void InternetLink::OnBnClickedOk()
{
    st_.ipAddress.set(bytesOf(m_address->text().left(kMaxAddressChars)));
    // The entry's text is stored, so choosing the first entry stores the word "OFF".
    st_.ipPort.set(bytesOf(m_port->currentText().left(kMaxPortChars)));
    st_.ipAuthentication.set(bytesOf(m_password->text().left(kMaxPasswordChars)));
    accept();
}

void InternetLink::OnBnClickedCancel()
{
    // Closes without writing to st_, so the stored settings stay as they were.
    reject();
}

}  // namespace quorvel
