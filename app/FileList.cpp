// The file combo box: the data folder's files, newest first, then the help rows
// of the Scripted Commands; and Add Multiple Files from Anywhere.

#include "app/DataFolder.h"
#include "app/QuorvelDlg.h"
#include "scheduler/DataFolderListing.h"
#include "scheduler/ScheduleHelpTable.h"

namespace quorvel {

// Clears the edit text, lists the data folder newest first, and cuts each name at its first blank
// and to 255 bytes. It then appends helpCommandCount help rows and replaces the combo's rows in
// one assign.
void CQuorvelDlg::FillFileList()
{
    view.setComboText("");
    DataFolderListing listing = ListDataFolder(QELTDataPath.get());
    SortNewestFirst(listing.entries);
    std::vector<std::string> lines;
    lines.reserve(listing.entries.size() + helpCommandCount);
    for (const DataFolderEntry& entry : listing.entries) {
        // With no blank, find gives npos and the whole name is kept.
        std::string text = entry.name.substr(0, entry.name.find(' '));
        if (text.size() > 255)
            text.resize(255);
        lines.push_back(std::move(text));
    }
    const std::string helpLine = st.cwIdHelpLine.get();
    for (int i = 0; i < helpCommandCount; ++i)
        lines.emplace_back(ScheduleHelpRow(std::size_t(i), helpLine));
    m_fileCombo.assign(std::move(lines));
}

// Each chosen file keeps only its last path part with blanks turned to '_': "/home/x/my file.txt"
// becomes "my_file.txt". That name goes into the combo text before any check, and OnAddFile runs
// only after a copy that succeeded.
void CQuorvelDlg::OnAddMultipleFiles()
{
    const std::string folder = QELTDataPath.get();
    const std::vector<std::string> chosen = window_->chooseFiles("Open - Qorvel Controller Files to Load", folder);
    for (const std::string& source : chosen) {
        const std::size_t slash = source.find_last_of('/');
        const std::string name = SpacesToUnderscores(slash == std::string::npos ? source : source.substr(slash + 1));
        view.setComboText(name);
        const std::string target = folder + name;
        // A target longer than 255 bytes is skipped, and its first 200 bytes are logged.
        if (target.size() > 255) {
            AddLog("Filename " + target.substr(0, 200) + "... too long, won't copy");
            continue;
        }
        switch (CopyFileNoOverwrite(source, target)) {
        case 0:
            OnAddFile();
            break;
        case -4:
            AddLog("Filename " + target + " already exists, won't copy");
            break;
        case -3:
            AddLog("Filename " + target + " can't open write");
            break;
        case -2:
            AddLog("Filename " + source + " can't open read");
            break;
        // A -1 result is not logged.
        default:
            break;
        }
    }
}

}  // namespace quorvel
