// The transmit queue: the lines of the queue list, head first.

#include "app/DataFolder.h"
#include "app/QuorvelDlg.h"
#include "scheduler/QueueTime.h"
#include "scheduler/ScheduleTempFile.h"

#include <algorithm>

namespace quorvel {


bool CQuorvelDlg::queueEntry(const std::string& fileField, std::size_t before, std::size_t timingLine,
                             const std::string& who)
{
    if (fileField.size() > kMaxFileFieldChars) {
        AddLog(who + " : Name too long for the queue, not queued: " + fileField.substr(0, 60) + "...");
        return false;
    }
    std::string timing;
    const std::int64_t now = clock().wallSeconds();
    std::int64_t t = now;
    if (m_queueList.lineAt(timingLine, &timing) && SplitQueueEntry(timing).words == 3) {
        t = ParseQueueTime(timing) - 10;
        if (t < 0)
            t = now + 10;
    }
    const std::string entry = FormatQueueEntry(t, fileField);
    if (st.QELTAutoStart)
        m_queueList.append(entry);
    else
        m_queueList.insert(before, entry);
    return true;
}

void CQuorvelDlg::OnAddFile()
{
    std::string text = view.getComboText();
    if (text.empty()) {
        FillFileList();
        return;
    }
    const int current = m_queueList.current();
    const std::size_t line = current < 0 ? 0 : std::size_t(current);
    if (queueEntry(text.substr(0, 254), line, line, "OnAddFile"))
        view.setComboText("");
}

bool CQuorvelDlg::OnWindowDoubleClick(bool onFileCombo)
{
    if (view.getComboText().empty())
        return false;
    if (onFileCombo)
        OnDblclkFileCombo();
    else
        OnAddFile();
    return true;
}

bool CQuorvelDlg::queueTakesName(const std::string& name)
{
    return IsPlainDataFileName(name) && name.size() <= kMaxFileFieldChars;
}

bool CQuorvelDlg::SubmitToQueue(const std::string& name)
{
    return callOnUiThread([this, name] {
        // Names from the network follow the rule of schedule_temp.lst's names.
        if (!IsPlainDataFileName(name)) {
            AddLog("SubmitToQueue : Refused unsafe file name <" + name + ">");
            return false;
        }
        // Before the head line, timed from it; the operator's combo text and
        // current line are left alone.
        if (!queueEntry(name, 0, 0, "SubmitToQueue"))
            return false;
        if (st.schedulerEnableIni != 0 && st.QELTAutoStart == 0 && st.QELTSchedulerStartEnabled != 0)
            CmEnable();
        return true;
    });
}

void CQuorvelDlg::OnRemoveSelected()
{
    std::vector<std::string> removed;
    m_queueList.edit([&removed](SharedList::Lines& lines, SharedList::Selection& selected, int& current) {
        for (std::size_t i = lines.size(); i-- > 0;) {
            if (!selected[i])
                continue;
            removed.emplace_back(SplitQueueEntry(lines[i]).fileField);
            lines.erase(lines.begin() + std::ptrdiff_t(i));
            selected.erase(selected.begin() + std::ptrdiff_t(i));
            if (current == int(i))
                current = -1;
            else if (current > int(i))
                --current;
        }
    });
    // A mail unsent under autostart that the operator took off is not queued again.
    unsentMailsLeave(removed);
}

void CQuorvelDlg::OnClearQueue()
{
    // The queue changes on this thread only (the sessions' submissions come
    // here too), so what is read is what is cleared.
    std::vector<std::string> removed;
    for (const std::string& line : m_queueList.lines())
        removed.emplace_back(SplitQueueEntry(line).fileField);
    m_queueList.clear();
    unsentMailsLeave(removed);
}

void CQuorvelDlg::OnMoveToTop()
{
    // One indivisible change: a tick cannot take the head, nor a reload clear the
    // queue, between two moves.
    m_queueList.edit([](SharedList::Lines& lines, SharedList::Selection& selected, int& current) {
        if (std::find(selected.begin(), selected.end(), true) == selected.end())
            return;
        SharedList::Lines moved, rest;
        for (std::size_t i = 0; i < lines.size(); ++i)
            (selected[i] ? moved : rest).push_back(std::move(lines[i]));
        lines = std::move(moved);
        lines.insert(lines.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
        selected.assign(lines.size(), false);
        current = -1;
    });
}

void CQuorvelDlg::OnDblclkQueue()
{
    const int current = m_queueList.current();
    std::string line;
    if (!m_queueList.lineAt(current < 0 ? 0 : std::size_t(current), &line))
        return;
    const QueueEntryWords entry = SplitQueueEntry(line);
    const std::string file(entry.fileField);
    if (entry.words < 3 || file[0] == '$' || !isSafeRelativeName(file))
        return;
    window_->openInEditor(QELTDataPath.get() + file);
}

}  // namespace quorvel
