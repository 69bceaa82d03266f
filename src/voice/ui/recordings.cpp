// Recording capture: the "Save TX/RX Audio" switch, received voice cut into one
// recording per over, and the housekeeping tick.

#include "session/constants.h"
#include "voice/voice_settings.h"
#include "window/ui/tarvex_window.h"

#include <QPlainTextEdit>
#include <QStackedWidget>

namespace tarvex {

namespace {
constexpr double RX_RECORDING_SILENCE_SECONDS = 0.6;
constexpr double RECORDING_CLEANUP_SECONDS = 60.0;
}

bool TarvexWindow::_recording_enabled() const
{
    return settings->value(keys::AUDIO_HISTORY_SAVE_AUDIO, true).toBool();
}

void TarvexWindow::_set_recording_enabled(bool enabled)
{
    // The three keys are written together and so agree. Recording itself asks only the first; the
    // page falls back on the other two when the first is not stored.
    settings->setValue(keys::AUDIO_HISTORY_SAVE_AUDIO, enabled);
    settings->setValue(keys::AUDIO_HISTORY_SAVE_RECEIVED, enabled);
    settings->setValue(keys::AUDIO_HISTORY_SAVE_TRANSMITTED, enabled);
    settings->sync();
}

QString TarvexWindow::_recording_channel_name(const QString& channel_id) const
{
    for (const QVariant& item : std::as_const(server.available_channels)) {
        const QVariantMap record = item.toMap();
        if (record.value(QStringLiteral("channel_id")).toString() == channel_id) {
            // A channel without a name shows its id, as does an id that is not in the list; only
            // an empty unlisted id becomes "Unknown Channel".
            const QString name = record.value(QStringLiteral("name")).toString();
            return name.isEmpty() ? channel_id : name;
        }
    }
    return channel_id.isEmpty() ? QStringLiteral("Unknown Channel") : channel_id;
}

void TarvexWindow::_record_received_packet(const QByteArray& packet, const QString& codec, const QString& station,
                                           const QString& channel_id, const QVariant& sequence)
{
    const QString kind = codec.toCaseFolded();
    // The store holds one active recording: received voice during the station's own
    // transmission would cut its TX recording and take in its own packets.
    if (!_recording_enabled() || (kind != QLatin1String("pcm") && kind != QLatin1String("opus"))
        || ptt.is_transmitting) {
        return;
    }
    const QString station_key = station.isEmpty() ? QStringLiteral("Unknown") : station;
    const double now = clock->monotonic();
    // A new over begins with another station, another channel or a gap above 0.6 s. Packets at
    // 10.0 and 10.5 share a recording; the next at 11.2 comes 0.7 s later and starts another.
    if (station_key != recording.recording_rx_station || channel_id != recording.recording_rx_channel
        || now - recording.recording_rx_last_packet > RX_RECORDING_SILENCE_SECONDS) {
        recording_store->start(QStringLiteral("RX"), station_key, channel_id, _recording_channel_name(channel_id));
        recording.recording_rx_station = station_key;
        recording.recording_rx_channel = channel_id;
        // Sequence numbers may begin again in a new over and must not be taken for copies of the
        // previous one's.
        recording.recording_rx_sequences.reset();
    }
    // A packet delivered again is played once (the jitter buffer drops the copy) and
    // recorded once.
    if (!recording.recording_rx_sequences.take(sequence, now)) {
        return;
    }
    recording_store->packet(packet, codec);
    // Reached only by packets that were recorded, so repeated copies do not keep an over open.
    recording.recording_rx_last_packet = now;
}

void TarvexWindow::_recording_housekeeping()
{
    const double now = clock->monotonic();
    // Closes an over after which no further packet came; without this the recording would stay
    // open until the next received packet. Clearing the station makes that packet start a new one.
    if (!recording.recording_rx_station.isEmpty()
        && now - recording.recording_rx_last_packet > RX_RECORDING_SILENCE_SECONDS) {
        recording_store->stop();
        recording.recording_rx_station.clear();
        recording.recording_rx_channel.clear();
    }
    // The flag makes the first tick clean up at once, since a monotonic time has no meaning until
    // there is an earlier one to compare it with.
    if (!recording.recording_cleanup_ran || now - recording.recording_last_cleanup > RECORDING_CLEANUP_SECONDS) {
        recording.recording_cleanup_ran = true;
        recording.recording_last_cleanup = now;
        const qint64 retention_days =
            settings->value(keys::AUDIO_HISTORY_RETENTION_DAYS, keys::AUDIO_HISTORY_RETENTION_DAYS_DEFAULT).toLongLong();
        const qint64 maximum_mb =
            settings->value(keys::AUDIO_HISTORY_MAXIMUM_MB, keys::AUDIO_HISTORY_MAXIMUM_MB_DEFAULT).toLongLong();
        // The limit is stored in units of 1024 * 1024 bytes: 500 becomes 524288000. The page's
        // "Never" and "Unlimited" arrive here as 0.
        recording_store->cleanup(retention_days, maximum_mb * 1024 * 1024);
    }
    _update_recordings_status();
    // A refresh would replace notes that the user is typing.
    const RecordingsTabWidgets& w = recordings_ui;
    if (w.recordings_table && shell_ui.pages && shell_ui.pages->currentWidget() == shell_ui.audio_page
        && !w.recording_notes->hasFocus()) {
        _refresh_recordings_table(true);
    }
}

}  // namespace tarvex
