#pragma once
// The About box: the program's name and credits above a list of the station's
// serial-line settings, usage notes, the Scripted Command help and the text
// macros (CQuorvelDlg::AboutBoxLines), built once when the box is made. OK
// closes it. User-interface thread only.

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace quorvel {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(const std::vector<std::string>& lines, QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }
    QPushButton* okButton() const { return ok_; }

private:
    QListWidget* list_ = nullptr;
    QPushButton* ok_ = nullptr;
};

}  // namespace quorvel
