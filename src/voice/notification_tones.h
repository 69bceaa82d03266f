#pragma once
// The five alert tones: which event each belongs to, its switch, tone choice and file,
// how loud it plays, what the server keeps of it, and the samples of the built-in tones.

#include "session/json_writer.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSettings>
#include <QString>
#include <optional>

namespace tarvex {

// One NotificationKey and everything fixed about it.
struct NotificationTone {
    QString key;          // "desktop_chat", "ptt_start", ...
    QString server_key;   // its name in the server's notification_settings
    QString title;
    QString description;
    QString icon;
    QString tone_label;   // the combo entry of the built-in tone
    QString tone_value;   // its stored value
    bool enabled_by_default = true;
    QString file_name;    // the built-in file in "Alert Tones"
};

// The five keys in the order of the Notifications tab.
const QList<NotificationTone>& notification_tones();
// Null for anything but the five keys.
const NotificationTone* find_notification_tone(const QString& key);
const NotificationTone* find_notification_tone_by_server_key(const QString& server_key);

inline const QString CUSTOM_TONE_VALUE = QStringLiteral("custom");
inline const QString ALERT_TONES_FOLDER = QStringLiteral("Alert Tones");
inline constexpr int DEFAULT_NOTIFICATION_MASTER_VOLUME = 80;

// Stored values, with the key's default and limited to 0..100 where they are percentages.
bool stored_notification_enabled(const QSettings& settings, const NotificationTone& tone);
QString stored_notification_tone_value(const QSettings& settings, const NotificationTone& tone);
QString stored_notification_custom_path(const QSettings& settings, const NotificationTone& tone);
int stored_notification_master_volume(const QSettings& settings);
int stored_speaker_volume(const QSettings& settings);

// master/100 × speaker/100, both limited to 0..100 first.
double notification_volume(int master_volume, int speaker_volume);
// ".wav" in any case plays as a sound effect; anything else through a media player.
bool plays_as_sound_effect(const QString& path);

// What an event of `key` plays, from the store; nullopt when the event is switched off.
// A custom choice uses its own path only, existing or not.
struct RuntimeNotification {
    QString path;
    double volume = 0.0;
    bool sound_effect = true;
};
std::optional<RuntimeNotification> runtime_notification(const QSettings& settings, const NotificationTone& tone,
                                                        const QString& alert_tones_folder);

// {"notification_settings": {"chat", "ptt_start", "ptt_queue", "end_received", "error"}}
// from the local switches (local key → on); a key not given counts as its default.
JsonObject notification_settings_values(const QList<QPair<QString, bool>>& local_switches);

// The built-in tone of a key as 48 kHz mono signed 16-bit little-endian PCM: a few
// short sine notes with fades; empty for an unknown key.
QByteArray alert_tone_pcm(const QString& key);

}  // namespace tarvex
