/*
 * Turns channel and friend records into the rows a tabbed table lists and into the short texts of
 * an info card. Channel records first become display rows, copies of the record with display keys
 * laid over them; ChannelDisplayRows keeps these between calls and remakes what changed.
 * dashboard_rows_for_tab then filters the display rows for one tab, adding section rows where
 * needed, or builds friend rows. All rows are plain maps told apart by the keys they hold, and the
 * row tests, row keys and card texts read those keys again.
 */
#include "channels/dashboard_rows.h"

#include "session/constants.h"
#include "session/record_fields.h"
#include "session/server_records.h"

namespace tarvex {

namespace {

// The first key holding a non-empty text, else the fallback.
QString first_text(const QVariantMap& record, std::initializer_list<const char*> keys, const QString& fallback)
{
    // Key order is priority. Emptiness is tested without trimming here, so a value text_field
    // returns as blanks wins over later keys and the fallback.
    for (const char* key : keys) {
        const QString value = text_field(record, QString::fromLatin1(key));
        if (!value.isEmpty()) {
            return value;
        }
    }
    return fallback;
}

// The presence of the name key decides, not its text: a record with an empty name gives an empty
// result and does not fall back to callsign. The tab lists drop friends whose result is empty.
QString friend_name(const QVariantMap& record)
{
    const QString key = record.contains(kName) ? kName : QStringLiteral("callsign");
    return text_field(record, key).trimmed();
}

QVariantMap friend_row(const QVariantMap& record, const QString& name, const DashboardInputs& inputs)
{
    QVariantMap row;
    row.insert(kName, name);
    row.insert(QStringLiteral("display_name"), first_text(record, {"display_name"}, QStringLiteral("\u2014")));
    row.insert(QStringLiteral("location"), first_text(record, {"location"}, QStringLiteral("\u2014")));
    const QString country = text_field(record, QStringLiteral("country"));
    // The lookup is optional; calling an empty std::function would throw, so the code stays empty
    // when none is set.
    row.insert(QStringLiteral("country_code"), inputs.country_code_of ? inputs.country_code_of(country) : QString());
    row.insert(QStringLiteral("owner"), name);
    return row;
}

QVariantMap section(const QString& key, const QString& text)
{
    return QVariantMap{{key, text}};
}
}  // namespace

const QList<DashboardTab>& dashboard_tabs()
{
    static const QStringList channel_headers = {QStringLiteral("ID#"), QStringLiteral("CHANNEL"),
                                                QStringLiteral("LOCATION"), QStringLiteral("COUNT"),
                                                QStringLiteral("JOIN")};
    // Built on first use and kept until the program ends, so references handed out stay valid. The
    // first entry is also the fallback of dashboard_tab, so reordering changes what an unknown key
    // gives. The number after the headers is the action column: 4 for the channel tabs, 3 for
    // friends, whose fifth header is blank.
    static const QList<DashboardTab> tabs = {
        {TAB_CHANNEL, QStringLiteral("DASHBOARD"), QStringLiteral("Dashboard"),
         QStringLiteral("Browse and join available communication channels."), channel_headers, 4,
         QStringLiteral("Description: \u2014")},
        {TAB_FAVORITES, QStringLiteral("FAVORITES"), QStringLiteral("Favorites"),
         QStringLiteral("Quick access to your saved communication channels."), channel_headers, 4,
         QStringLiteral("Description: Right-click a channel to add favorite")},
        {TAB_MY_CHANNELS, QStringLiteral("CHANNELS"), QStringLiteral("Channels"),
         QStringLiteral("Search, create, and manage your channels."),
         {QStringLiteral("ID#"), QStringLiteral("CHANNEL"), QStringLiteral("LOCATION"), QStringLiteral("COUNT"),
          QStringLiteral("EDIT")},
         4, QStringLiteral("Description: You do not own channels yet")},
        {TAB_FRIENDS, QStringLiteral("FRIENDS"), QStringLiteral("Friends"),
         QStringLiteral("Review friend requests and chat with approved friends."),
         {QStringLiteral("CALLSIGN"), QStringLiteral("NAME"), QStringLiteral("LOCATION"), QStringLiteral("ACTION"),
          QString()},
         3, QStringLiteral("Description: No approved friends yet")},
    };
    return tabs;
}

const DashboardTab& dashboard_tab(const QString& key)
{
    for (const DashboardTab& tab : dashboard_tabs()) {
        if (tab.key == key) {
            return tab;
        }
    }
    return dashboard_tabs().front();
}

QVariantMap channel_display_row(const QVariantMap& record, int cached_member_count,
                                const QStringList& connected_stations)
{
    const ChannelRecord channel(record);
    // Starting from a full copy keeps raw keys such as owner_callsign and location_scope, which
    // the card texts read later from the same row. The values below come from record, not row, so
    // one insert cannot affect the next.
    QVariantMap row = record;
    const QString id = channel.channel_id();
    row.insert(kChannelId, id);
    row.insert(kName, first_text(record, {"name"}, id));
    row.insert(QStringLiteral("category"), QString());
    row.insert(QStringLiteral("location"), first_text(record, {"display_location"}, QStringLiteral("Worldwide")));
    row.insert(QStringLiteral("users"), channel_users_text(record, cached_member_count));
    row.insert(QStringLiteral("owner"), first_text(record, {"owner_callsign"}, APP_NAME));
    row.insert(QStringLiteral("description"),
               first_text(record, {"short_description"}, QStringLiteral("Amateur radio channel.")));
    row.insert(QStringLiteral("language"), first_text(record, {"primary_language"}, QStringLiteral("English")));
    // The station list is part of each row, so a change to it makes all kept rows stale;
    // ChannelDisplayRows reuses none in that case.
    row.insert(QStringLiteral("members"), connected_stations);
    return row;
}

QString channel_users_text(const QVariantMap& record, int cached_member_count)
{
    const ChannelRecord channel(record);
    return QStringLiteral("%1/%2").arg(channel.connected_count(cached_member_count)).arg(channel.connection_limit());
}

QVariantList ChannelDisplayRows::rows(const QVariantList& records, const QStringList& connected_stations,
                                      const std::function<int(const QString& channel_id)>& cached_member_count)
{
    // A list written since was detached from the copy kept here, so a shared list is
    // unchanged. Otherwise each record is compared with the one at its place (a record
    // left alone still shares its map, which compares at once) and only the changed
    // ones are made again, as when a channel_counts updates some of them.
    const bool same_stations = connected_stations == connected_stations_;
    // Counts live outside the records, so they are asked for again even when the list is the same
    // one. Writing to rows_ detaches it from any list returned earlier, so a caller still holding
    // that list sees no change.
    if (made_ && same_stations && records.isSharedWith(records_)) {
        for (qsizetype row = 0; row < rows_.size(); ++row) {
            const int count = cached_member_count(ids_.at(row));
            if (count != counts_.at(row)) {
                counts_[row] = count;
                rows_[row] = channel_display_row(records_.at(record_of_row_.at(row)).toMap(), count, connected_stations_);
            }
        }
        return rows_;
    }
    const bool reuse = made_ && same_stations;
    QList<int> record_of_row;
    QStringList ids;
    QList<int> counts;
    QVariantList rows;
    record_of_row.reserve(records.size());
    ids.reserve(records.size());
    counts.reserve(records.size());
    rows.reserve(records.size());
    qsizetype earlier = 0;  // the next row made before, in record order
    bool remade = !reuse;   // some row differs from the one at its place before
    for (qsizetype i = 0; i < records.size(); ++i) {
        // Walks the old rows in step with the records, relying on record_of_row_ being ascending.
        // If record 1 of three has no id, record_of_row_ is {0, 2}: at i = 1 earlier moves to row
        // 1, which belongs to record 2, so nothing matches; at i = 2 that row matches.
        while (earlier < record_of_row_.size() && record_of_row_.at(earlier) < i) {
            ++earlier;
        }
        const QVariant& item = records.at(i);
        // The index match must come before the comparison: record_of_row_ holds indexes into
        // records_, so a match proves that i lies within the old list, which may be shorter than
        // the new one.
        if (reuse && earlier < record_of_row_.size() && record_of_row_.at(earlier) == i
            && item == records_.at(i)) {
            const int count = cached_member_count(ids_.at(earlier));
            record_of_row.append(static_cast<int>(i));
            ids.append(ids_.at(earlier));
            counts.append(count);
            const bool same = count == counts_.at(earlier);
            // rows.size() is the place this row is about to take, so comparing it with earlier
            // catches a shift. If record 0 loses its id, the unchanged record 1 moves from row 1
            // to row 0, and 0 != 1 marks the list as remade.
            remade = remade || !same || rows.size() != earlier;
            rows.append(same ? rows_.at(earlier) : QVariant(channel_display_row(item.toMap(), count, connected_stations)));
            continue;
        }
        const QVariantMap record = item.toMap();
        const QString id = ChannelRecord(record).channel_id();
        // A record without an id gets no row, which is why row and record indexes can differ.
        if (id.isEmpty()) {
            continue;
        }
        const int count = cached_member_count(id);
        record_of_row.append(static_cast<int>(i));
        ids.append(id);
        counts.append(count);
        rows.append(channel_display_row(record, count, connected_stations));
        remade = true;
    }
    made_ = true;
    // Stored before the early return, so the next call with this same list can take the quick path
    // even when no row changed.
    records_ = records;
    connected_stations_ = connected_stations;
    // The size test catches rows lost at the end: with three rows before and only the first two
    // left, remade stays false but 2 differs from 3. When both tests pass, the old index, id and
    // count lists equal the new ones and can stay.
    if (!remade && rows.size() == rows_.size()) {
        return rows_;  // the same rows: callers keep sharing them
    }
    record_of_row_ = std::move(record_of_row);
    ids_ = std::move(ids);
    counts_ = std::move(counts);
    rows_ = std::move(rows);
    return rows_;
}

QVariantList dashboard_rows_for_tab(const QString& tab_key, const DashboardInputs& inputs)
{
    QVariantList rows;
    if (tab_key == TAB_FRIENDS) {
        // Collected first so that an approved friend hides a pending request from the same name,
        // whatever its case. Pending requests come first in the result.
        QSet<QString> friends;
        for (const QVariant& item : inputs.approved_friends) {
            friends.insert(friend_name(item.toMap()).toCaseFolded());
        }
        for (const QVariant& item : inputs.pending_friend_requests) {
            const QVariantMap request = item.toMap();
            const QString name = friend_name(request);
            if (name.isEmpty() || friends.contains(name.toCaseFolded())) {
                continue;
            }
            QVariantMap row = friend_row(request, name, inputs);
            row.insert(QStringLiteral("description"), QStringLiteral("Pending friend request \u2014 accept or deny"));
            row.insert(QStringLiteral("friend_request_id"), text_field(request, QStringLiteral("request_id")));
            rows << row;
        }
        // The first record of a name wins; later ones differing only in case are dropped.
        QSet<QString> listed;
        for (const QVariant& item : inputs.approved_friends) {
            const QVariantMap record = item.toMap();
            const QString name = friend_name(record);
            if (name.isEmpty() || listed.contains(name.toCaseFolded())) {
                continue;
            }
            listed.insert(name.toCaseFolded());
            QVariantMap row = friend_row(record, name, inputs);
            // A missing status reads "Unknown" in the description but "offline" in the status
            // field. A status that is present but empty is kept as it is.
            const bool has_status = record.contains(QStringLiteral("status"));
            const QString status = text_field(record, QStringLiteral("status"));
            row.insert(QStringLiteral("description"),
                       QStringLiteral("Approved friend \u2022 ") + (has_status ? status : QStringLiteral("Unknown")));
            row.insert(QStringLiteral("status"), has_status ? status : QStringLiteral("offline"));
            rows << row;
        }
        return rows;
    }

    QVariantList owned;
    QVariantList administered;
    for (const QVariant& item : inputs.channel_rows) {
        const QVariantMap row = item.toMap();
        const ChannelRecord channel(row);
        const QString id = text_field(row, kChannelId);
        const bool is_owned = channel.is_owned_by(inputs.signed_in_username);
        const bool is_admin = channel.has_admin(inputs.signed_in_username);
        // Removal hides a channel on all channel tabs, except from its owner and admins.
        if (inputs.removed_ids.contains(id) && !is_owned && !is_admin) {
            continue;
        }
        if (tab_key == TAB_FAVORITES) {
            if (inputs.favorite_ids.contains(id)) {
                rows << row;
            }
        } else if (tab_key == TAB_MY_CHANNELS) {
            // Ownership is tested first, so a channel the user both owns and administers is listed
            // once, under the owned heading.
            if (is_owned) {
                owned << row;
            } else if (is_admin) {
                administered << row;
            }
        } else if (inputs.dashboard_ids.contains(id) || is_owned || is_admin) {
            // Reached for the dashboard tab and for any unknown key, matching the fallback of
            // dashboard_tab.
            rows << row;
        }
    }
    if (tab_key == TAB_MY_CHANNELS) {
        if (!inputs.can_manage_resources) {
            return {};
        }
        // Both headings appear even when their section is empty. One owned channel and none
        // administered gives four rows: heading, channel, heading, note.
        rows << section(SECTION_HEADER_KEY, QStringLiteral("CHANNELS YOU OWN"));
        if (owned.isEmpty()) {
            rows << section(SECTION_EMPTY_KEY, QStringLiteral("You do not own any channels."));
        }
        rows << owned;
        rows << section(SECTION_HEADER_KEY, QStringLiteral("CHANNELS YOU ADMINISTER"));
        if (administered.isEmpty()) {
            rows << section(SECTION_EMPTY_KEY, QStringLiteral("You do not administer any channels."));
        }
        rows << administered;
    }
    return rows;
}

bool is_section_row(const QVariantMap& row)
{
    return row.contains(SECTION_HEADER_KEY) || row.contains(SECTION_EMPTY_KEY);
}

bool is_section_header(const QVariantMap& row)
{
    return row.contains(SECTION_HEADER_KEY);
}

QString section_text(const QVariantMap& row)
{
    // A row with neither key gives an empty text, as the missing value converts to an empty
    // string.
    return row.value(is_section_header(row) ? SECTION_HEADER_KEY : SECTION_EMPTY_KEY).toString();
}

QString dashboard_row_key(const QVariantMap& row)
{
    // The prefixes keep the kinds apart, so a heading and a note with equal text, or a channel id
    // equal to a friend's name, still get different keys.
    const QString id = text_field(row, kChannelId);
    if (!id.isEmpty()) {
        return QStringLiteral("c:") + id;
    }
    if (is_section_row(row)) {
        return (is_section_header(row) ? QStringLiteral("h:") : QStringLiteral("e:")) + section_text(row);
    }
    // A friend row's location widget is made with the row, so its place is part of it.
    return QStringList{QStringLiteral("f:") + text_field(row, kName), text_field(row, QStringLiteral("friend_request_id")),
                       text_field(row, QStringLiteral("location")), text_field(row, QStringLiteral("country_code"))}
        .join(QLatin1Char('\n'));
}

bool is_worldwide_row(const QVariantMap& row)
{
    // One match is enough, so a row whose scope says otherwise still counts if its location reads
    // worldwide. channel_display_row writes "Worldwide" as location when the record has no
    // display_location.
    for (const char* key : {"location_scope", "location", "display_location"}) {
        if (text_field(row, QString::fromLatin1(key)).trimmed().compare(QLatin1String("worldwide"), Qt::CaseInsensitive)
            == 0) {
            return true;
        }
    }
    return false;
}

QString flag_file_name(const QString& country_code)
{
    if (country_code.size() != 2) {
        return {};
    }
    // The ASCII ranges are spelled out because a general letter test would admit other alphabets.
    // "US" gives "us.svg", while ".." has the right length but gives nothing.
    for (const QChar c : country_code) {
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))) {
            return {};
        }
    }
    return country_code.toLower() + QStringLiteral(".svg");
}

