#pragma once
// Readers of the channel management, link and moderation records carried by
// server messages, and of the smaller messages whose fields the window reads one
// by one.

#include "session/record_fields.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

namespace tarvex {

class ChannelStaffEntry : public RecordView {
public:
    using RecordView::RecordView;

    QString callsign() const { return text(QStringLiteral("callsign")); }
    QString display_name() const { return text(QStringLiteral("display_name")); }
    QString role() const { return text(QStringLiteral("role")); }
    // "Owner" for the owner, "Admin" for anyone else.
    QString role_label() const;
    // Sent back by remove_channel_admin and transfer_channel_ownership.
    QString account_id() const { return text(QStringLiteral("account_id")); }
};

class AdminInvitationRecord : public RecordView {
public:
    using RecordView::RecordView;

    // The key; default 0, nullopt when not a whole number.
    std::optional<qint64> invitation_id() const;
    QString callsign() const { return text(QStringLiteral("callsign")); }
    QString display_name() const { return text(QStringLiteral("display_name")); }
    QString owner_callsign() const { return text(QStringLiteral("owner_callsign"), QStringLiteral("A channel owner")); }
    QString channel_name() const { return text(QStringLiteral("channel_name")); }
    QString status() const { return text(QStringLiteral("status")); }
    QString shown_status() const { return title_case(status()); }
};

class ModerationLogEntry : public RecordView {
public:
    using RecordView::RecordView;

    QString created_at() const { return text(QStringLiteral("created_at")); }
    QString actor_callsign() const { return text(QStringLiteral("actor_callsign")); }
    QString action() const { return text(QStringLiteral("action")); }
    QString target_callsign() const { return text(QStringLiteral("target_callsign")); }
};

// Fallback names of a scheduled link, by where it is shown.
inline const QString SCHEDULED_LINK_NAME = QStringLiteral("Scheduled Link");
inline const QString SCHEDULED_EVENT_NAME = QStringLiteral("Scheduled event");
inline const QString SCHEDULED_LINK_NOTICE_NAME = QStringLiteral("Scheduled link");

class ScheduledLinkRecord : public RecordView {
public:
    using RecordView::RecordView;

    // Sent back by approve_channel_link, decline_channel_link and disable_channel_link.
    QString link_id() const { return text(QStringLiteral("link_id")); }
    QString link_name(const QString& fallback = SCHEDULED_LINK_NAME) const
    {
        return text(QStringLiteral("link_name"), fallback);
    }
    QString status() const { return text(QStringLiteral("status"), QStringLiteral("pending")); }
    QString shown_status() const { return title_case(status()); }
    // 0 Monday to 6 Sunday; nullopt for any other value, shown as "Scheduled".
    std::optional<int> weekday() const;
    QString start_time() const { return text(QStringLiteral("start_time")); }
    QString end_time() const { return text(QStringLiteral("end_time")); }
    QString timezone_name() const { return text(QStringLiteral("timezone_name")); }
};

class ManualLinkRecord : public RecordView {
public:
    using RecordView::RecordView;

    // Sent back by resolve_ and cancel_manual_channel_link_request.
    QString request_id() const { return text(QStringLiteral("request_id")); }
    QString source_channel_id() const { return text(QStringLiteral("source_channel_id")); }
    QString target_channel_id() const { return text(QStringLiteral("target_channel_id")); }
    // Names in the management dialog: the channel id when absent.
    QString source_channel_name() const;
    QString target_channel_name() const;
    // Names in the request prompt: "A channel" and "your channel" when absent.
    QString prompt_source_channel_name() const;
    QString prompt_target_channel_name() const;
};

class ManualLinkPolicy : public RecordView {
public:
    using RecordView::RecordView;

    // The other channel; sent back as linked_channel_id by revoke_manual_channel_link_policy.
    QString source_channel_id() const { return text(QStringLiteral("source_channel_id")); }
    QString policy_type() const { return text(QStringLiteral("policy_type")); }
    // "_" as blanks, in title case.
    QString shown_policy_type() const;
    QString expires_at() const { return text(QStringLiteral("expires_at")); }
};

// The whole channel_management_state message.
class ChannelManagementState : public RecordView {
public:
    using RecordView::RecordView;

