#pragma once
// Announcements, notifications, presence and photo upload state of the main window (chat's
// is the chat panel's own, social/ui/chat_state.h).

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

#include "session/constants.h"

class QObject;
class QTimer;
class QWidget;

namespace tarvex {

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
    QObject* announcement_request = nullptr;  // the announcement fetch in flight
    QObject* _profile_photo_upload = nullptr;
    // At most one photo per identity, the newest, waits for the running upload.
    QList<PendingProfilePhotoUpload> _profile_photo_upload_queue;
    QSet<QString> dismissed_announcement_ids;
    QSet<QString> read_notification_ids;
    // The ids whose source is still current at the last rebuild: only these count as unread.
    QSet<QString> current_notification_ids;
    QSet<QString> cleared_notification_ids;
    bool _external_call_active = false;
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
