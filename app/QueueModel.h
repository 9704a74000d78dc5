#pragma once
// The transmit queue as the window's list view shows it: one row per queue line,
// text only. The window hands it the lines it read from the queue in one step;
// setLines() then changes only the rows that differ (the head taken by a tick is
// one row removed, a mail put before the head one row inserted), so a long
// queue is never rebuilt whole and the view keeps its place. User-interface
// thread only.

#include <QAbstractListModel>

#include <string>
#include <vector>

namespace quorvel {

class QueueModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Makes the rows equal to `lines`: the lines that match at the front and at
    // the back stay as they are; between them rows change in place, and the
    // surplus is removed or the shortfall inserted.
    void setLines(std::vector<std::string> lines);

private:
    std::vector<std::string> rows_;
};

}  // namespace quorvel
