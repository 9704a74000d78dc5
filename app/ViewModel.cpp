/*
 * Thread-shared state between the station's threads and its window: field texts, line lists, menu
 * and button states, and the title, combo text and text selection. Each setter changes its state
 * under that object's own mutex, raises a version counter, and only then, outside the lock, calls
 * the notifier. The notifier turns a burst of changes into one wake. A view compares the versions,
 * or calls changedSince or snapshot, to fetch only what changed since its last look.
 */
#include "app/ViewModel.h"

#include <algorithm>

namespace quorvel {

void ViewNotifier::setWake(std::function<void()> wake)
{
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void ViewNotifier::changed()
{
    // exchange returns the old flag: while a wake is still pending, this change rides on it and
    // calls nothing.
    if (pending_.exchange(true))
        return;
    // The wake is copied under the lock and called outside it, so a wake that reaches setWake or
    // this notifier again cannot deadlock on mutex_.
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        wake = wake_;
    }
    // With no wake set the flag is dropped again, so the first change after setWake still wakes.
    if (wake)
        wake();
    else
        pending_.store(false);
}

void FieldTexts::set(int id, std::string text)
{
    {
        std::lock_guard lock(mutex_);
        Field& f = fields_[id];
        // Only an unchanged text on a field that already has a version is skipped, so a field's
        // first set always counts as a change, even with an empty text.
        if (f.text == text && f.version != 0)
            return;
        f.text = std::move(text);
        f.version = ++version_;
    }
    notifier_.changed();
}

void FieldTexts::append(int id, const std::string& text, std::size_t keepLast)
{
    {
        std::lock_guard lock(mutex_);
        Field& f = fields_[id];
        f.text += text;
        // Keeps only the last keepLast characters: keepLast 5, "abcd" plus "efg" gives "abcdefg",
        // whose first 2 are erased to leave "cdefg".
        if (f.text.size() > keepLast)
            f.text.erase(0, f.text.size() - keepLast);
        f.version = ++version_;
    }
    notifier_.changed();
}

std::string FieldTexts::get(int id) const
{
    std::lock_guard lock(mutex_);
    auto it = fields_.find(id);
    return it == fields_.end() ? std::string() : it->second.text;
}

// The caller passes the *now of its previous call as `since`: with fields at versions 3 and 5 and
// since 4, only the field at 5 comes back.
std::map<int, std::string> FieldTexts::changedSince(std::uint64_t since, std::uint64_t* now) const
{
    std::lock_guard lock(mutex_);
    std::map<int, std::string> out;
    for (const auto& [id, f] : fields_)
        if (f.version > since)
            out[id] = f.text;
    if (now)
        *now = version_;
    return out;
}

std::size_t SharedList::size() const
{
    std::lock_guard lock(mutex_);
    return lines_.size();
}

std::vector<std::string> SharedList::lines() const
{
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
}

std::string SharedList::line(std::size_t index) const
{
    std::string out;
    // An index past the end leaves `out` empty.
    lineAt(index, &out);
    return out;
}

bool SharedList::lineAt(std::size_t index, std::string* out) const
{
    std::lock_guard lock(mutex_);
    if (index >= lines_.size())
        return false;
    *out = lines_[index];
    return true;
}

std::size_t SharedList::countOf(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    const auto it = keyCounts_.find(key);
    return it == keyCounts_.end() ? 0 : it->second;
}

// Keeps a count of lines per key, as keyOf_ gives it, so countOf needs no scan; a key whose count
// reaches zero is erased. Without keyOf_ nothing is counted and countOf returns 0.
void SharedList::countLocked(std::string_view line, bool added)
{
    if (!keyOf_)
        return;
    const std::string_view key = keyOf_(line);
    auto it = keyCounts_.find(key);
    if (added) {
        if (it == keyCounts_.end())
            keyCounts_.emplace(std::string(key), 1);
        else
            ++it->second;
    } else if (it != keyCounts_.end() && --it->second == 0) {
        keyCounts_.erase(it);
    }
}

void SharedList::recountLocked()
{
    if (!keyOf_)
        return;
    keyCounts_.clear();
    for (const std::string& line : lines_)
        countLocked(line, true);
}

// version_ moves on every change; linesVersion_ moves only when the lines themselves changed, so
// snapshot can leave them out after a selection or current change.
void SharedList::changedLocked(bool lines)
{
    ++version_;
    if (lines)
        ++linesVersion_;
}

void SharedList::append(std::string text)
{
    // size_t(-1) is clamped to the list's size in insert, so the line goes at the end.
    insert(std::size_t(-1), std::move(text));
}

void SharedList::insert(std::size_t index, std::string text)
{
    {
        std::lock_guard lock(mutex_);
        index = std::min(index, lines_.size());
        countLocked(text, true);
        lines_.insert(lines_.begin() + std::ptrdiff_t(index), std::move(text));
        selected_.insert(selected_.begin() + std::ptrdiff_t(index), false);
        // The current line keeps pointing at the same text: with current 2, an insert at 1 makes
        // it 3; -1 (none) stays -1.
        if (current_ >= int(index))
            ++current_;
        changedLocked();
    }
    notifier_.changed();
}

bool SharedList::erase(std::size_t index)
{
    {
        std::lock_guard lock(mutex_);
        if (index >= lines_.size())
            return false;
        countLocked(lines_[index], false);
        lines_.erase(lines_.begin() + std::ptrdiff_t(index));
        selected_.erase(selected_.begin() + std::ptrdiff_t(index));
        // Erasing the current line leaves no line current.
        if (current_ == int(index))
            current_ = -1;
        else if (current_ > int(index))
            --current_;
        changedLocked();
    }
    notifier_.changed();
    return true;
}

void SharedList::clear()
{
    assign({});
}

void SharedList::assign(std::vector<std::string> lines)
{
    {
        std::lock_guard lock(mutex_);
        // Every old line counts as dropped from the front, as lines trimmed by appendCapped do.
        droppedFront_ += lines_.size();
        lines_.assign(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
        recountLocked();
        selected_.assign(lines_.size(), false);
        current_ = -1;
        changedLocked();
    }
    notifier_.changed();
}

// Appends, then drops the oldest lines until at most `limit` remain: with limit 500 and 500 lines,
// the append makes 501, the first goes and droppedFront_ rises by 1. The new last line becomes the
// only selected line and the current one.
void SharedList::appendCapped(std::string text, std::size_t limit)
{
    {
        std::lock_guard lock(mutex_);
        countLocked(text, true);
        lines_.push_back(std::move(text));
        selected_.push_back(false);
        while (lines_.size() > limit) {
            countLocked(lines_.front(), false);
            lines_.pop_front();
            selected_.pop_front();
            ++droppedFront_;
        }
        std::fill(selected_.begin(), selected_.end(), false);
        selected_.back() = true;
        current_ = int(lines_.size()) - 1;
        changedLocked();
    }
    notifier_.changed();
}

std::vector<std::size_t> SharedList::selected() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < selected_.size(); ++i)
        if (selected_[i])
            out.push_back(i);
    return out;
}

