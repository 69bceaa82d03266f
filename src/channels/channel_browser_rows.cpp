/*
 * Turns channel records into what a list view needs: the channels on offer, the cell texts, and
 * index lists for a filter and a sort. ChannelBrowserRows keeps one entry per channel in list
 * order; filtered() gives indices into those entries and ordered() arranges indices, so a caller
 * filters first and hands the result on. Cells and the system rank are worked out at construction,
 * filter texts and sort keys on first use. The latter are written into mutable fields by const
 * methods, so calls on one object from several threads must not overlap.
 */
#include "channels/channel_browser_rows.h"

#include "channels/dashboard_rows.h"
#include "session/constants.h"
#include "session/record_fields.h"
#include "session/server_records.h"

#include <algorithm>

namespace tarvex {

namespace {
const QString kDash = QStringLiteral("\u2014");

QString folded(const QString& text)
{
    return text.trimmed().toCaseFolded();
}

// A text field, empty when absent, blank or a null value.
QString present_text(const QVariantMap& row, const QString& key)
{
    const QString value = text_field(row, key);
    return value.trimmed().isEmpty() ? QString() : value;
}

// The list must follow the order of ChannelBrowserColumn. A column out of range is clamped: -1
// gives "channel_number" and 9 gives "owner". The reference points into the static list, so it
// outlives the call.
const QString& sort_field(int column)
{
    static const QStringList fields = {"channel_number", "name", "location", "users", "primary_language", "owner"};
    return fields.at(std::clamp(column, 0, static_cast<int>(fields.size()) - 1));
}

// The id comes through channel_browser_row_id(), so a row that carries just a system channel's
// name is ranked as well.
int system_rank(const QVariantMap& row)
{
    const QString id = channel_browser_row_id(row);
    if (id == WORLDWIDE_CHANNEL_ID) {
        return 0;
    }
    if (id == AUDIO_TEST_CHANNEL_ID) {
        return 1;
    }
    return -1;
}
}  // namespace

const QStringList& channel_browser_headers()
{
    static const QStringList headers = {"ID#", "CHANNEL", "LOCATION", "COUNT", "LANGUAGE", "OWNER"};
    return headers;
}

QVariantList channel_browser_offered(const QVariantList& rows, const QSet<QString>& dashboard_ids,
                                     const QString& account_callsign)
{
    // Compared without folded copies (a case-insensitive comparison folds the same way):
    // the window offers a thousand rows at each opening.
    static const QString kChannelId = QStringLiteral("channel_id");
    static const QString kOwner = QStringLiteral("owner");
    static const QString kAdmins = QStringLiteral("admin_callsigns");
    QSet<QString> on_dashboard;
    // Folding the ids once into a set makes the test of a row a lookup instead of a scan. The
    // row's id below has to be folded the same way, or equal ids would miss each other.
    for (const QString& id : dashboard_ids) {
        on_dashboard.insert(folded(id));
    }
    const QString account = account_callsign.trimmed();
    const auto is_account = [&account](const QString& callsign) {
        return callsign.trimmed().compare(account, Qt::CaseInsensitive) == 0;
    };
    QVariantList offered;
    offered.reserve(rows.size());
    for (const QVariant& item : rows) {
        const QVariantMap row = item.toMap();
        if (!on_dashboard.isEmpty() && on_dashboard.contains(folded(text_field(row, kChannelId)))) {
            continue;
        }
        // With a blank account this test must be skipped: a row without an owner would compare
        // equal to it and be dropped.
        if (!account.isEmpty()) {
            if (is_account(text_field(row, kOwner))) {
                continue;
            }
            if (row.contains(kAdmins)) {
                const QStringList admins = text_list_field(row, kAdmins);
                if (std::any_of(admins.cbegin(), admins.cend(), is_account)) {
                    continue;
                }
            }
        }
        // The variant goes on as it came, so the map inside stays shared with the input rather
        // than being rebuilt.
        offered << item;
    }
    return offered;
}

QString channel_browser_row_id(const QVariantMap& row)
{
    const QString id = text_field(row, QStringLiteral("channel_id")).trimmed();
    if (!id.isEmpty()) {
        return id;
    }
    // The name has to match exactly, case included, whereas the id above is trimmed first.
    const QString name = text_field(row, QStringLiteral("name"));
    for (const SystemChannel& channel : SYSTEM_CHANNELS()) {
        if (channel.name == name) {
            return channel.channel_id;
        }
    }
    return QString();
}

// Sorting is by text, not by number: "10/50" comes before "9/50". The key is read from the record,
// not from the cell, so a row that shows a dash for a missing location sorts as empty text, first
// when ascending.
QString channel_browser_sort_key(const QVariantMap& row, int column)
{
    return text_field(row, sort_field(column)).toCaseFolded();
}

// The join lets a needle run across neighbouring fields: number "12" and name "Alpha" give "12
// alpha", which "2 al" finds. Reordering the fields changes such matches.
QString channel_browser_haystack(const QVariantMap& row)
{
    static const QStringList fields = {"channel_number", "name",     "location", "country",   "country_code",
                                       "category",       "type",     "owner",    "channel_id"};
    QStringList parts;
    parts.reserve(fields.size());
    for (const QString& field : fields) {
        parts << text_field(row, field);
    }
    return parts.join(QLatin1Char(' ')).toCaseFolded();
}

ChannelBrowserCells channel_browser_cells(const QVariantMap& row)
{
    const ChannelRecord channel(row);
    ChannelBrowserCells cells;
    cells.texts.reserve(BROWSER_COLUMN_COUNT);
    // The texts are read by column, so these appends have to stay in the order of
    // ChannelBrowserColumn, one for each column.
    cells.texts << channel.channel_number_text();
    cells.texts << text_field(row, QStringLiteral("name"));

    const QString location = present_text(row, QStringLiteral("location"));
    cells.texts << (location.isEmpty() ? kDash : location);
    cells.worldwide = location.trimmed().compare(QLatin1String("worldwide"), Qt::CaseInsensitive) == 0;
    cells.flag_file = flag_file_name(text_field(row, QStringLiteral("country_code")).trimmed());

    QString count = present_text(row, QStringLiteral("users"));
    // Ready-made text in the record wins. Without it the count is built from the connected count
    // and the limit: 3 and 50 give "3/50".
    if (count.isEmpty()) {
        const qint64 members = as_list(row.value(QStringLiteral("members"))).size();
        count = QStringLiteral("%1/%2").arg(channel.connected_count(members)).arg(channel.connection_limit());
    }
    cells.texts << count;

    QString language = present_text(row, QStringLiteral("primary_language"));
    // A blank value counts as absent, so the choice falls from primary_language to language and
    // then to "English".
    if (language.isEmpty()) {
        language = present_text(row, QStringLiteral("language"));
    }
    cells.texts << (language.isEmpty() ? QStringLiteral("English") : language);

    const QString owner = present_text(row, QStringLiteral("owner"));
    cells.texts << (owner.isEmpty() ? kDash : owner);
    return cells;
}

ChannelBrowserRows::ChannelBrowserRows(const QVariantList& channels)
{
    prepare(channels, {});
}

ChannelBrowserRows::ChannelBrowserRows(const QVariantList& channels, const ChannelBrowserRows& earlier)
{
    prepare(channels, earlier.entries_);
}

// Entries are matched by place. With earlier rows A, B and new rows X, A, B, X meets A, A meets B
// and B has no counterpart, so all three are prepared afresh.
void ChannelBrowserRows::prepare(const QVariantList& channels, const QList<Entry>& earlier)
{
    entries_.reserve(channels.size());
    for (const QVariant& item : channels) {
        const qsizetype at = entries_.size();
        if (at < earlier.size()) {
            // A record left alone shares its map with the earlier one: compared at once.
            const Entry& before = earlier.at(at);
            const QVariantMap record = item.toMap();
            if (record == before.record) {
                // The copy brings along any filter text and sort keys already made, with their
                // flags. They stay valid because they derive from the record alone.
                entries_.append(before);
                continue;
            }
        }
        Entry entry;
        entry.record = item.toMap();
        entry.cells = channel_browser_cells(entry.record);
        entry.system_rank = system_rank(entry.record);
        entries_.append(std::move(entry));
    }
}

QList<int> ChannelBrowserRows::filtered(const QString& text) const
{
    const QString needle = folded(text);
    QList<int> out;
    out.reserve(entries_.size());
    for (int i = 0; i < size(); ++i) {
        const Entry& entry = entries_.at(i);
        // An empty needle lets all rows through without building a single filter text.
        if (!needle.isEmpty() && !entry.haystack_made) {
            entry.haystack = channel_browser_haystack(entry.record);
            entry.haystack_made = true;
        }
        if (needle.isEmpty() || entry.haystack.contains(needle)) {
            out.append(i);
        }
    }
    return out;
}

QList<int> ChannelBrowserRows::ordered(const QList<int>& indices, int column, bool descending) const
{
    // The clamp keeps both the shift and the index into sort_keys in range. Column 2, for
    // instance, uses bit 4.
    const int key = std::clamp(column, 0, BROWSER_COLUMN_COUNT - 1);
    QList<int> pinned;
    QList<int> rest;
    rest.reserve(indices.size());
    const unsigned bit = 1u << key;
    // All keys have to exist before the sorting starts, because the comparison reads sort_keys
    // without making them.
    for (int index : indices) {
        const Entry& entry = entries_.at(index);
        // The bit, not the text, tells whether a key was made, since the key of an absent field is
        // itself empty.
        if (!(entry.sort_keys_made & bit)) {
            if (entry.sort_keys.isEmpty()) {
                entry.sort_keys.resize(BROWSER_COLUMN_COUNT);
            }
            entry.sort_keys[key] = channel_browser_sort_key(entry.record, key);
            entry.sort_keys_made |= bit;
        }
        (entry.system_rank >= 0 ? pinned : rest).append(index);
    }
    // The direction plays no part here: the system channels keep their order when the rest is
    // descending.
    std::stable_sort(pinned.begin(), pinned.end(),
                     [this](int a, int b) { return entries_.at(a).system_rank < entries_.at(b).system_rank; });
    // Descending swaps the operands instead of reversing the sorted list, which would also turn
    // round rows with equal keys. Keys a1, b, a2 with a1 equal to a2 give b, a1, a2.
    std::stable_sort(rest.begin(), rest.end(), [this, key, descending](int a, int b) {
        const QString& left = entries_.at(a).sort_keys.at(key);
        const QString& right = entries_.at(b).sort_keys.at(key);
        return descending ? right < left : left < right;
    });
    return pinned + rest;
}

}  // namespace tarvex
