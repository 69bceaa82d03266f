#pragma once
// The model behind the channel browser's table: the rows of one visit in the order
// shown, answering texts, tooltips, records and pictures on demand, so a refill of
// 1000 rows builds nothing per cell. Pictures are handed in as they are made (a row's
// pictures are kept for the visit, so refills show them at once) and announced with
// dataChanged.

#include "channels/channel_browser_rows.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <functional>

namespace tarvex {

class ChannelBrowserModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The LOCATION cell's icon (globe or flag); a null icon shows none.
    using LocationIcon = std::function<QIcon(const ChannelBrowserCells& cells)>;

    explicit ChannelBrowserModel(const QVariantList& channels, QObject* parent = nullptr);
    // Takes over what an earlier visit's rows prepared (ChannelBrowserRows).
    ChannelBrowserModel(const QVariantList& channels, const ChannelBrowserRows& earlier, QObject* parent = nullptr);

    const ChannelBrowserRows& rows() const { return rows_; }
    void set_location_icon(LocationIcon icon) { location_icon_ = std::move(icon); }

    // Shows these channel rows (indices into rows()) in this order.
    void show_rows(const QList<int>& order);
    const QList<int>& shown() const { return shown_; }
    // The channel row shown in a table row; -1 out of range.
    int channel_row(int table_row) const;
    QVariantMap record(int table_row) const;

    // A channel row's pictures; each is set once per visit, also when null.
    bool has_icon(int channel_row) const { return icons_.contains(channel_row); }
    bool has_source(int channel_row) const { return sources_.contains(channel_row); }
    void set_icon(int channel_row, const QIcon& icon);
    void set_source(int channel_row, const QPixmap& source);
    // True when some shown row still lacks a picture.
    bool pictures_missing() const;

    // The table row whose text in `column` is the widest by `width` (-1 when none).
    int widest_row(int column, const std::function<int(const QString&)>& width) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void announce(int channel_row, const QList<int>& roles);

    ChannelBrowserRows rows_;
    QList<int> shown_;
    QList<int> table_row_of_;  // by channel row; -1 when not shown
    LocationIcon location_icon_;
    mutable QHash<int, QIcon> location_icons_;  // by channel row, made when first asked
    QHash<int, QIcon> icons_;                   // by channel row
    QHash<int, QPixmap> sources_;               // by channel row
};

}  // namespace tarvex
