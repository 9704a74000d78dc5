#pragma once
// The internet link's settings window: the link server's address, its port
// ("OFF" or 1 to 16) and the link password (shown masked). It shows the
// settings `ipAddress`, `ipPort` and `ipAuthentication` when it is made; OK
// stores all three at once (the address cut to 29 characters, the password to
// 255) and closes, Cancel closes and changes nothing. Nothing in the station
// opens it yet; an owner shows it modally. User-interface thread only.

#include <QDialog>

class QComboBox;
class QLineEdit;

namespace quorvel {

struct StationState;

class InternetLink : public QDialog {
    Q_OBJECT
public:
    explicit InternetLink(StationState& st, QWidget* parent = nullptr);

    // The longest address and port texts that OK stores.
    static constexpr int kMaxAddressChars = 29;
    static constexpr int kMaxPortChars = 29;
    static constexpr int kMaxPasswordChars = 255;
    // The highest port of the list; a stored port above it shows as "OFF".
    static constexpr int kHighestPort = 16;

    QLineEdit* m_address = nullptr;  // control 1114
    QComboBox* m_port = nullptr;     // control 1113
    QLineEdit* m_password = nullptr; // control 1118, masked

    void OnBnClickedOk();
    void OnBnClickedCancel();

private:
    void OnInitDialog();

    StationState& st_;
};

}  // namespace quorvel
