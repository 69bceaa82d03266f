// The dispatcher's branches for the floor (answers to the own PTT request, queue
// states, other stations' transmissions), the echo test and received voice. A field
// that must be a number and is not ends the handling of that one event.

#include "channels/free_in_pieces.h"
#include "gateway/ui/gateway_panel.h"
#include "session/constants.h"
#include "session/identity.h"
#include "session/record_fields.h"
#include "voice/ui/active_speaker_overlay.h"
#include "voice/voice_settings.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"

#include <QDateTime>
#include <QJsonValue>
#include <QMap>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSet>
#include <algorithm>

namespace tarvex {

namespace {
const QString DEFAULT_DENIAL = QStringLiteral("Channel busy");
const QString DEFAULT_TX_TIMEOUT = QStringLiteral("Transmission stopped after the 10-minute limit.");

// A record's text field trimmed, the fallback when absent.
QString trimmed_field(const QVariantMap& record, const QString& key, const QString& fallback = QString())
{
    return text_field(record, key, fallback).trimmed();
}
}  // namespace

void TarvexWindow::_on_ptt_ack(const QVariant& data)
{
    ptt.answered();
    const auto send_held = qScopeGuard([this]() { _send_held_ptt_start(); });
    if (ptt.ack_repeats_grant(field_text(data))) {
        // The floor is held already: a second grant would start a second recording, tone
        // and time-out.
        return;
    }
    if (ptt.ack_grants(field_text(data))) {
        _grant_requested_ptt();
        _set_channel_activity_state(QStringLiteral("TX"));
        return;
    }
    _set_channel_activity_state(QStringLiteral("IDLE"));
}

void TarvexWindow::_on_ptt_queued(const QVariant& data)
{
    ptt.answered();
    const auto send_held = qScopeGuard([this]() { _send_held_ptt_start(); });
    const QVariantMap record = as_record(data);
    const std::optional<qint64> position = whole_number_field(record, QStringLiteral("position"), 1);
    if (!position) {
        return;
    }
    const PttQueueAnswer answer = ptt.queued(text_field(record, QStringLiteral("station")), *position);
    if (answer.send_stop) {
        client->send_ptt(false);
        return;
    }
    if (answer.transmission_ended) {
        // Sent on the air without the floor: the voice stops at once, as on an override.
        _end_transmission_for_wait();
    }
    _refresh_ptt_button_style();
    _refresh_station_activity_rows();
    if (answer.play_queue_tone) {
        _play_runtime_notification(QStringLiteral("ptt_queue"));
    }
}

void TarvexWindow::_end_transmission_for_wait()
{
    // The request waits again: the capture stays open for the next grant.
    _end_network_transmission();
    // The over has ended: its recording is finished now, not at the next one.
    recording_store->stop();
    if (ptt.remote_transmitter.isEmpty()) {
        _set_talker_ripple_active(false);
    }
    _show_floor_on_card();
}

void TarvexWindow::_on_ptt_overridden(const QVariant& data)
{
    const QVariantMap record = as_record(data);
    const std::optional<qint64> position = whole_number_field(record, QStringLiteral("position"), 1);
    if (!position) {
        return;
    }
    const PttQueueAnswer answer = ptt.overridden(*position);
    if (answer.send_stop) {
        client->send_ptt(false);
        return;
    }
    if (answer.transmission_ended) {
        _end_transmission_for_wait();
    } else {
        _end_network_transmission();
        if (ptt.remote_transmitter.isEmpty()) {
            _set_talker_ripple_active(false);
        }
    }
    _refresh_ptt_button_style();
    _refresh_station_activity_rows();
    if (answer.play_queue_tone) {
        _play_runtime_notification(QStringLiteral("ptt_queue"));
    }
    if (settings->value(keys::NOTIFY_PTT_OVERRIDE_TONE, false).toBool()) {
        prompts->beep();
    }
}

void TarvexWindow::_on_ptt_queue_state(const QVariant& data)
{
    const QVariantMap record = as_record(data);
    const QString channel_id = text_field(record, QStringLiteral("channel_id"), server.current_channel_id);
    const QSet<QString>& joined = channels.dashboard_joined_channel_ids;
    if (joined.contains(channel_id)) {
        ptt.note_queue_state(channel_id, record, clock->monotonic());
        if (const std::optional<QVariantMap> latest = ptt.latest_queue_state(&joined)) {
            active_speaker_overlay->set_state(*latest);
        } else if (active_speaker_overlay->viewing_channel_id() == channel_id) {
            active_speaker_overlay->set_state(record);
        }
    }
    _refresh_station_activity_rows();
}

void TarvexWindow::_on_remote_ptt(const QVariant& data)
{
    const QVariantMap record = as_record(data);
    const QString channel_id = text_field(record, QStringLiteral("channel_id"), server.current_channel_id);
    const QVariant order = plain_value(record.value(QStringLiteral("activity_order")));
    // The order replaced holds thousands of texts of an earlier message: freed in pieces
    // rather than in this tick, once the new one has taken its place.
    QStringList replaced_order;
    if (is_list(order)) {
        replaced_order = channels._activity_order_by_channel.value(channel_id);
    }
    const auto free_replaced = qScopeGuard([&]() { free_in_pieces(this, std::move(replaced_order)); });
    if (order.typeId() == QMetaType::QStringList) {
        // A busy channel sends its whole order with every change: one of texts only
        // comes as a list of texts, taken as it is.
        channels.set_activity_order(channel_id, order.toStringList());
    } else if (is_list(order)) {
        // Texts are taken as they are, anything else goes through the general conversion.
        const QVariantList items = as_list(order);
        QStringList entries;
        entries.reserve(items.size());
        for (const QVariant& item : items) {
            entries << (item.typeId() == QMetaType::QString ? item.toString() : field_text(item));
        }
        channels.set_activity_order(channel_id, entries);
    }
    const QString source = trimmed_field(record, QStringLiteral("source_channel_id"));
    const bool active = flag_field(record, QStringLiteral("active"));
    const QString station = trimmed_field(record, QStringLiteral("station"));
    const QString display_name = trimmed_field(record, QStringLiteral("display_name"));

    if (!station.isEmpty() && station.compare(_current_station_name().trimmed(), Qt::CaseInsensitive) == 0) {
        return;
    }
    const bool is_current = channel_id == server.current_channel_id;
    const bool was_received = is_current && !ptt.remote_transmitter.isEmpty();
    const bool via_link = flag_field(record, QStringLiteral("via_channel_link"));
    if (via_link && !source.isEmpty()) {
        channels.set_linked_channel_tx(source, active);
        _set_linked_channel_speaker_active(source, active, station, display_name);
        if (is_current) {
            _update_station_lists(channels.connected_stations, channel_id);
            _set_linked_channel_speaker_active(source, active, station, display_name);
        }
    }
    if (!active) {
        _release_receive_claim(channel_id);
    }
    // The gateway's own branch of this event has relayed it to the radio.
    if (!_is_channel_joined(channel_id)) {
        return;
    }
    _update_transmitter(station, active, via_link && !source.isEmpty() ? source : channel_id);
    if (was_received && !active) {
        _play_runtime_notification(QStringLiteral("end_received"));
    }
}

void TarvexWindow::_on_ptt_denied(const QVariant& data)
{
    ptt.answered();
    const QVariantMap record = as_record(data);
    _stop_network_transmit_audio();
    _ptt_released();
    _set_channel_activity_state(QStringLiteral("IDLE"));
    const QString reason = text_field(record, QStringLiteral("reason"), DEFAULT_DENIAL);
    if (reason.contains(QLatin1String("muted by channel staff"), Qt::CaseInsensitive)) {
        _show_channel_mute_notice(reason);
    } else {
        prompts->information(this, APP_NAME, reason);
    }
}

void TarvexWindow::_on_tx_timeout(const QVariant& data)
{
    _stop_network_transmit_audio();
    _ptt_released();
    _set_channel_activity_state(QStringLiteral("IDLE"));
    const QString text = data.isValid() && !data.isNull() ? field_text(data) : DEFAULT_TX_TIMEOUT;
    prompts->information(this, APP_NAME, text.isEmpty() ? DEFAULT_TX_TIMEOUT : text);
}

void TarvexWindow::_on_echo_test_state(const QVariant& data)
{
    channels.set_echo_test_enabled(flag_field(as_record(data), QStringLiteral("enabled")));
}

void TarvexWindow::_on_echo_test_playback_end(const QVariant& data)
{
    Q_UNUSED(data);
    // The gateway's branch, before this one, has started the radio's release.
    // The playback's stream has ended: the next one starts afresh.
    _release_receive_claim(AUDIO_TEST_CHANNEL_ID);
}

void TarvexWindow::_on_voice(const QVariant& data)
{
    const QVariantMap record = as_record(data);
    // The wire tap hands voice to the receiver on its thread; a voice event that reaches the
    // dispatcher goes the same way, through the receiver's one filter (on the UI thread when
    // the services keep the receiver there), with what it filters by brought up to date.
    _publish_receive_settings();
    _on_receiver([record](VoiceReceiver& r) { r.take_voice(record); });
}

}  // namespace tarvex
