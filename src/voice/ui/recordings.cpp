// Recording capture housekeeping, playback and the result of a merged export.

#include "session/constants.h"
#include "voice/voice_settings.h"
#include "window/ui/tarvex_window.h"

namespace tarvex {

namespace {
constexpr double RX_RECORDING_SILENCE_SECONDS = 0.6;
}

bool TarvexWindow::_recording_enabled() const
{
    return settings->value(keys::AUDIO_HISTORY_SAVE_AUDIO, true).toBool();
}

QString TarvexWindow::_recording_channel_name(const QString& channel_id) const
{
    for (const QVariant& item : server.available_channels) {
        const QVariantMap record = item.toMap();
        if (record.value(QStringLiteral("channel_id")).toString() == channel_id) {
            const QString name = record.value(QStringLiteral("name")).toString();
            return name.isEmpty() ? channel_id : name;
        }
    }
    return channel_id.isEmpty() ? QStringLiteral("Unknown Channel") : channel_id;
}

void TarvexWindow::_record_received_packet(const QByteArray& packet, const QString& codec, const QString& station,
                                           const QString& channel_id)
{
    const QString kind = codec.toCaseFolded();
    if (!_recording_enabled() || (kind != QLatin1String("pcm") && kind != QLatin1String("opus"))) {
        return;
    }
    const QString station_key = station.isEmpty() ? QStringLiteral("Unknown") : station;
    const double now = clock->monotonic();
    if (station_key != recording.recording_rx_station || channel_id != recording.recording_rx_channel
        || now - recording.recording_rx_last_packet > RX_RECORDING_SILENCE_SECONDS) {
        recording_store->start(QStringLiteral("RX"), station_key, channel_id, _recording_channel_name(channel_id));
        recording.recording_rx_station = station_key;
        recording.recording_rx_channel = channel_id;
    }
    recording_store->packet(packet, codec);
    recording.recording_rx_last_packet = now;
}

void TarvexWindow::_recording_housekeeping() {}

void TarvexWindow::_recording_media_status_changed(QMediaPlayer::MediaStatus status) {}

void TarvexWindow::_recording_playback_error(QMediaPlayer::Error error, const QString& error_text) {}

void TarvexWindow::_recording_export_result(const QString& detail, bool success) {}

}  // namespace tarvex
