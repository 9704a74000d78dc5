// The scheduler's operations of the main window: Scripted Commands, the schedule
// scripts read into the queue, and the names of stored mails added to
// "schedule_temp.lst".

#include "app/QuorvelDlg.h"
#include "app/WindowCommandTarget.h"
#include "scheduler/ScheduleScriptReader.h"
#include "scheduler/ScheduleTempFile.h"
#include "scheduler/ScriptedCommand.h"

#include <iterator>

namespace quorvel {

struct CQuorvelDlg::ScheduleReaderHolder {
    ScheduleScriptReader reader;
};

void CQuorvelDlg::ScheduleReaderDeleter::operator()(ScheduleReaderHolder* holder) const
{
    delete holder;
}

void CQuorvelDlg::ExecuteCommand(const std::string& command)
{
    WindowCommandTarget target(*this);
    ::quorvel::ExecuteCommand(command, target);
}

namespace {

// The window's log, as the schedule scripts' reader and the record of
// schedule_temp.lst write to it.
std::function<void(std::string_view)> logOf(CQuorvelDlg& dlg)
{
    return [&dlg](std::string_view line) { dlg.AddLog(std::string(line)); };
}

}  // namespace

ScheduleScriptReader& CQuorvelDlg::scheduleReader()
{
    if (!scheduleReader_) {
        // The estimates size the files that the queue service will send: those of
        // the data folder, which start-up has settled by the first reload.
        scheduleReader_.reset(new ScheduleReaderHolder{ScheduleScriptReader(clock(), QELTDataPath.get())});
    }
    return scheduleReader_->reader;
}

void CQuorvelDlg::GetSchedule(const std::string& path)
{
    appendToQueue(scheduleReader().read(path, st.MODE, logOf(*this)));
}

void CQuorvelDlg::queueLateNames(const std::vector<std::string>& names)
{
    std::string script;
    for (const std::string& name : names)
        script += name + '\n';
    appendToQueue(scheduleReader().readText(script, st.MODE, logOf(*this)));
}

void CQuorvelDlg::appendToQueue(std::vector<std::string> entries)
{
    if (entries.empty())
        return;
    // One change at the end of the queue: a tick or a session thread never sees
    // half a script, and the window redraws once.
    m_queueList.edit([&entries](SharedList::Lines& lines, SharedList::Selection&, int&) {
        lines.insert(lines.end(), std::make_move_iterator(entries.begin()),
                     std::make_move_iterator(entries.end()));
    });
}

std::vector<ScheduleTempName> CQuorvelDlg::AppendScheduleTemp(const std::vector<std::string>& names)
{
    return scheduleTemp_.append(QELTDataPath.get(), names, logOf(*this));
}

bool CQuorvelDlg::AppendScheduleTemp(const std::string& name)
{
    const ScheduleTempName kept = AppendScheduleTemp(std::vector<std::string>{name}).front();
    return kept == ScheduleTempName::Listed || kept == ScheduleTempName::Late;
}

std::vector<std::string> CQuorvelDlg::catchUpScheduleTemp()
{
    return scheduleTemp_.catchUp(QELTDataPath.get(), logOf(*this));
}

}  // namespace quorvel
