#pragma once
// The rows of the channel table: the display row made from a channel record, which
// rows each tab lists, and the texts of the channel info card. No widgets here; the
// console's table model and page read these.

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

namespace tarvex {

inline const QString TAB_CHANNEL = QStringLiteral("CHANNEL");
inline const QString TAB_FAVORITES = QStringLiteral("FAVORITES");
inline const QString TAB_MY_CHANNELS = QStringLiteral("MY CHANNELS");
inline const QString TAB_FRIENDS = QStringLiteral("FRIENDS");

struct DashboardTab {
    QString key;
    QString button_text;
    QString title;
    QString subtitle;
    QStringList headers;  // columns 0 to 4
    int action_column = 4;
    QString empty_note;  // info card note when no row is selectable
};

// In tab strip order.
const QList<DashboardTab>& dashboard_tabs();
// The tab of a key; the DASHBOARD tab for an unknown key.
const DashboardTab& dashboard_tab(const QString& key);

// Keys of the non-channel rows.
inline const QString SECTION_HEADER_KEY = QStringLiteral("_section_header");
inline const QString SECTION_EMPTY_KEY = QStringLiteral("_section_empty");

// A copy of the record with the display keys set (channel_id, name, category,
// location, users, owner, description, language, members).
QVariantMap channel_display_row(const QVariantMap& record, int cached_member_count,
                                const QStringList& connected_stations);
// The row's "users" text: "connected/limit", the listed members standing in for a
// count the server has not sent.
QString channel_users_text(const QVariantMap& record, int cached_member_count);

// The display rows of the channel records that have an id, in their order, kept between
// calls: the same (shared) records and connected stations give the rows made before,
// with only the rows whose cached member count changed made again. A thousand rows take
// milliseconds to make, and the browser, the menus and the admin handlers ask for them
// each time.
class ChannelDisplayRows {
public:
    // `cached_member_count` gives the cached station list size of a channel id.
    QVariantList rows(const QVariantList& records, const QStringList& connected_stations,
                      const std::function<int(const QString& channel_id)>& cached_member_count);

private:
    QVariantList records_;  // shared with the list given: any change to that one detaches it
    QStringList connected_stations_;
    bool made_ = false;
    QList<int> record_of_row_;  // index into records_
    QStringList ids_;           // per row
    QList<int> counts_;         // per row, the cached member count it was made with
    QVariantList rows_;
};

struct DashboardInputs {
    QVariantList channel_rows;  // channel display rows, in available_channels order
    QString signed_in_username;
    QSet<QString> dashboard_ids;
    QSet<QString> favorite_ids;
    QSet<QString> removed_ids;
    bool can_manage_resources = true;
    QVariantList pending_friend_requests;
    QVariantList approved_friends;
    // Country name or code to a two-letter code (empty when unknown).
    std::function<QString(const QString&)> country_code_of;
};

QVariantList dashboard_rows_for_tab(const QString& tab_key, const DashboardInputs& inputs);

bool is_section_row(const QVariantMap& row);
bool is_section_header(const QVariantMap& row);
// The text a section row shows.
QString section_text(const QVariantMap& row);
// What stays the same for a row across refills: its channel id, section text or
// friend (name and request). Two fills with equal keys in equal order reuse rows.
QString dashboard_row_key(const QVariantMap& row);

// location_scope, location or display_location reads "worldwide" in any case.
bool is_worldwide_row(const QVariantMap& row);
// "<code>.svg" in lower case for a code of exactly two ASCII letters, else empty:
// only such a code may become part of a file path.
QString flag_file_name(const QString& country_code);
// The regional indicator pair of a two-character code, else empty.
QString flag_emoji(const QString& country_code);

// Texts of the channel info card for a display row, channel record or linked channel.
QString channel_card_title(const QVariantMap& record);
QString channel_card_detail(const QVariantMap& record);
QString channel_card_meta(const QVariantMap& record);
QString channel_card_notes(const QVariantMap& record);

// Each word with its first letter in capitals and the rest in small letters.
QString capitalise_words(const QString& text);

}  // namespace tarvex
