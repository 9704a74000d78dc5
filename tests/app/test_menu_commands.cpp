// Every menu command answers: it changes what the window shows, opens a window,
// asks, starts the outside editor, or logs why it cannot.
#include "WindowFixture.h"

#include "resources/MenuResource.h"
#include "resources/ResourceIds.h"

#include <QAction>
#include <QApplication>
#include <QWidget>

#include <set>

using namespace quorvel;
using namespace quorvel::ids;

namespace {

class MenuCommands : public quorvel::testing::WindowTest {
protected:
    // What the operator can see of the station, as numbers that only grow.
    struct Seen {
        std::uint64_t logLines;
        std::uint64_t menu, queue, files, fields, misc;
        std::size_t asked, opened;
        int windows;
        bool operator==(const Seen&) const = default;
    };
    Seen seen()
    {
        pump_->drain();
        std::uint64_t fields = 0;
        dlg_->view.fields.changedSince(0, &fields);
        int windows = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            windows += w->isVisible() ? 1 : 0;
        std::lock_guard lock(dlg_->view.miscMutex);
        return {dlg_->m_logList.version(), dlg_->view.menu.version(), dlg_->m_queueList.version(),
                dlg_->m_fileCombo.version(), fields, dlg_->view.miscVersion, asker_.asked.size(), stationWindow_.opened.size(),
                windows};
    }
};

TEST_F(MenuCommands, NoCommandIsSilent)
{
    // The break toggle waits until it is chosen again; its check mark shows it
    // (another test holds and releases it).
    const std::set<unsigned> skipped = {ID_TEST_SENDBREAK};
    std::vector<unsigned> silent;
    for (const auto& item : resources::mainMenu()) {
        if (item.kind != resources::MenuItem::Command || skipped.count(item.id))
            continue;
        QAction* action = window_->action(item.id);
        ASSERT_NE(action, nullptr) << item.caption;
        if (!action->isEnabled())
            continue;  // grayed: the operator sees it cannot be chosen
        const Seen before = seen();
        action->trigger();
        if (seen() == before)
            silent.push_back(item.id);
        // Close what the command opened.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != window_.get() && w->isVisible())
                w->close();
        pump_->drain();
    }
    EXPECT_TRUE(silent.empty()) << "silent commands: " << ::testing::PrintToString(silent);
}

}  // namespace
