#pragma once
// A station with its main window shown offscreen.

#include "StationFixture.h"

#include "app/MainWindow.h"

#include <memory>

namespace quorvel::testing {

class WindowTest : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        prepareWorkingFolder();
        dlg_->OnInitDialog();
        window_ = std::make_unique<MainWindow>(*dlg_);
        // The window shows its boxes and dialogs; the outside editor and the
        // process end stay recorded.
        stationWindow_.window = window_.get();
        dlg_->setWindow(&stationWindow_);
        window_->show();
        pump_->drain();
    }
    void TearDown() override
    {
        window_.reset();
        stationWindow_.window = nullptr;
        StationTest::TearDown();
    }
    // Files the station should find at start-up.
    virtual void prepareWorkingFolder() {}

    std::unique_ptr<MainWindow> window_;
};

}  // namespace quorvel::testing
