#pragma once
// What the main window shows, kept in thread-safe state that any thread may
// change. The widgets only read it, on the user-interface thread, when the
// notifier tells them something changed.

#include "scheduler/QueueTime.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvel {

// Coalesces "the view changed" from any thread into one call of `wake` until the
// window has refreshed (acknowledge()).
class ViewNotifier {
public:
    void setWake(std::function<void()> wake);
    void changed();
    void acknowledge() { pending_.store(false); }

private:
    std::mutex mutex_;
    std::function<void()> wake_;
    std::atomic<bool> pending_{false};
};

// The texts of the window's edit fields, by control id.
class FieldTexts {
public:
    explicit FieldTexts(ViewNotifier& notifier) : notifier_(notifier) {}
    void set(int id, std::string text);
    std::string get(int id) const;
    // Appends to the field as one step, keeping its last `keepLast` characters.
    void append(int id, const std::string& text, std::size_t keepLast);
    // Fields changed since `since`, with the version now reached.
    std::map<int, std::string> changedSince(std::uint64_t since, std::uint64_t* now) const;

private:
    struct Field {
        std::string text;
        std::uint64_t version = 0;
    };
    ViewNotifier& notifier_;
    mutable std::mutex mutex_;
    std::map<int, Field> fields_;
    std::uint64_t version_ = 0;
};

// A list box's lines with its selection and current line. A list made with a
// key function also counts its lines by key (the queue: by file field; a key
// may stand on several lines), kept under the lines' lock and brought in step
// by every change of them, so countOf() costs the same for any length.
class SharedList {
public:
    using KeyOf = std::string_view (*)(std::string_view line);
    explicit SharedList(ViewNotifier& notifier, KeyOf keyOf = nullptr) : notifier_(notifier), keyOf_(keyOf) {}

    // How many lines have the key `key` (0 for a list without a key function).
    std::size_t countOf(std::string_view key) const;

    std::size_t size() const;
    std::vector<std::string> lines() const;
    std::string line(std::size_t index) const;  // empty past the end
    bool lineAt(std::size_t index, std::string* out) const;

    void append(std::string text);
    void insert(std::size_t index, std::string text);  // index past the end appends
    bool erase(std::size_t index);
    void clear();
    void assign(std::vector<std::string> lines);
    // Appends and drops the oldest lines beyond `limit`; selects the new line.
    void appendCapped(std::string text, std::size_t limit);

    std::vector<std::size_t> selected() const;
    void setSelected(std::vector<std::size_t> indexes);
    int current() const;  // -1 when none
    void setCurrent(int index);

    // Runs `fn` with the lines under the lock: one indivisible change.
    using Lines = std::deque<std::string>;
    using Selection = std::deque<bool>;
    void edit(const std::function<void(Lines& lines, Selection& selected, int& current)>& fn);

    std::uint64_t version() const;
    // Lines dropped from the front since the list was created (the window uses
    // it to keep a long list in step without copying all of it).
    std::uint64_t droppedFront() const;

    // What a view shows of the list, read in one step: every change counts in
    // `version`, a change of the lines also in `linesVersion`.
    struct Snapshot {
        std::uint64_t version = 0;
        std::uint64_t linesVersion = 0;
        bool linesIncluded = false;  // the lines changed since the version given
        std::vector<std::string> lines;
        std::vector<std::size_t> selected;  // ascending
        int current = -1;
    };
    // The lines are copied only when they changed since `knownLinesVersion`.
    Snapshot snapshot(std::uint64_t knownLinesVersion) const;

private:
    void changedLocked(bool lines = true);
    // The count of `line`'s key goes up (`added`) or down by one.
    void countLocked(std::string_view line, bool added);
    void recountLocked();

    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };

    ViewNotifier& notifier_;
    const KeyOf keyOf_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> keyCounts_;
    // Lines come and go at both ends (a mail before the head, the head taken,
    // the oldest log line dropped) at a cost that does not grow with the list.
    Lines lines_;
    Selection selected_;
    int current_ = -1;
    std::uint64_t version_ = 0;
    std::uint64_t linesVersion_ = 0;
    std::uint64_t droppedFront_ = 0;
};

// Check marks and gray states of the menu items, by numeric id: stored settings
// hold menu ids, so ranges of ids are meaningful.
class MenuState {
public:
    explicit MenuState(ViewNotifier& notifier) : notifier_(notifier) {}

    void setChecked(unsigned id, bool checked);
    void setEnabled(unsigned id, bool enabled);
    bool checked(unsigned id) const;
    bool enabled(unsigned id) const;  // items are enabled unless grayed
    // Unchecks first..last, then checks `id` (which need not lie in the range).
    void checkRadio(unsigned first, unsigned last, unsigned id);
    void enableRange(unsigned first, unsigned last, bool enabled);

    std::uint64_t version() const;

private:
    ViewNotifier& notifier_;
    mutable std::mutex mutex_;
    std::map<unsigned, bool> checked_;
    std::map<unsigned, bool> enabled_;
    std::uint64_t version_ = 0;
};

// Enabled states of the window's push buttons, by control id; a button is
// enabled unless set otherwise.
class ButtonStates {
public:
    explicit ButtonStates(ViewNotifier& notifier) : notifier_(notifier) {}

    void setEnabled(int id, bool enabled);
    bool enabled(int id) const;
    std::uint64_t version() const;

private:
    ViewNotifier& notifier_;
    mutable std::mutex mutex_;
    std::map<int, bool> enabled_;
    std::uint64_t version_ = 0;
};

// Everything the window shows.
struct ViewModel {
    ViewNotifier notifier;
    FieldTexts fields{notifier};
    SharedList logList{notifier};
    // Counted by file field: the mail store asks whether a name is queued.
    SharedList queueList{notifier, [](std::string_view line) { return SplitQueueEntry(line).fileField; }};
    SharedList fileList{notifier};
    MenuState menu{notifier};
    ButtonStates buttons{notifier};

    std::mutex miscMutex;
    std::string title;          // window title
    std::string comboText;      // what the file combo box holds
    std::pair<int, int> textSelection{-1, -1};  // selection in the text window
    std::uint64_t miscVersion = 0;

    void setTitle(std::string text);
    std::string getTitle();
    void setComboText(std::string text);
    std::string getComboText();
    void setTextSelection(int from, int to);
};

}  // namespace quorvel
