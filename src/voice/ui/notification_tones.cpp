// The alert tones as the window plays them: event tones through the events' players,
// previews of the built-in tones through the previews' players, and the server's copy
// of the five switches.

#include "session/constants.h"
#include "session/ui/brand.h"
#include "voice/notification_tones.h"
#include "voice/tone_player.h"
#include "voice/voice_log.h"
#include "voice/voice_settings.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>

namespace tarvex {

QString TarvexWindow::_alert_tones_folder() const
{
    return asset_path(ALERT_TONES_FOLDER);
}

bool TarvexWindow::_play_runtime_notification(const QString& key)
{
    const NotificationTone* tone = find_notification_tone(key);
    if (!tone) {
        return false;
    }
    const std::optional<RuntimeNotification> plan = runtime_notification(*settings, *tone, _alert_tones_folder());
    if (!plan) {
        return false;
    }
    // A missing custom file stays silent: the user chose that sound, not the built-in one.
    if (plan->path.isEmpty() || !QFileInfo(plan->path).isFile()) {
        qCWarning(voice_log).noquote() << "Notification tone is unavailable:" << plan->path;
        return false;
    }
    tone_player->play(TonePlayer::Player::Events,
                      plan->sound_effect ? TonePlayer::Kind::SoundEffect : TonePlayer::Kind::Media, plan->path,
                      plan->volume);
    return true;
}

void TarvexWindow::_preview_notification_tone(const QString& key)
{
    const NotificationTone* tone = find_notification_tone(key);
    if (!tone) {
        return;
    }
    const QComboBox* combo = notifications_ui.notify_tone_combos.value(key);
    const QString value = combo ? combo->currentData().toString() : stored_notification_tone_value(*settings, *tone);
    if (value == CUSTOM_TONE_VALUE) {
        _show_notification_tone_preview_message();
        return;
    }
    const QString path = QDir(_alert_tones_folder()).filePath(tone->file_name);
    if (!QFileInfo(path).isFile()) {
        prompts->warning(this, APP_NAME, QStringLiteral("The %1 tone file could not be found.").arg(tone->tone_label));
        return;
    }
    // The slider's unsaved value, so the user hears the volume before saving it.
    const double volume =
        notification_volume(notifications_ui.notification_master_volume, stored_speaker_volume(*settings));
    // Every built-in tone is a WAV file and goes through the sound effect, as event tones
    // do. Through the media player (GStreamer) a preview started 150 to 400 ms after the
    // click and now and then not at all.
    const bool effect = path.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive);
    tone_player->play(TonePlayer::Player::Previews, effect ? TonePlayer::Kind::SoundEffect : TonePlayer::Kind::Media,
                      path, volume);
}

void TarvexWindow::_show_notification_tone_preview_message()
{
    prompts->information(this, APP_NAME,
                         QStringLiteral("Tone preview will be available when notification sounds are installed."));
}

void TarvexWindow::_apply_server_notification_switches(const std::optional<QList<QPair<QString, bool>>>& switches)
{
    if (settings->value(keys::NOTIFY_SERVER_SYNC_PENDING, false).toBool()) {
        // A save made offline is newer than the server's copy: keep it and send it.
        QList<QPair<QString, bool>> local;
        for (const NotificationTone& tone : notification_tones()) {
            local.append({tone.key, stored_notification_enabled(*settings, tone)});
        }
        if (client->send_station_action(QStringLiteral("update_client_preferences"),
                                        notification_settings_values(local))
                .sent()) {
            settings->remove(keys::NOTIFY_SERVER_SYNC_PENDING);
            settings->sync();
        }
        return;
    }
    if (!switches) {
        return;
    }
    for (const auto& [key, on] : *switches) {
        settings->setValue(keys::notify_enabled_key(key), on);
        if (QCheckBox* check = notifications_ui.notify_checks.value(key)) {
            const QSignalBlocker block(check);
            check->setChecked(on);
        }
    }
    settings->sync();
}

}  // namespace tarvex