QString flag_emoji(const QString& country_code)
{
    if (country_code.size() != 2) {
        return {};
    }
    QString flag;
    for (const QChar c : country_code.toUpper()) {
        // The offset moves A (65) to 127462, the first regional indicator: U (85) becomes 127482
        // and S (83) becomes 127480, which together show as one flag. Upper case is needed first,
        // since small letters would land beyond the indicators.
        const char32_t code = 127397 + c.unicode();
        flag += QString::fromUcs4(&code, 1);
    }
    return flag;
}

QString channel_card_title(const QVariantMap& record)
{
    return first_text(record, {"name"}, QStringLiteral("Channel"));
}

QString channel_card_detail(const QVariantMap& record)
{
    const QString language = first_text(record, {"primary_language", "language"}, QStringLiteral("English"));
    // Only a missing key defaults to worldwide; a scope that is present but empty goes on to the
    // place text.
    const QString scope = record.contains(QStringLiteral("location_scope"))
                              ? text_field(record, QStringLiteral("location_scope"))
                              : QStringLiteral("worldwide");
    if (scope == QLatin1String("worldwide")) {
        return QStringLiteral("\U0001F30E Worldwide \u00B7 ") + language;
    }
    const ChannelRecord channel(record);
    QStringList places;
    for (const QString& place : {channel.city().trimmed(), channel.region().trimmed()}) {
        if (!place.isEmpty()) {
            places << place;
        }
    }
    const QString location = places.join(QStringLiteral(", "));
    const QString country = channel.country().trimmed();
    // The comma is added only between two non-empty parts. City Austin, region Texas and country
    // United States give "Austin, Texas, ", then the flag, a blank, "United States" and the
    // language after a dot.
    const QString separator = !location.isEmpty() && !country.isEmpty() ? QStringLiteral(", ") : QString();
    const QString text = QStringLiteral("\U0001F4CD ") + location + separator + flag_emoji(channel.country_code())
                         + QLatin1Char(' ') + country + QStringLiteral(" \u00B7 ") + language;
    return text.trimmed();
}

QString channel_card_meta(const QVariantMap& record)
{
    return first_text(record, {"short_description", "description"}, QStringLiteral("\u2014"));
}

QString channel_card_notes(const QVariantMap& record)
{
    const QString owner = first_text(record, {"owner_callsign", "owner"}, APP_NAME);
    const QString line = QStringLiteral("Owner: ") + owner;
    if (!ChannelRecord(record).channel_number()) {
        return line;
    }
    return line + QStringLiteral(" \u00B7 ID: ") + ChannelRecord(record).channel_number_text();
}

QString capitalise_words(const QString& text)
{
    // Lowering everything first means only word starts need changing. Anything but a letter or
    // digit ends a word, so "NEW-york 2ND" becomes "New-York 2nd": the digit uses up the word
    // start and the n stays small.
    QString out = text.toLower();
    bool start = true;
    for (QChar& c : out) {
        if (c.isLetterOrNumber()) {
            if (start) {
                c = c.toUpper();
            }
            start = false;
        } else {
            start = true;
        }
    }
    return out;
}

}  // namespace tarvex
