#pragma once
// The Online Users list as a model: one row per member station, then one per linked
// channel. Rows keep their data when reordered; a reorder happens only when the order
// really changes, and it moves the rows rather than rebuilding them.

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariant>

namespace tarvex {

// The place of a row in the live order: talkers first, then queued rows, then the
// rest in the server's activity order.
inline constexpr int ACTIVE_ORDER_KEY = 0;
inline constexpr int QUEUED_ORDER_KEY = 100;
inline constexpr int OTHER_ORDER_BASE = 1000;
inline constexpr int MISSING_ORDER_POSITION = 10000;

// `position`: the row's place in the activity order, or -1 when it is not there.
int station_order_key(bool active, bool queued, int position);
// The row indices sorted by key, equal keys keeping their present order.
QList<int> stable_order(const QList<int>& keys);

class StationListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Row = QHash<int, QVariant>;  // role to value; Qt::DisplayRole holds the text

    explicit StationListModel(QObject* parent = nullptr);

    void clear();
    void append(const Row& row);
    // Replaces every row in one reset (a refill of thousands of rows would otherwise
    // make the view handle thousands of inserts). Gives back the rows it replaced, so the
    // caller chooses when thousands of them are freed.
    QList<Row> set_rows(QList<Row> rows);
    QList<Row> take_rows();
    const Row& row(int index) const { return rows_.at(index); }
    void set_value(int index, int role, const QVariant& value);
    // Moves the rows into `order` (a permutation of the row indices); false when it is
    // the present order, in which case nothing moves.
    bool apply_order(const QList<int>& order);
    QStringList texts() const;
    // Changes whenever rows are added, removed, replaced or moved (not when a value is set).
    quint64 revision() const { return revision_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<Row> rows_;
    quint64 revision_ = 0;
};

}  // namespace tarvex
