/*
 * Interprets the fields of channel management messages that need more than a plain text lookup:
 * nested records, checked numbers, fallback names and comparisons of state or reason texts.
 */
#include "session/channel_admin_records.h"

#include "session/identity.h"

namespace tarvex {

QString ChannelStaffEntry::role_label() const
{
    // An empty or unknown role also reads as "Admin".
    return role().trimmed().toCaseFolded() == QLatin1String("owner") ? QStringLiteral("Owner") : QStringLiteral("Admin");
}

std::optional<qint64> AdminInvitationRecord::invitation_id() const
{
    return whole_number_field(record_, QStringLiteral("invitation_id"), 0);
}

std::optional<int> ScheduledLinkRecord::weekday() const
{
    if (!contains(QStringLiteral("weekday"))) {
        return std::nullopt;
    }
    // The range is checked before narrowing to int; a 7 gives nullopt rather than wrapping to
    // Monday.
    const auto day = field_whole_number(record_.value(QStringLiteral("weekday")));
    if (!day || *day < 0 || *day > 6) {
        return std::nullopt;
    }
    return static_cast<int>(*day);
}

QString ManualLinkRecord::source_channel_name() const
{
    return text(QStringLiteral("source_channel_name"), source_channel_id());
}

QString ManualLinkRecord::target_channel_name() const
{
    return text(QStringLiteral("target_channel_name"), target_channel_id());
}

QString ManualLinkRecord::prompt_source_channel_name() const
{
    return text(QStringLiteral("source_channel_name"), QStringLiteral("A channel"));
}

QString ManualLinkRecord::prompt_target_channel_name() const
{
    return text(QStringLiteral("target_channel_name"), QStringLiteral("your channel"));
}

QString ManualLinkPolicy::shown_policy_type() const
{
    QString value = policy_type();
    // Underscores are replaced first so that title_case receives separate words.
    value.replace(QLatin1Char('_'), QLatin1Char(' '));
    return title_case(value);
}

QString ChannelManagementState::role() const
{
    return normalize_channel_role(text(QStringLiteral("role")));
}

// The base holds the nested record, so the inherited readers look inside "transfer" and not at the
// message around it.
ChannelOwnershipTransfer::ChannelOwnershipTransfer(const QVariant& message)
    : RecordView(as_record(message).value(QStringLiteral("transfer")))
{
}

QString ChannelAdminUpdate::channel_id() const
{
    // The id sits one level down, inside the "channel" record.
    return text_field(as_record(record_.value(QStringLiteral("channel"))), QStringLiteral("channel_id"));
}

bool ptt_ack_grants_floor(const QVariant& state)
{
    // The whole text must match; a longer state containing the word grants nothing.
    return field_text(state).trimmed().toLower() == QLatin1String("transmitting");
}

bool ptt_denial_is_staff_mute(const QString& reason)
{
    // This depends on the wording of the reason: the phrase may stand anywhere in it, but a
    // reworded one is no longer recognised.
    return reason.contains(QLatin1String("muted by channel staff"), Qt::CaseInsensitive);
}

}  // namespace tarvex
