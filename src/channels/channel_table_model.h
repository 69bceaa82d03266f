#pragma once
// The model behind the channel table: one DashboardRow per table row, five columns.
// A refill whose rows are the same (same keys, same order) only updates the data of
// the rows that changed, so the views keep their row widgets; any other refill
// resets the model.

#include <QAbstractTableModel>
#include <QStringList>
#include <QVariantList>
#include <functional>

namespace tarvex {

class ChannelTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int COLUMN_COUNT = 5;

    // Pictures are made by the view side; the model asks for them per cell and role
    // (Qt::DecorationRole and the avatar master roles).
    using PictureProvider = std::function<QVariant(const QVariantMap& row, int column, int role)>;

    explicit ChannelTableModel(QObject* parent = nullptr);

    void set_picture_provider(PictureProvider provider) { pictures_ = std::move(provider); }

    // Replaces the rows. `friends`: the FRIENDS tab's cell texts. `location_in_widget`
    // says for a row whether a cell widget shows its location (its item then shows
    // none). Returns true when the model was reset (row widgets must be made again).
    bool set_rows(const QVariantList& rows, bool friends, const QStringList& headers,
                  const std::function<bool(const QVariantMap&)>& location_in_widget = {});
    // The same rows (same keys, same order) with some data changed, rows first to end
    // looked at: one signal per run of changed rows. False, changing nothing, when the
    // number of rows differs.
    bool update_rows(const QVariantList& rows, int first, int end);
    // Updates one row in place (same key); false when out of range.
    bool update_row(int row, const QVariantMap& data);

    const QVariantList& rows() const { return rows_; }
    QVariantMap row_at(int row) const;
    bool friends() const { return friends_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    void multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The text of a cell as the table shows it.
    QString cell_text(int row, int column) const;

private:
    QString cell_text(const QVariantMap& data, int row, int column) const;
    QVariant role_data(const QVariantMap& row, const QModelIndex& index, int role) const;
    void take_changed_rows(const QVariantList& rows, int first, int end);

    QVariantList rows_;
    QStringList keys_;
    QList<bool> location_in_widget_;
    QList<bool> sections_;  // per row: a section header or empty-section note
    QStringList headers_;
    bool friends_ = false;
    PictureProvider pictures_;
};

}  // namespace tarvex
