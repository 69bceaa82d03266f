/*
 * Builds channel notice records, keeps their list short, and words the link request prompts and
 * the answer that blocks such requests. A notice is made by channel_notice or
 * ownership_transfer_notice and can then be passed, with the current list, to one of the two list
 * functions. These return a new list and leave the caller's untouched, so the result must be
 * stored to take effect.
 */
#include "channels/channel_admin.h"

#include "window/window_settings.h"
#include "session/record_fields.h"

#include <QLocale>

namespace tarvex {

namespace {
const QString kUpdatedAt = QStringLiteral("updated_at");

QVariantList last_entries(const QVariantList& list, qsizetype keep)
{
    return list.size() > keep ? list.mid(list.size() - keep) : list;
}
}  // namespace

QVariantMap channel_notice(const QString& channel_id, const QString& title, const QString& message,
                           const QString& updated_at)
{
    return {{kChannelId, channel_id},
            {QStringLiteral("title"), title},
            {QStringLiteral("message"), message},
            {kUpdatedAt, updated_at}};
}

QVariantList with_channel_admin_update(const QVariantList& notices, const QVariantMap& notice)
{
    const QString channel_id = notice.value(kChannelId).toString();
    const QString updated_at = notice.value(kUpdatedAt).toString();
    QVariantList kept;
    for (const QVariant& item : notices) {
        const QVariantMap existing = item.toMap();
        // Channel and time together identify a notice, so one that comes twice replaces its
        // earlier copy and moves to the end.
        if (text_field(existing, kChannelId) == channel_id && text_field(existing, kUpdatedAt) == updated_at) {
            continue;
        }
        kept << item;
    }
    // Trimmed to one below the limit so that the new notice fits and is never the one cut.
    kept = last_entries(kept, CHANNEL_ADMIN_NOTICES_KEPT - 1);
    kept << notice;
    return kept;
}

QVariantList with_channel_notice_appended(const QVariantList& notices, const QVariantMap& notice)
{
    // No comparison here: a notice with the same channel and time is kept beside the earlier one.
    QVariantList list = notices;
    list << notice;
    return last_entries(list, CHANNEL_ADMIN_NOTICES_KEPT);
}

QString epoch_seconds_text(double wall_time)
{
    // The shortest digits that read back as the same number, without an exponent; a whole second
    // comes out with no point and gets one below.
    QString text = QString::number(wall_time, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

QVariantMap ownership_transfer_notice(const ChannelOwnershipTransfer& transfer, double wall_time)
{
    return channel_notice(transfer.channel_id(), QStringLiteral("You now own ") + transfer.channel_name(),
                          OWNERSHIP_NOTICE_MESSAGE, epoch_seconds_text(wall_time));
}

QString scheduled_link_day(const std::optional<int>& weekday)
{
    static const QStringList days{"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    if (!weekday || *weekday < 0 || *weekday >= days.size()) {
        return QStringLiteral("Scheduled");
    }
    return days.at(*weekday);
}

QString scheduled_link_request_text(const ChannelLinkRequest& request)
{
    // Both names go in by one arg call, so a "%2" inside the first name stays as text instead of
    // being filled in.
    return QStringLiteral("%1 would like to link to %2.")
        .arg(request.source_channel_name(), request.target_channel_name());
}

QString scheduled_link_request_details(const ChannelLinkRequest& request)
{
    const ScheduledLinkRecord link = request.link();
    // The two empty strings become blank lines that set the name and the link direction apart from
    // the times.
    return QStringList{link.link_name(SCHEDULED_EVENT_NAME),
                       QString(),
                       QStringLiteral("Every ") + scheduled_link_day(link.weekday()),
                       link.start_time() + QStringLiteral(" \u2013 ") + link.end_time(),
                       link.timezone_name(),
                       QString(),
                       QStringLiteral("Two-way")}
        .join(QLatin1Char('\n'));
}

QString manual_link_request_text(const ManualLinkRecord& request)
{
    return QStringLiteral("%1 would like to link with %2.")
        .arg(request.prompt_source_channel_name(), request.prompt_target_channel_name());
}

QString scheduled_link_notice_text(const ScheduledLinkRecord& link)
{
    return link.link_name(SCHEDULED_LINK_NOTICE_NAME) + QStringLiteral(": ") + link.shown_status();
}

const QList<LinkBlockPeriod>& link_block_periods()
{
    // link_block_period_labels follows this order, so a position among the labels is the same
    // position here. The last entry has no duration, which link_block_values turns into a block
    // without an end.
    static const QList<LinkBlockPeriod> periods{
        {QStringLiteral("1 hour"), 3600},
        {QStringLiteral("24 hours"), 86400},
        {QStringLiteral("7 days"), 604800},
        {QStringLiteral("30 days"), 2592000},
        {QStringLiteral("Until I unblock it"), std::nullopt},
    };
    return periods;
}

QStringList link_block_period_labels()
{
    QStringList labels;
    for (const LinkBlockPeriod& period : link_block_periods()) {
        labels << period.label;
    }
    return labels;
}

JsonObject link_block_values(const QString& target_channel_id, const QString& source_channel_id,
                             const LinkBlockPeriod& period)
{
    // "24 hours" gives temp_block with 86400; the entry without a duration gives
    // block_until_revoked and an empty duration_seconds.
    return JsonObject{{"channel_id", target_channel_id},
                      {"linked_channel_id", source_channel_id},
                      {"policy_type", period.duration_seconds ? "temp_block" : "block_until_revoked"},
                      {"duration_seconds", period.duration_seconds}};
}

}  // namespace tarvex
