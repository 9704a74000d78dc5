#pragma once
// The main window as the target of Scripted Commands: each operation of
// CommandTarget runs the window's own handler or sets its setting, exactly as
// the menu command, button or setting named in CommandTarget.h does.
//
// User-interface thread only, like the executor that calls it. It keeps no state
// of its own, so a command may run nested inside a wait of another one.

#include "scheduler/CommandTarget.h"

namespace quorvel {

class CQuorvelDlg;

class WindowCommandTarget final : public CommandTarget {
public:
    explicit WindowCommandTarget(CQuorvelDlg& dlg) : dlg_(dlg) {}

    void runModeHandler(ModeChoice mode) override;
    void runBaudHandler(BaudChoice baud) override;
    void setPskCenterFreq(float hz) override;
    void sendCwId() override;
    void setCwTimerOption(bool on) override;
    void transmitterOn() override;
    void transmitterOff() override;
    void disableScheduler() override;
    void setTxLine(unsigned txLineMenuId) override;
    void reloadDictionaryAndQueue() override;
    void setHeaderOption(bool on) override;
    void setDiddleOption(bool on) override;
    bool isPortAvailable(int portNumber) const override;
    void setCommPortName(const std::string& name) override;
    // OpenCommPort with `BAUD`, no parity, `DATABITS` and `stopBits`. The window's
    // open ends the program when the device cannot be opened; where that end is
    // replaced (tests) a port left closed counts as a failure.
    int openCommPort(const std::string& name) override;
    void checkComPortRadio(int portNumber) override;
    void grayPortMenus(bool gray) override;
    void checkTxLineRadio() override;
    void log(std::string_view line) override;

private:
    CQuorvelDlg& dlg_;
};

}  // namespace quorvel
