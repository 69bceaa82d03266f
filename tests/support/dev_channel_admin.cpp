/*
 * Turns a channel and the accounts into the management message, and writes a channel editor's
 * update back into the same channel. Staff are looked up by callsign at each call, so names and
 * ids follow the accounts. Details stored by an update later replace the defaults in the record
 * that DevChannels builds. Neither function sends anything; the caller gets a message or a text
 * back.
 */
#include "support/dev_channel_admin.h"

#include "session/wire_senders.h"

#include <QJsonArray>

namespace tarvex::test {

namespace {

// The match is exact, so the callsign has to be upper case like those of the accounts. An account
// without a personal identity shows its full_name instead.
QJsonObject staff_entry(const DevAccounts& accounts, const QString& callsign, const QString& role)
{
    for (const DevAccount& account : accounts.accounts()) {
        if (account.callsign == callsign) {
            const DevIdentity* personal = account.identity(account.callsign);
            return QJsonObject{{"callsign", account.callsign},
                               {"display_name", personal ? personal->display_name : account.full_name},
                               {"role", role},
                               {"account_id", account.account_id}};
        }
    }
    // A callsign without an account still gets an entry, so the owner and admins stay in the staff
    // list.
    return QJsonObject{{"callsign", callsign}, {"display_name", ""}, {"role", role}, {"account_id", ""}};
}

}  // namespace

QJsonObject dev_management_state(const DevChannel& channel, const DevAccounts& accounts, const QString& role)
{
    QJsonArray staff{staff_entry(accounts, channel.owner_callsign, QStringLiteral("owner"))};
    for (const QString& admin : channel.admin_callsigns) {
        staff.append(staff_entry(accounts, admin, QStringLiteral("admin")));
    }
    return QJsonObject{{"type", "channel_management_state"},
                       {"channel_id", channel.channel_id},
                       {"role", role},
                       {"staff", staff},
                       {"pending_admin_invitations", QJsonArray{}},
                       {"moderation_log", QJsonArray{}},
                       {"scheduled_links", QJsonArray{}},
                       {"active_manual_links", QJsonArray{}},
                       {"pending_manual_links", QJsonArray{}},
                       {"manual_link_policies", QJsonArray{}}};
}

QString dev_update_channel(DevChannel& channel, const QJsonObject& update)
{
    // A missing or non-string field reads as empty text and so fails the checks below like a blank
    // one.
    auto text = [&update](const char* key) { return update.value(QLatin1String(key)).toString().trimmed(); };
    const QString name = text("name");
    const QString description = text("short_description");
    const QString scope = text("location_scope");
    // Nothing is written before the last check has passed, so a refused update leaves the channel
    // as it was.
    if (name.isEmpty() || code_point_count(name) > 40) {
        return QStringLiteral("A channel name needs 1 to 40 characters.");
    }
    if (description.isEmpty() || code_point_count(description) > 100) {
        return QStringLiteral("A channel description needs 1 to 100 characters.");
    }
    if (scope == QLatin1String("local") && text("city").isEmpty()) {
        return QStringLiteral("A local channel needs a city.");
    }
    channel.name = name;
    channel.short_description = description;
    channel.welcome_message = text("welcome_message");
    static const char* const kept[] = {"location_scope", "city", "region", "country", "country_code",
                                       "primary_language", "ptt_override_enabled", "ptt_override_owner",
                                       "ptt_override_admins", "ptt_override_users"};
    // Fields absent from the update keep their stored values; those present are stored as sent,
    // untrimmed.
    for (const char* key : kept) {
        if (update.contains(QLatin1String(key))) {
            channel.details.insert(QLatin1String(key), update.value(QLatin1String(key)));
        }
    }
    // Scope "local" with city "Oslo" gives "Oslo"; any other scope, or none, gives "Worldwide".
    channel.details.insert(QStringLiteral("display_location"),
                           scope == QLatin1String("local") ? text("city") : QStringLiteral("Worldwide"));
    // Removal wins over a new picture in the same update; with neither, the current picture stays.
    if (update.value(QLatin1String("remove_avatar")).toBool()) {
        channel.details.remove(QStringLiteral("avatar_data"));
        channel.details.remove(QStringLiteral("avatar_full_data"));
    } else if (!text("avatar_data").isEmpty()) {
        channel.details.insert(QStringLiteral("avatar_data"), text("avatar_data"));
        channel.details.insert(QStringLiteral("avatar_full_data"), text("avatar_full_data"));
    }
    return QString();
}

}  // namespace tarvex::test
