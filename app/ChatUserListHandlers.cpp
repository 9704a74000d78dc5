// The chat-user list's handlers and its Kill button.

#include "app/QuorvelDlg.h"

#include <cstdlib>
#include <optional>

namespace quorvel {

namespace {

// Name and PID are read as the list holds them, at most 255 characters each.
constexpr std::size_t kColumnTextMax = 255;

std::optional<ChatUserRow> firstSelected(const std::vector<ChatUserRow>& rows)
{
    for (const ChatUserRow& row : rows)
        if (row.selected)
            return row;
    return std::nullopt;
}

}  // namespace

void CQuorvelDlg::CmKill()
{
    const std::optional<ChatUserRow> row = firstSelected(m_chatUsers.rows());
    const std::string name = row ? row->user.substr(0, kColumnTextMax) : std::string();
    // The PID names the session's socket; the row's id is what reaches the
    // session, so a number the system has handed on meanwhile harms nobody.
    const std::string pid = row ? row->pid.substr(0, kColumnTextMax) : std::string();
    const long number = std::strtol(pid.c_str(), nullptr, 10);
    // The session may have ended between the click and now: its row is gone.
    if (number != 0 && m_chatUsers.kill(row->id))
        AddLog("Deleted Chat user " + name);
    else
        AddLog("Failed to delete chat user " + name);
    view.buttons.setEnabled(ids::IDC_KILL, false);
}

void CQuorvelDlg::OnClickChatList()
{
    view.buttons.setEnabled(ids::IDC_KILL, firstSelected(m_chatUsers.rows()).has_value());
}

void CQuorvelDlg::OnRclickChatList()
{
    const std::vector<ChatUserRow> rows = m_chatUsers.rows();
    if (rows.empty())
        return;
    m_chatUsers.setSelected(rows.front().id, false);
    view.buttons.setEnabled(ids::IDC_KILL, false);
}

}  // namespace quorvel
