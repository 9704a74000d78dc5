/*
 * A fixed-size Qt dialog in which the operator edits the mark and space tones kept in the main
 * window's station state. The constructor builds every widget in dialog units scaled from an
 * 8-point font, sets the tab order and connects the two buttons. It then calls OnInitDialog to
 * fill the fields from dlg_.st. OK parses both fields with leadingNumber and checks them with
 * limits::isValidTonePair. It writes both tones back and closes only when both pass; otherwise a
 * refusal box appears and nothing changes.
 */
#include "app/SoundCardSetup.h"

#include "app/DialogUnits.h"
#include "scheduler/CLocaleText.h"
#include "station/Vocabulary.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <optional>

namespace quorvel {

namespace {

// The leading number of a field, as the C library's atof reads it (in the C
// locale); none when the field does not begin with one.
std::optional<double> leadingNumber(const QLineEdit* field)
{
    // The text is cut to 255 characters and converted to Latin-1 bytes before the C-locale reader
    // parses it.
    const QByteArray text = field->text().left(255).toLatin1();
    const ctext::DoubleRead read = ctext::readDouble(std::string_view(text.constData(), std::size_t(text.size())));
    // Any status other than Ok counts as no number, and the caller then refuses the pair.
    if (read.status != ctext::NumberStatus::Ok)
        return std::nullopt;
    return read.value;
}

}  // namespace

SoundCardSetup::SoundCardSetup(CQuorvelDlg& dlg, QWidget* parent) : QDialog(parent), dlg_(dlg)
{
    QFont font(QStringLiteral("MS Shell Dlg"), 8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    // Every rectangle below is in dialog units and is converted through this font's metrics, so
    // the layout scales with the font.
    const DialogUnits units(font);
    setWindowTitle(QStringLiteral("Sound Card Frequency Setup"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(units.rect(0, 0, 198, 130).size());

    // In the order of the layout, which is also the tab order.
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setGeometry(units.rect(39, 104, 50, 14));
    // As the default button, OK is the button that Enter presses.
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setGeometry(units.rect(93, 104, 50, 14));
    auto edit = [&](int x, int y, int w, int h) {
        auto* field = new QLineEdit(this);
        field->setGeometry(units.rect(x, y, w, h));
        field->setAlignment(Qt::AlignRight);
        return field;
    };
    m_markEdit = edit(54, 30, 86, 13);
    m_spaceEdit = edit(54, 51, 86, 13);
    auto label = [&](const char* text, int x, int y, int w, int h) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setGeometry(units.rect(x, y, w, h));
    };
    label("MARK", 27, 33, 20, 8);
    label("SPACE", 25, 53, 22, 8);
    label("SHIFT", 27, 75, 20, 8);
    m_shiftEdit = edit(55, 72, 85, 14);
    // The shift field only shows a value; OK never reads it.
    m_shiftEdit->setReadOnly(true);

    setTabOrder(okButton, cancelButton);
    setTabOrder(cancelButton, m_markEdit);
    setTabOrder(m_markEdit, m_spaceEdit);
    setTabOrder(m_spaceEdit, m_shiftEdit);

    connect(okButton, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { OnBnClickedCancel(); });
    // Runs last because it writes into the fields and focuses okButton, so every widget must
    // already exist.
    OnInitDialog();
}

void SoundCardSetup::OnInitDialog()
{
    const double mark = dlg_.st.markTone;
    const double space = dlg_.st.spaceTone;
    m_markEdit->setText(QString::fromStdString(ctext::formatFixed6(mark)));
    m_spaceEdit->setText(QString::fromStdString(ctext::formatFixed6(space)));
    // The shift is space minus mark; for example, mark 2125 and space 2295 give 170.
    m_shiftEdit->setText(QString::fromStdString(ctext::formatFixed6(space - mark)));
    okButton->setFocus();
}

void SoundCardSetup::OnBnClickedOk()
{
    const std::optional<double> mark = leadingNumber(m_markEdit);
    const std::optional<double> space = leadingNumber(m_spaceEdit);
    // Both fields must parse and form a valid pair; a failure in either stores neither tone.
    if (!mark || !space || !limits::isValidTonePair(*mark, *space)) {
        // A tone of 0 Hz, or two equal tones, would key nothing a receiver
        // can read.
        dlg_.asker().ask(kRefusal, "Sound Card Frequency Setup", platform::BoxButtons::Ok,
                         platform::BoxAnswer::Ok);
        // Returning without accept() keeps the dialog open so the operator can correct the
        // entries.
        return;
    }
    // The tones are written only after the check passes, and accept() then closes the dialog as
    // accepted.
    dlg_.st.markTone = *mark;
    dlg_.st.spaceTone = *space;
    accept();
}

void SoundCardSetup::OnBnClickedCancel()
{
    reject();
}

}  // namespace quorvel
