#pragma once
// The channel notices kept for the notification centre and the texts and answers of
// the link request prompts, without widgets.

#include "session/channel_admin_records.h"
#include "session/json_writer.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

namespace tarvex {

// Notice texts of channel_admin_updated when the server leaves them out.
inline const QString CHANNEL_UPDATED_TITLE = QStringLiteral("Your channel was updated");
inline const QString CHANNEL_UPDATED_MESSAGE = QStringLiteral("A Tarvex administrator updated your channel.");
inline const QString OWNERSHIP_NOTICE_MESSAGE = QStringLiteral(
    "You now have final channel-management authority and responsibility for maintaining the channel and its "
    "current or future subscription. A detailed ownership notice was sent to your account email.");

// A channel notice record {channel_id, title, message, updated_at}.
QVariantMap channel_notice(const QString& channel_id, const QString& title, const QString& message,
                           const QString& updated_at);
// The notice of channel_admin_updated: the notices with the same channel and time are
// dropped, of the rest the last CHANNEL_ADMIN_NOTICES_KEPT - 1 stay, the new one last.
QVariantList with_channel_admin_update(const QVariantList& notices, const QVariantMap& notice);
// The notice appended; the last CHANNEL_ADMIN_NOTICES_KEPT stay.
QVariantList with_channel_notice_appended(const QVariantList& notices, const QVariantMap& notice);
// The notice of channel_ownership_transferred; `wall_time` is seconds since the epoch.
QVariantMap ownership_transfer_notice(const ChannelOwnershipTransfer& transfer, double wall_time);
// Seconds since the epoch as decimal text that keeps its fraction ("1700000000.25",
// a whole second as "1700000000.0").
QString epoch_seconds_text(double wall_time);

// "Monday" to "Sunday" for 0 to 6; "Scheduled" for anything else.
QString scheduled_link_day(const std::optional<int>& weekday);
// The prompt texts of channel_link_request.
QString scheduled_link_request_text(const ChannelLinkRequest& request);
QString scheduled_link_request_details(const ChannelLinkRequest& request);
// "<source> would like to link with <target>."
QString manual_link_request_text(const ManualLinkRecord& request);
// "<link name>: <Status>" of channel_link_created and channel_link_updated.
QString scheduled_link_notice_text(const ScheduledLinkRecord& link);

// The periods of "Block Link Requests", in the list's order.
struct LinkBlockPeriod {
    QString label;
    std::optional<qint64> duration_seconds;  // none: until the user unblocks it
};
const QList<LinkBlockPeriod>& link_block_periods();
QStringList link_block_period_labels();
// The fields of block_channel_link_requests for a period.
JsonObject link_block_values(const QString& target_channel_id, const QString& source_channel_id,
                             const LinkBlockPeriod& period);

}  // namespace tarvex
