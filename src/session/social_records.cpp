/*
 * Turns loosely typed server records into cleaned lists and typed answers for friends, searches,
 * announcements, preferences and invitations. List builders wrap each item in a view to read its
 * key or id, then put the plain record into a new list, so the caller's list is left untouched and
 * must be replaced with the result. No state is kept between calls. Text that decides a match or a
 * rank is case-folded first, while the stored records mostly keep the server's spelling.
 */
#include "session/social_records.h"
#include "session/record_fields.h"

#include <algorithm>

namespace tarvex {

namespace {

const QString kStatus = QStringLiteral("status");
const QString kRequestId = QStringLiteral("request_id");
const QString kQuery = QStringLiteral("query");
const QString kResults = QStringLiteral("results");

// Record items of a list with a non-blank name, one per key: a later item replaces
// the earlier one in its place.
QVariantList keyed_friend_items(const QVariant& list, const QStringList& excluded_keys, bool fold_status)
{
    QVariantList out;
    // Runs parallel to out: both grow together, so an index found here is also the record's index
    // there. For names Ann, Bob, ANN the result is the second Ann record followed by Bob.
    QStringList keys;
    for (const QVariant& item : record_items(list)) {
        QVariantMap record = as_record(item);
        const FriendRecord view(record);
        const QString key = view.key();
        if (key.isEmpty() || excluded_keys.contains(key)) {
            continue;
        }
        // Writes the folded status back into the copy, so later readers of the plain record see
        // the same text as status() gives, including "offline" where none was sent.
        if (fold_status) {
            record.insert(kStatus, view.status());
        }
        const qsizetype at = keys.indexOf(key);
        if (at >= 0) {
            out[at] = record;
        } else {
            keys.append(key);
            out.append(record);
        }
    }
    return out;
}

}  // namespace

// Friends

QString FriendRecord::status() const
{
    return text(kStatus, QStringLiteral("offline")).toCaseFolded();
}

// Works on the case-folded status, so "Online" and "AVAILABLE" both give Available. Any text not
// listed here, such as "away", counts as Offline.
FriendRecord::Presence FriendRecord::presence() const
{
    const QString value = status();
    if (value == QLatin1String("available") || value == QLatin1String("online")) {
        return Presence::Available;
    }
    if (value == QLatin1String("busy")) {
        return Presence::Busy;
    }
    return Presence::Offline;
}

// Friends must be read first, because their keys are what filters the pending list. A request from
// someone who is already a friend therefore disappears from pending.
FriendState read_friend_state(const QVariant& message)
{
    const QVariantMap record = as_record(message);
    FriendState state;
    state.friends = keyed_friend_items(record.value(QStringLiteral("friends")), {}, true);
    QStringList friend_keys;
    for (const QVariant& item : state.friends) {
        friend_keys.append(FriendRecord(item).key());
    }
    state.pending = keyed_friend_items(record.value(QStringLiteral("pending")), friend_keys, false);
    // Outgoing requests are only checked for a name: duplicates stay, and so do entries that also
    // appear among the friends.
    for (const QVariant& item : record_items(record.value(QStringLiteral("outgoing")))) {
        if (!FriendRecord(item).key().isEmpty()) {
            state.outgoing.append(item);
        }
    }
    return state;
}

QVariantList with_friend_request(const QVariantList& pending, const QVariant& request)
{
    if (!is_record(request)) {
        return pending;
    }
    const FriendRecord incoming(request);
    if (incoming.key().isEmpty()) {
        return pending;
    }
    const QString request_id = incoming.request_id();
    QVariantList out;
    for (const QVariant& item : pending) {
        const FriendRecord existing(item);
        // The id decides alone when the request has one, so an entry of the same name with another
        // id stays. With pending Ann (id 7) and Bob (id 8), a new request with id 7 gives Bob,
        // then the new request: a replaced entry moves to the end.
        const bool same = request_id.isEmpty() ? existing.key() == incoming.key()
                                               : existing.request_id() == request_id;
        if (!same) {
            out.append(item);
        }
    }
    out.append(incoming.record());
    return out;
}

// Searches

QString UserSearchResult::shown_location() const
{
    const QString place = location().trimmed();
    const QString land = country().trimmed();
    // The country is looked for anywhere inside the location. "Lyon" with "France" gives "Lyon,
    // France", while "Paris, FRANCE" stays as it is. Testing for an empty country first means the
    // join below never leaves a trailing comma.
    if (land.isEmpty() || place.contains(land, Qt::CaseInsensitive)) {
        return place;
    }
    if (place.isEmpty()) {
        return land;
    }
    return place + QStringLiteral(", ") + land;
}

UserSearchResults read_user_search_results(const QVariant& message)
{
    const QVariantMap record = as_record(message);
    // The values are matched to the struct's members by position, so this order must follow the
    // declaration: query, results, error.
    return {text_field(record, kQuery), record_list_field(record, kResults),
            text_field(record, QStringLiteral("error"))};
}

bool search_query_matches(const QString& reply_query, const QString& current_query)
{
    return reply_query.trimmed().toCaseFolded() == current_query.trimmed().toCaseFolded();
}

QString VerifiedAccountResult::name() const
{
    // The choice rests on whether the record contains the name, not on whether its text is empty.
    if (contains(kName)) {
        return text(kName);
    }
    return text(QStringLiteral("callsign"));
}

VerifiedAccountSearchResults read_verified_account_search_results(const QVariant& message)
{
    const QVariantMap record = as_record(message);
    return {text_field(record, kQuery), record_list_field(record, kResults)};
}

// Announcements

std::optional<qint64> AnnouncementRecord::announcement_id() const
{
    return whole_number_field(record_, QStringLiteral("announcement_id"), 0);
}

QString AnnouncementRecord::title() const
{
    return text(QStringLiteral("title"), QStringLiteral("Tarvex system notice"));
}

QString AnnouncementRecord::banner_title() const
{
    return text(QStringLiteral("title"), QStringLiteral("Tarvex notice"));
}

QString AnnouncementRecord::banner_preview() const
{
    const QString full = message();
    const QString preview = first_characters(full, ANNOUNCEMENT_PREVIEW_LIMIT);
    // The preview is the start of the message, so a shorter size means something was cut. A
    // message of exactly 240 characters gets no ellipsis; one of 241 gets the first 240 plus the
    // ellipsis, which comes on top of the limit.
    return preview.size() < full.size() ? preview + QStringLiteral("\u2026") : preview;
}

int AnnouncementRecord::severity_rank() const
{
    static const QStringList order = {QStringLiteral("critical"), QStringLiteral("warning"),
                                      QStringLiteral("maintenance"), QStringLiteral("information")};
    // The position in the list is the rank, so reordering the list changes both the sort order and
    // is_critical(). " Warning " is found at 1; an unknown word is not found and gets the list's
    // size, 4, which sorts it last.
    const qsizetype at = order.indexOf(severity().trimmed().toCaseFolded());
    return at < 0 ? static_cast<int>(order.size()) : static_cast<int>(at);
}

QVariantList sorted_announcements(const QVariantList& announcements)
{
    QVariantList out = announcements;
    std::stable_sort(out.begin(), out.end(), [](const QVariant& a, const QVariant& b) {
        const AnnouncementRecord left(a);
        const AnnouncementRecord right(b);
        if (left.severity_rank() != right.severity_rank()) {
            return left.severity_rank() < right.severity_rank();
        }
        // Compared as plain text, so this is time order only as far as the server writes its times
        // in one format that sorts that way.
        return left.starts_at() < right.starts_at();
    });
    return out;
}

std::optional<QVariantList> with_announcement(const QVariantList& announcements, const QVariant& record)
{
    const AnnouncementRecord incoming(record);
    const auto id = incoming.announcement_id();
    if (!id) {
        return std::nullopt;
    }
    QVariantList out;
    bool replaced = false;
    for (const QVariant& item : announcements) {
        // The id is known to hold a value here, so an item whose own id is unreadable never
        // matches and is kept. The first match takes the new record and further matches are
        // dropped: ids 1, 2, 1 with a new 1 become new 1, 2.
        if (AnnouncementRecord(item).announcement_id() == id) {
            if (!replaced) {
                out.append(incoming.record());
                replaced = true;
            }
            continue;
        }
        out.append(item);
    }
    if (!replaced) {
        out.append(incoming.record());
    }
    return out;
}

QVariantList without_announcement(const QVariantList& announcements, qint64 announcement_id)
{
    QVariantList out;
    for (const QVariant& item : announcements) {
        // An empty optional differs from every number, so items without a readable id stay in the
        // list.
        if (AnnouncementRecord(item).announcement_id() != announcement_id) {
            out.append(item);
        }
    }
    return out;
}

// Preferences

const QStringList& NotificationSettings::server_keys()
{
    static const QStringList keys = {QStringLiteral("chat"), QStringLiteral("ptt_start"), QStringLiteral("ptt_queue"),
                                     QStringLiteral("end_received"), QStringLiteral("error")};
    return keys;
}

QString NotificationSettings::local_key(const QString& server_key)
{
    // Only "chat" has a different local name; any other key, even one outside server_keys(),
    // passes through unchanged.
    return server_key == QLatin1String("chat") ? QStringLiteral("desktop_chat") : server_key;
}

bool NotificationSettings::enabled(const QString& server_key) const
{
    return flag(server_key, server_key != QLatin1String("end_received"));
}

QList<QPair<QString, bool>> NotificationSettings::local_switches() const
{
    QList<QPair<QString, bool>> out;
    for (const QString& key : server_keys()) {
        out.append({local_key(key), enabled(key)});
    }
    return out;
}

// Having no value means the message carried no settings record, which differs from an empty
// record: that one still yields settings, with enabled() falling back to its defaults.
std::optional<NotificationSettings> ClientPreferences::notification_settings() const
{
    const auto settings = record_field(record_, QStringLiteral("notification_settings"));
    if (!settings) {
        return std::nullopt;
    }
    return NotificationSettings(*settings);
}

// Channel invitations

std::optional<qint64> ChannelInvitationRecord::invitation_id() const
{
    return whole_number_field(record_, QStringLiteral("invitation_id"), 0);
}

bool ChannelInvitationRecord::accepted() const
{
    return status().trimmed().toCaseFolded() == QLatin1String("accepted");
}

}  // namespace tarvex
