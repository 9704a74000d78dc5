#pragma once
// StationWindow: what the station asks of the window it is shown in. The window
// (MainWindow) implements it and hands itself to the station when it is made;
// without one (a run with no display, most tests) the station uses NoWindow,
// which shows nothing and still opens the outside editor and ends the process.
// User-interface thread only.

#include <functional>
#include <string>
#include <vector>

namespace quorvel {

// The schedule editor window: made by the window on first use and owned by it;
// the station only shows and raises it.
class ScheduleEditorWindow {
public:
    virtual ~ScheduleEditorWindow() = default;
    virtual void ShowEditor() = 0;
};

class StationWindow {
public:
    virtual ~StationWindow() = default;

    // Ends the window's modal loops (message boxes, dialogs): the close request
    // has been made.
    virtual void endModalLoops() = 0;
    // The About box, run modally by Help/About (and by the system menu's About
    // command, OnSysCommand, which only the tests send: the window has no
    // system menu of its own).
    virtual void showAboutBox() = 0;
    // The sound card frequency setup window of SoundCard/Setup.
    virtual void showSoundCardSetup() = 0;
    // Makes the schedule editor window (once, on first use); null when there
    // is none to make.
    virtual ScheduleEditorWindow* makeScheduleEditor() = 0;
    // The file-open dialog of Add Multiple Files: the chosen paths, empty on
    // Cancel.
    virtual std::vector<std::string> chooseFiles(const std::string& title, const std::string& folder) = 0;
    // The operator's text editor on `path`; a failure to start it is logged.
    virtual void openInEditor(const std::string& path) = 0;
    // Ends the process after a fatal error.
    virtual void exitProcess(int status) = 0;
};

// The operator's text editor on `path`, a failure logged through `log`
// ("OpenInEditor : Cannot open ..."): how every StationWindow of the program
// opens one.
void openInOutsideEditor(const std::string& path, const std::function<void(const std::string&)>& log);
// Flushes every open stream and ends the process at once with `status`.
[[noreturn]] void endProcess(int status);

// The station without a window: nothing to show, no modal loop to end, no
// schedule editor and no file chosen; the outside editor and the process end
// as with a window.
class NoWindow final : public StationWindow {
public:
    explicit NoWindow(std::function<void(const std::string&)> log) : log_(std::move(log)) {}

    void endModalLoops() override {}
    void showAboutBox() override {}
    void showSoundCardSetup() override {}
    ScheduleEditorWindow* makeScheduleEditor() override { return nullptr; }
    std::vector<std::string> chooseFiles(const std::string&, const std::string&) override { return {}; }
    void openInEditor(const std::string& path) override { openInOutsideEditor(path, log_); }
    void exitProcess(int status) override { endProcess(status); }

private:
    std::function<void(const std::string&)> log_;
};

}  // namespace quorvel
