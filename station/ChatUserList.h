#pragma once
// The rows of the chat-user list: one per logged-in chat or ADMIN user, in
// login order, plus the "CHAT DISABLED" / "ADMIN DISABLED" rows of a listener
// that is not started. Sessions add and remove their own rows from their
// threads; the window shows the rows and selects them. Any thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel {

struct ChatUserRow {
    std::string user;       // "Chat User"
    std::string loginTime;  // "Login Time", "%02d/%02d %02d:%02d:%02d"
    std::string pid;        // "PID": the session's socket number, "%d"
    std::string address;    // "IP Address", "%03d.%03d.%03d.%03d"
    // Set by the list: which row this is (0 for none), and whether the row is
    // selected in the window.
    std::uint64_t id = 0;
    bool selected = false;
};

class ChatUserList {
public:
    // Appends a row. `kill` (may be empty) disconnects its session; it is called
    // at most once, by kill(), on the calling thread, and must not block.
    std::uint64_t add(ChatUserRow row, std::function<void()> kill = {});
    // Removes the row; false when it is gone already.
    bool remove(std::uint64_t id);
    std::vector<ChatUserRow> rows() const;
    std::size_t size() const;

    // The whole list takes no clicks (a listener that is not started).
    void setEnabled(bool enabled);
    bool enabled() const;

    void setSelected(std::uint64_t id, bool selected);
    // Removes the row and calls its kill; false when it is gone already.
    bool kill(std::uint64_t id);

    // Called after every change, on the changing thread; must not block.
    void setChangeHook(std::function<void()> hook);
    std::uint64_t version() const;

private:
    void changed(std::unique_lock<std::mutex>& lock);

    struct Entry {
        ChatUserRow row;
        std::function<void()> kill;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::uint64_t nextId_ = 1;
    std::uint64_t version_ = 0;
    bool enabled_ = true;
    std::function<void()> hook_;
};

}  // namespace quorvel
