#pragma once
// The station's window in tests: it records the files handed to the outside
// editor and the process end instead of carrying them out, counts the About
// boxes and sound card setups it is asked for, and answers the file-open dialog
// from `filesToChoose`. Given the real window, it hands on what it does not
// record, so that the boxes, the dialogs and the schedule editor are real.

#include "app/StationWindow.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::testing {

class RecordingWindow final : public StationWindow {
public:
    StationWindow* window = nullptr;
    std::vector<std::string> opened;
    std::optional<int> exitStatus;
    int aboutBoxes = 0;
    int soundCardSetups = 0;
    std::function<std::vector<std::string>(const std::string& title, const std::string& folder)> filesToChoose;

    void endModalLoops() override
    {
        if (window)
            window->endModalLoops();
    }
    void showAboutBox() override
    {
        ++aboutBoxes;
        if (window)
            window->showAboutBox();
    }
    void showSoundCardSetup() override
    {
        ++soundCardSetups;
        if (window)
            window->showSoundCardSetup();
    }
    ScheduleEditorWindow* makeScheduleEditor() override { return window ? window->makeScheduleEditor() : nullptr; }
    std::vector<std::string> chooseFiles(const std::string& title, const std::string& folder) override
    {
        if (filesToChoose)
            return filesToChoose(title, folder);
        return window ? window->chooseFiles(title, folder) : std::vector<std::string>{};
    }
    void openInEditor(const std::string& path) override { opened.push_back(path); }
    void exitProcess(int status) override { exitStatus = status; }
};

}  // namespace quorvel::testing