void SharedList::setSelected(std::vector<std::size_t> indexes)
{
    {
        std::lock_guard lock(mutex_);
        std::fill(selected_.begin(), selected_.end(), false);
        // Indexes past the end are ignored.
        for (auto i : indexes)
            if (i < selected_.size())
                selected_[i] = true;
        changedLocked(/*lines=*/false);
    }
    notifier_.changed();
}

int SharedList::current() const
{
    std::lock_guard lock(mutex_);
    return current_;
}

void SharedList::setCurrent(int index)
{
    {
        std::lock_guard lock(mutex_);
        // Any index outside the list, negatives included, leaves no line current.
        current_ = (index >= 0 && index < int(lines_.size())) ? index : -1;
        changedLocked(/*lines=*/false);
    }
    notifier_.changed();
}

// `fn` gets the containers themselves; afterwards the key counts are rebuilt, the selection is cut
// or padded with unselected entries to the lines' length, and a current index past the end becomes
// -1.
void SharedList::edit(const std::function<void(Lines&, Selection&, int&)>& fn)
{
    {
        std::lock_guard lock(mutex_);
        fn(lines_, selected_, current_);
        // Whatever `fn` did to the lines (moved, removed, added) is counted anew.
        recountLocked();
        selected_.resize(lines_.size(), false);
        if (current_ >= int(lines_.size()))
            current_ = -1;
        changedLocked();
    }
    notifier_.changed();
}

