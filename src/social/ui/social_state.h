#pragma once
// Chat, announcements, notifications, presence and photo upload state of the main window.

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

#include "session/constants.h"
#include "social/chat_model.h"

class QObject;
class QTimer;
class QWidget;

namespace tarvex {

class ChatScrollFollower;

// A saved own photo waiting for the running upload to report: what the edit saw.
struct PendingProfilePhotoUpload {
    QString path;
    QString station_callsign;
    QString session_token;
};
class MicrophoneUseProbe;

struct SocialState {
    QVariantList active_announcements;  // AnnouncementRecord maps
    QVariantList notifications;         // NotificationRecord maps
    QVariantList notification_history;
    QList<QWidget*> chat_bubbles;
    QObject* announcement_request = nullptr;  // the announcement fetch in flight
    QObject* _profile_photo_upload = nullptr;
    // At most one photo per identity, the newest, waits for the running upload.
    QList<PendingProfilePhotoUpload> _profile_photo_upload_queue;
    QSet<QString> dismissed_announcement_ids;
    QSet<QString> read_notification_ids;
    // The ids whose source is still current at the last rebuild: only these count as unread.
    QSet<QString> current_notification_ids;
    QSet<QString> cleared_notification_ids;
    QHash<QString, QVariantList> chat_history_by_channel;  // ChatEntry maps
    QHash<QString, QVariantList> private_conversations;    // upper-case callsign to ChatEntry maps
    QHash<QString, ChatReactions> chat_reactions;
    // Message id to (private, conversation callsign or channel id).
    QHash<QString, QPair<bool, QString>> chat_reaction_routes;
    QHash<QString, int> private_unread_counts;
    // "group", "private_list" or "private_conversation".
    QString chat_view_mode = QStringLiteral("group");
    QString active_private_station;
    bool group_chat_unseen = false;
    bool _external_call_active = false;
    QString chat_view_channel_id = DEFAULT_CHANNEL_ID;
    // Conversation callsigns in the order they were first created.
    QStringList private_conversation_order;
    // Whether the chat state last applied was the Audio Test channel's.
    bool _audio_test_chat_view_active = false;
    // One restartable 50 ms single shot that scrolls the panel to its newest line.
    QTimer* chat_scroll_timer = nullptr;
    // Keeps the newest line at the bottom while the panel shows lines at their end.
    ChatScrollFollower* chat_scroll_follower = nullptr;
    // Lines of the shown channel waiting for their bubbles, oldest first (ChatEntry maps):
    // the lines a drain tick takes get their bubbles after it, a few at a time in turns
    // of their own, and only the newest ones the panel keeps.
    QVariantList chat_waiting_lines;
    QTimer* chat_bubble_timer = nullptr;  // single shot, makes the waiting bubbles
    std::optional<QVariantMap> current_announcement;  // the one last shown in the banner
    // Set by the centre's buttons: close it and open it anew.
    bool _notification_center_reopen = false;

    QTimer* announcement_timer = nullptr;   // 300000 ms, _refresh_announcements
    QTimer* external_call_timer = nullptr;  // 1500 ms, _poll_external_call_state
    // Whether another program uses the microphone; the timer runs only when it can tell.
    MicrophoneUseProbe* microphone_probe = nullptr;

    // A notification cleared from the centre stays away until it is restored (a new
    // invitation under the same id).
    void clear_notification(const QString& id) { cleared_notification_ids.insert(id); }
    void restore_notification(const QString& id) { cleared_notification_ids.remove(id); }
};

}  // namespace tarvex
