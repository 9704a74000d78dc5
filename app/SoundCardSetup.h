#pragma once
// SoundCardSetup, the "Sound Card Frequency Setup" window: the operator types
// the mark and space audio frequencies of the sound card's tones; the shift
// between them is shown as it was when the window opened. OK stores the two
// tones (they take effect at the next transmitter-on); Cancel changes nothing.
//
// A field is read as its leading number in the C locale ("2125Hz" is 2125). A
// field without a number, a tone outside the tone limits, or equal tones are
// refused with a box, the settings keep their values and the window stays open.
// User-interface thread only.

#include "app/QuorvelDlg.h"

#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

namespace quorvel {

class SoundCardSetup : public QDialog {
    Q_OBJECT
public:
    static inline const std::string kRefusal = "Frequencies must be numbers from " +
                                               std::string(limits::kToneRangeText) +
                                               ", and mark and space must differ.";

    explicit SoundCardSetup(CQuorvelDlg& dlg, QWidget* parent = nullptr);

    void OnBnClickedOk();
    void OnBnClickedCancel();

    QLineEdit* m_markEdit = nullptr;   // control 1105
    QLineEdit* m_spaceEdit = nullptr;  // control 1104
    QLineEdit* m_shiftEdit = nullptr;  // control 1107, read-only
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;

private:
    void OnInitDialog();

    CQuorvelDlg& dlg_;
};

}  // namespace quorvel
