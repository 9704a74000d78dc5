// The scheduler's operations of the main window: Scripted Commands, the schedule
// scripts read into the queue, the names of stored mails added to
// "schedule_temp.lst", and the record of mails not yet sent under autostart.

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

bool CQuorvelDlg::keepUnsentMails(const std::vector<std::string>& names)
{
    return unsentMails_.add(QELTDataPath.get(), names);
}

void CQuorvelDlg::unsentMailsLeave(const std::vector<std::string>& names)
{
    std::vector<std::string> leaving;
    for (const std::string& name : names) {
        if (unsentMails_.holds(name) && name != fileOnTheAir_ && m_queueList.countOf(name) == 0)
            leaving.push_back(name);
    }
    if (!leaving.empty())
        unsentMails_.remove(QELTDataPath.get(), leaving);
}

void CQuorvelDlg::takeUnsentMailsAtStart()
{
    const std::vector<std::string> names = unsentMails_.load(QELTDataPath.get(), logOf(*this));
    if (st.QELTAutoStart || names.empty())
        return;
    // Without autostart the list keeps them (or its record of late names),
    // after the names that waited there already.
    catchUpScheduleTemp();
    const std::vector<ScheduleTempName> kept = AppendScheduleTemp(names);
    std::vector<std::string> listed;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (kept[i] == ScheduleTempName::Listed || kept[i] == ScheduleTempName::Late)
            listed.push_back(names[i]);
    }
    unsentMails_.remove(QELTDataPath.get(), listed);
}

void CQuorvelDlg::queueUnsentMails()
{
    for (const std::string& name : unsentMails_.names()) {
        if (name != fileOnTheAir_)
            queueEntry(name, 0, 0, "OnReload");
    }
}

}  // namespace quorvel
