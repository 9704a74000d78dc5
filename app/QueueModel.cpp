/*
 * A list model shows a vector of strings as Latin-1 display text, one row per string, with no
 * children. setLines trims the run that matches at the front and at the back, overwrites the
 * middle in place, then removes or inserts only the difference, emitting the matching Qt signals.
 */
#include "app/QueueModel.h"

#include "app/Latin1Text.h"

#include <algorithm>
#include <iterator>

namespace quorvel {

int QueueModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant QueueModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= int(rows_.size()))
        return {};
    return latin1(rows_[std::size_t(index.row())]);
}

void QueueModel::setLines(std::vector<std::string> lines)
{
    const std::size_t oldCount = rows_.size(), newCount = lines.size();
    const std::size_t shorter = std::min(oldCount, newCount);
    std::size_t front = 0;
    while (front < shorter && rows_[front] == lines[front])
        ++front;
    std::size_t back = 0;
    // Bounded by shorter - front so the matched front and back never overlap; old [a,b,c] and new
    // [a,c] give front 1, back 1, and row b removed.
    while (back < shorter - front && rows_[oldCount - 1 - back] == lines[newCount - 1 - back])
        ++back;

    // Rows front .. front + inPlace - 1 change their text; then rows go or come.
    const std::size_t oldMiddle = oldCount - front - back, newMiddle = newCount - front - back;
    const std::size_t inPlace = std::min(oldMiddle, newMiddle);
    auto line = [&](std::size_t i) { return lines.begin() + std::ptrdiff_t(i); };
    auto row = [&](std::size_t i) { return rows_.begin() + std::ptrdiff_t(i); };
    if (inPlace > 0) {
        // Moving out of `lines` is fine because it is owned by value and only the moved ranges are
        // read.
        std::move(line(front), line(front + inPlace), row(front));
        emit dataChanged(index(int(front)), index(int(front + inPlace - 1)), {Qt::DisplayRole});
    }
    const std::size_t at = front + inPlace;
    if (oldMiddle > newMiddle) {
        const std::size_t gone = oldMiddle - newMiddle;
        beginRemoveRows({}, int(at), int(at + gone - 1));
        rows_.erase(row(at), row(at + gone));
        endRemoveRows();
    } else if (newMiddle > oldMiddle) {
        const std::size_t come = newMiddle - oldMiddle;
        beginInsertRows({}, int(at), int(at + come - 1));
        // Rows front..at already match, so the new rows come from the same index `at` in `lines`.
        rows_.insert(row(at), std::make_move_iterator(line(at)), std::make_move_iterator(line(at + come)));
        endInsertRows();
    }
}

}  // namespace quorvel
