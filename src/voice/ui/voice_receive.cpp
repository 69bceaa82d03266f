// The window's side of the voice receive path: the receiver (voice/voice_receiver.h)
// does the claim, the jitter buffer, decoding or concealment and the speaker writes, on
// its own thread; the window publishes what it needs, feeds it from the dispatcher when
// it runs on the UI thread, and takes its meter, activity and VOX hold reports.

#include "gateway/ui/gateway_page.h"
#include "gateway/ui/gateway_panel.h"
#include "session/constants.h"
#include "session/record_fields.h"
#include "voice/realtime_thread.h"
#include "voice/voice_trace.h"
#include "window/ui/tarvex_window.h"

#include <QComboBox>
#include <QSlider>
#include <QThread>
#include <algorithm>

namespace tarvex {

namespace {
constexpr double MIN_QUEUED_SECONDS = 0.02;
}  // namespace

void TarvexWindow::_start_voice_receiver(bool own_thread)
{
    VoiceReceiver::SettingsSource source;
    if (own_thread) {
        rx.published_settings = std::make_shared<ReceiveSettingsBox>();
        source = [box = rx.published_settings]() { return box->read(); };
    } else {
        source = [this]() { return _receive_settings(); };
    }
    voice_receiver = std::make_unique<VoiceReceiver>(*audio_backend, *clock, rx.playback, std::move(source));
    network_jitter = voice_receiver->jitter();
    VoiceReceiver* receiver = voice_receiver.get();
    connect(receiver, &VoiceReceiver::speaker_level, this, &TarvexWindow::_set_live_speaker_level);
    connect(receiver, &VoiceReceiver::played, this, &TarvexWindow::_receiver_played);
    connect(receiver, &VoiceReceiver::packet_accepted, this, &TarvexWindow::_record_received_packet);
    if (!own_thread) {
        return;
    }
    _publish_receive_settings();
    receive_thread = std::make_unique<QThread>();
    receive_thread->setObjectName(QStringLiteral("TarvexReceive"));
    receiver->moveToThread(receive_thread.get());
    // Qt's priorities leave a normal thread's scheduling as it is on Linux.
    connect(receive_thread.get(), &QThread::started, receiver, [] { make_thread_realtime(); }, Qt::DirectConnection);
    receive_thread->start(QThread::TimeCriticalPriority);
    // Voice goes straight from the wire client's thread to the receiver, in wire order
    // with the ends of streams that free the speaker; the UI thread sees the ends too.
    events->set_tap([receiver](const ClientEvent& event) {
        if (event.event_type == QLatin1String("voice")) {
            if (voice_trace_on()) {
                voice_trace(VoiceStage::Arrived, as_record(event.data).value(QStringLiteral("sequence")).toLongLong());
            }
            QMetaObject::invokeMethod(
                receiver, [receiver, data = event.data]() { receiver->take_voice(as_record(data)); },
                Qt::QueuedConnection);
            return true;
        }
        QString released;
        if (event.event_type == QLatin1String("remote_ptt")) {
            const QVariantMap record = as_record(event.data);
            if (!flag_field(record, QStringLiteral("active"))) {
                released = text_field(record, QStringLiteral("channel_id"));
            }
        } else if (event.event_type == QLatin1String("echo_test_playback_end")) {
            released = AUDIO_TEST_CHANNEL_ID;
        }
        if (!released.isEmpty()) {
            QMetaObject::invokeMethod(
                receiver, [receiver, released]() { receiver->release_claim(released); }, Qt::QueuedConnection);
        }
        return false;
    });
}

void TarvexWindow::_stop_voice_receiver()
{
    if (events) {
        events->set_tap({});
    }
    if (receive_thread) {
        VoiceReceiver* receiver = voice_receiver.get();
        QMetaObject::invokeMethod(receiver, [receiver]() { receiver->stop(); }, Qt::BlockingQueuedConnection);
        receive_thread->quit();
        receive_thread->wait();
    }
    voice_receiver.reset();
    network_jitter = nullptr;
}

ReceiveSettings TarvexWindow::_receive_settings() const
{
    ReceiveSettings s;
    s.output = _selected_output_device();
    s.format = _selected_network_audio_format();
    s.volume = percent_to_volume(audio_ui.volume_slider ? audio_ui.volume_slider->value() : 70);
    s.joined_channel_ids = channels.dashboard_joined_channel_ids;
    s.current_channel_id = server.current_channel_id;
    s.locally_muted_stations = channels.locally_muted_stations;
    return s;
}

void TarvexWindow::_publish_receive_settings()
{
    // Every change of the joined channels or the current one comes through here, and the
    // right to talk follows them.
    _sync_transmit_gate();
    if (rx.published_settings) {
        rx.published_settings->publish(_receive_settings());
    }
}

void TarvexWindow::_release_receive_claim(const QString& channel_id)
{
    // On its own thread the receiver was told by the wire tap, in order with the voice.
    if (!receive_thread) {
        voice_receiver->release_claim(channel_id);
    }
}

void TarvexWindow::_receiver_played(const QString& channel_id, qsizetype frame_bytes, bool received_audio)
{
    if (!received_audio) {
        return;
    }
    _suppress_vox_for_network_playback(frame_bytes);
    _note_channel_rx_voice(channel_id);
}

void TarvexWindow::_suppress_vox_for_network_playback(qsizetype frame_bytes)
{
    // What the speaker still holds, as the receiver saw it after its last write.
    const qsizetype queued = std::max({qsizetype(0), frame_bytes, rx.playback->queued_bytes.load()});
    const double queued_seconds =
        std::max(MIN_QUEUED_SECONDS, _selected_network_audio_format().durationForBytes(queued) / 1e6);
    gateway_panel->suppress_vox_for(queued_seconds);
}

void TarvexWindow::_stop_network_receive_audio()
{
    _on_receiver([](VoiceReceiver& r) { r.stop(); });
}

}  // namespace tarvex
