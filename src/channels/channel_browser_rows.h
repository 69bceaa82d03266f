#pragma once
// The rows of the channel browser ("Add a Channel"): which channels it offers, the
// filter, the order (system channels pinned on top) and the texts of its cells. No
// widgets here; AddChannelDialog shows what these give.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace tarvex {

enum ChannelBrowserColumn {
    BROWSER_ID_COLUMN,
    BROWSER_CHANNEL_COLUMN,
    BROWSER_LOCATION_COLUMN,
    BROWSER_COUNT_COLUMN,
    BROWSER_LANGUAGE_COLUMN,
    BROWSER_OWNER_COLUMN,
    BROWSER_COLUMN_COUNT
};
inline constexpr int BROWSER_DEFAULT_SORT_COLUMN = BROWSER_CHANNEL_COLUMN;

// "ID#", "CHANNEL", "LOCATION", "COUNT", "LANGUAGE", "OWNER".
const QStringList& channel_browser_headers();

// The channel display rows the browser offers: not on the Dashboard list, neither owned
// nor administered by the account (ids and callsigns compared ignoring case), in order.
QVariantList channel_browser_offered(const QVariantList& rows, const QSet<QString>& dashboard_ids,
                                     const QString& account_callsign);

// The channel id of a row; a row with only a name gets the id of the system channel of
// that name (empty when there is none).
QString channel_browser_row_id(const QVariantMap& row);

// The case-folded text of `column` the rows sort by (empty when the key is absent).
QString channel_browser_sort_key(const QVariantMap& row, int column);
// The blank-joined, case-folded texts the filter looks in.
QString channel_browser_haystack(const QVariantMap& row);

struct ChannelBrowserCells {
    QStringList texts;  // one per column
    // The location's icon: the globe for a worldwide location, else (or when the globe
    // is missing) the flag file ("<code>.svg", only ever two letters) of the country code.
    bool worldwide = false;
    QString flag_file;
};
ChannelBrowserCells channel_browser_cells(const QVariantMap& row);

// One visit's channels with what refills need prepared once: keys, filter texts, cells.
class ChannelBrowserRows {
public:
    struct Entry {
        QVariantMap record;
        ChannelBrowserCells cells;
        int system_rank = -1;  // 0 Worldwide, 1 Audio Test, -1 any other
        // Made when first needed (a visit that never filters or sorts by a column
        // never makes them), so opening the browser prepares only what it shows.
        mutable QString haystack;
        mutable bool haystack_made = false;
        mutable QStringList sort_keys;  // one per column, empty until made
        mutable unsigned sort_keys_made = 0;  // a bit per column
    };

    explicit ChannelBrowserRows(const QVariantList& channels = {});
    // The same, taking over from an earlier visit's rows what they prepared for a channel
    // at the same place with the same record, so a visit after one over an unchanged
    // list prepares nothing again.
    ChannelBrowserRows(const QVariantList& channels, const ChannelBrowserRows& earlier);

    int size() const { return static_cast<int>(entries_.size()); }
    const Entry& at(int index) const { return entries_.at(index); }

    // Indices of the channels whose texts hold the trimmed, case-folded needle (all when
    // it is empty), in list order.
    QList<int> filtered(const QString& text) const;
    // The indices in the browser's order: Worldwide, then Audio Test, then the rest by the
    // column's key as text; equal keys keep their order, descending reverses the keys.
    QList<int> ordered(const QList<int>& indices, int column, bool descending) const;

private:
    void prepare(const QVariantList& channels, const QList<Entry>& earlier);

    QList<Entry> entries_;
};

}  // namespace tarvex
