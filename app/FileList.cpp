// The file combo box: the data folder's files, newest first, then the help rows
// of the Scripted Commands; and Add Multiple Files from Anywhere.

#include "app/DataFolder.h"
#include "app/QuorvelDlg.h"
#include "scheduler/ScheduleHelpTable.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace quorvel {

namespace {

// Newest first in steps of 2^32 x 100 ns (429.4967296 s) of the file time
// counted from 1601, as the station's list has always been ordered.
std::int64_t orderKey(const struct stat& info)
{
    constexpr std::int64_t kEpochDifference = 11644473600LL;  // 1601 to 1970 in seconds
    const std::int64_t fileTime = (std::int64_t(info.st_mtim.tv_sec) + kEpochDifference) * 10'000'000LL +
                                  info.st_mtim.tv_nsec / 100;
    return 50'000'000LL - (fileTime >> 32);
}

std::string lowered(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

void CQuorvelDlg::FillFileList()
{
    view.setComboText("");
    struct Row {
        std::int64_t key;
        std::string sortName;
        std::string text;
    };
    std::vector<Row> rows;
    const std::string folder = QELTDataPath.get();
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.empty() || name[0] == '.')
                continue;
            struct stat info{};
            if (::stat((folder + name).c_str(), &info) != 0)
                continue;
            std::string text = name.substr(0, name.find(' '));
            if (text.size() > 255)
                text.resize(255);
            rows.push_back({orderKey(info), lowered(name), std::move(text)});
        }
        ::closedir(dir);
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.key != b.key ? a.key < b.key : a.sortName < b.sortName;
    });
    std::vector<std::string> lines;
    lines.reserve(rows.size() + helpCommandCount);
    for (auto& row : rows)
        lines.push_back(std::move(row.text));
    const std::string helpLine = st.cwIdHelpLine.get();
    for (int i = 0; i < helpCommandCount; ++i)
        lines.emplace_back(ScheduleHelpRow(std::size_t(i), helpLine));
    m_fileCombo.assign(std::move(lines));
}

void CQuorvelDlg::OnAddMultipleFiles()
{
    if (!chooseFiles)
        return;
    const std::string folder = QELTDataPath.get();
    const std::vector<std::string> chosen = chooseFiles("Open - Qorvel Controller Files to Load", folder);
    for (const std::string& source : chosen) {
        const std::size_t slash = source.find_last_of('/');
        const std::string name = SpacesToUnderscores(slash == std::string::npos ? source : source.substr(slash + 1));
        view.setComboText(name);
        const std::string target = folder + name;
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
        default:
            break;
        }
    }
}

}  // namespace quorvel