std::uint64_t SharedList::version() const
{
    std::lock_guard lock(mutex_);
    return version_;
}

std::uint64_t SharedList::droppedFront() const
{
    std::lock_guard lock(mutex_);
    return droppedFront_;
}

// Lines are copied only when linesVersion_ differs from the caller's known one: known 7 and
// current 7 give linesIncluded false and no lines, but the selection and current line are always
// filled in.
SharedList::Snapshot SharedList::snapshot(std::uint64_t knownLinesVersion) const
{
    Snapshot out;
    std::lock_guard lock(mutex_);
    out.version = version_;
    out.linesVersion = linesVersion_;
    out.linesIncluded = linesVersion_ != knownLinesVersion;
    if (out.linesIncluded)
        out.lines.assign(lines_.begin(), lines_.end());
    for (std::size_t i = 0; i < selected_.size(); ++i)
        if (selected_[i])
            out.selected.push_back(i);
    out.current = current_;
    return out;
}

void MenuState::setChecked(unsigned id, bool checked)
{
    {
        std::lock_guard lock(mutex_);
        checked_[id] = checked;
        ++version_;
    }
    notifier_.changed();
}

void MenuState::setEnabled(unsigned id, bool enabled)
{
    {
        std::lock_guard lock(mutex_);
        enabled_[id] = enabled;
        ++version_;
    }
    notifier_.changed();
}

bool MenuState::checked(unsigned id) const
{
    std::lock_guard lock(mutex_);
    auto it = checked_.find(id);
    return it != checked_.end() && it->second;
}

bool MenuState::enabled(unsigned id) const
{
    std::lock_guard lock(mutex_);
    auto it = enabled_.find(id);
    // An id never set counts as enabled; for checked, a missing id counts as unchecked.
    return it == enabled_.end() || it->second;
}

void MenuState::checkRadio(unsigned first, unsigned last, unsigned id)
{
    {
        std::lock_guard lock(mutex_);
        // Clears first through last inclusive, then checks `id`, which need not lie in that range.
        for (unsigned i = first; i <= last; ++i)
            checked_[i] = false;
        checked_[id] = true;
        ++version_;
    }
    notifier_.changed();
}

void MenuState::enableRange(unsigned first, unsigned last, bool enabled)
{
    {
        std::lock_guard lock(mutex_);
        for (unsigned i = first; i <= last; ++i)
            enabled_[i] = enabled;
        ++version_;
    }
    notifier_.changed();
}

std::uint64_t MenuState::version() const
{
    std::lock_guard lock(mutex_);
    return version_;
}

void ButtonStates::setEnabled(int id, bool enabled)
{
    {
        std::lock_guard lock(mutex_);
        // A new id always counts as a change; an existing id with the same value returns without a
        // version step or a wake.
        auto [it, added] = enabled_.try_emplace(id, enabled);
        if (!added && it->second == enabled)
            return;
        it->second = enabled;
        ++version_;
    }
    notifier_.changed();
}

bool ButtonStates::enabled(int id) const
{
    std::lock_guard lock(mutex_);
    auto it = enabled_.find(id);
    return it == enabled_.end() || it->second;
}

std::uint64_t ButtonStates::version() const
{
    std::lock_guard lock(mutex_);
    return version_;
}

// Title, combo text and text selection share miscMutex and one miscVersion, so a change to any of
// them marks all three for the view.
void ViewModel::setTitle(std::string text)
{
    {
        std::lock_guard lock(miscMutex);
        title = std::move(text);
        ++miscVersion;
    }
    notifier.changed();
}

std::string ViewModel::getTitle()
{
    std::lock_guard lock(miscMutex);
    return title;
}

void ViewModel::setComboText(std::string text)
{
    {
        std::lock_guard lock(miscMutex);
        comboText = std::move(text);
        ++miscVersion;
    }
    notifier.changed();
}

std::string ViewModel::getComboText()
{
    std::lock_guard lock(miscMutex);
    return comboText;
}

void ViewModel::setTextSelection(int from, int to)
{
    {
        std::lock_guard lock(miscMutex);
        textSelection = {from, to};
        ++miscVersion;
    }
    notifier.changed();
}

}  // namespace quorvel