    QString channel_id() const { return text(QStringLiteral("channel_id")); }
    // The user's role there: "owner", "admin" or empty.
    QString role() const;
    QVariantList staff() const { return record_list_field(record_, QStringLiteral("staff")); }
    QVariantList pending_admin_invitations() const
    {
        return record_list_field(record_, QStringLiteral("pending_admin_invitations"));
    }
    QVariantList moderation_log() const { return record_list_field(record_, QStringLiteral("moderation_log")); }
    QVariantList scheduled_links() const { return record_list_field(record_, QStringLiteral("scheduled_links")); }
    QVariantList active_manual_links() const { return record_list_field(record_, QStringLiteral("active_manual_links")); }
    QVariantList pending_manual_links() const { return record_list_field(record_, QStringLiteral("pending_manual_links")); }
    QVariantList manual_link_policies() const { return record_list_field(record_, QStringLiteral("manual_link_policies")); }
};

// channel_ownership_transferred: its "transfer" record.
class ChannelOwnershipTransfer : public RecordView {
public:
    explicit ChannelOwnershipTransfer(const QVariant& message);

    QString channel_id() const { return text(QStringLiteral("channel_id")); }
    QString channel_name() const { return text(QStringLiteral("channel_name"), QStringLiteral("Tarvex Channel")); }
};

// channel_link_request.
class ChannelLinkRequest : public RecordView {
public:
    using RecordView::RecordView;

    ScheduledLinkRecord link() const { return ScheduledLinkRecord(record_.value(QStringLiteral("link"))); }
    QString source_channel_name() const { return text(QStringLiteral("source_channel_name"), QStringLiteral("A channel")); }
    QString target_channel_name() const { return text(QStringLiteral("target_channel_name"), QStringLiteral("your channel")); }
};

// channel_link_action_applied.
class ChannelLinkActionApplied : public RecordView {
public:
    using RecordView::RecordView;

    QString action() const { return text(QStringLiteral("action")); }
    QString message() const { return text(QStringLiteral("message"), QStringLiteral("Channels unlinked.")); }
    // Only a disconnect shows its message.
    bool shows_message() const { return action() == QLatin1String("channel_link_disconnect"); }
};

// channel_admin_updated, as the event carries it.
class ChannelAdminUpdate : public RecordView {
public:
    using RecordView::RecordView;

    // Only the channel's id is kept.
    QString channel_id() const;
    QString title() const { return text(QStringLiteral("title")); }
    QString message() const { return text(QStringLiteral("message")); }
    QString updated_at() const { return text(QStringLiteral("updated_at")); }
};

// moderation_notice.
class ModerationNotice : public RecordView {
public:
    using RecordView::RecordView;

    // Case-folded: "mute", "unmute", "bump" or "remove".
    QString action() const { return text(QStringLiteral("action")).toCaseFolded(); }
    QString message() const { return text(QStringLiteral("message")); }
    QString channel_id(const QString& current_channel_id) const
    {
        return text(QStringLiteral("channel_id"), current_channel_id);
    }
};

// action_result.
class ActionResult : public RecordView {
public:
    using RecordView::RecordView;

    bool ok() const { return flag(QStringLiteral("ok")); }
    QString message() const { return text(QStringLiteral("message"), QStringLiteral("Action completed")); }
};

// chat_reaction.
class ChatReaction : public RecordView {
public:
    using RecordView::RecordView;

    QString message_id() const { return text(QStringLiteral("message_id")); }
    QString reaction() const { return text(QStringLiteral("reaction")); }
    QString actor() const { return trimmed_text(QStringLiteral("actor")).toUpper(); }
    bool active() const { return flag(QStringLiteral("active"), true); }
};

// ptt_ack: the state "transmitting" (trimmed, lower-cased) grants a pending request.
bool ptt_ack_grants_floor(const QVariant& state);
// ptt_denied: a reason that names the staff mute shows the mute notice.
bool ptt_denial_is_staff_mute(const QString& reason);

}  // namespace tarvex
