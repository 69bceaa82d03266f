// The window's side of the voice transmit path: microphone capture from the press until
// the release, 20 ms framing, Opus (or raw "pcm") packets numbered per transmission, sent
// and recorded while the floor is granted. The transmitter (voice/voice_transmitter.h)
// does the capture, framing, encoding and sending on its own thread; the window starts
// and ends it, waiting for it, and takes its reports.
//
// A capture takes a while to deliver its first audio (the device starts, its first
// block fills). Opened at the grant, that time was cut from the start of every over, the
// user already seeing "TRANSMITTING": so it opens with the request, drops what it takes
// until the grant, and goes on while the request waits in the queue.

#include "gateway/ui/gateway_panel.h"
#include "session/constants.h"
#include "voice/realtime_thread.h"
#include "voice/voice_log.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"

#include <QIODevice>
#include <QStatusBar>
#include <QThread>

namespace tarvex {

namespace {
// Qt's PulseAudio capture delivers its audio in blocks of the buffer's length, read on
// a timer of the same period: with 100 ms a grant waited up to two blocks for its first
// packet and each over started about 100 ms late. One frame keeps that wait near 20 ms.
constexpr int CAPTURE_BUFFER_US = 20000;
}  // namespace

QAudioFormat TarvexWindow::_selected_network_audio_format() const
{
    return voice_audio_format();
}

void TarvexWindow::_start_voice_transmitter(bool own_thread)
{
    VoiceTransmitter::Gate gate;
    VoiceTransmitter::LinkSource link;
    if (!own_thread) {
        gate = [this]() {
            const bool may_transmit = _can_transmit_current_channel();
            if (!may_transmit && ptt.is_transmitting) {
                _ptt_released();
                return false;
            }
            return may_transmit && ptt.is_transmitting;
        };
        link = [this]() { return client->voice_link(); };
    }
    // The store takes packets from any thread; it is made once and outlives the thread.
    VoiceTransmitter::Recorder recorder = [this](const QByteArray& packet, const QString& codec) {
        if (tx.record_packets.load()) {
            recording_store->packet(packet, codec);
        }
    };
    voice_transmitter = std::make_unique<VoiceTransmitter>(*audio_backend, tx, std::move(gate), std::move(link),
                                                           std::move(recorder));
    VoiceTransmitter* transmitter = voice_transmitter.get();
    connect(transmitter, &VoiceTransmitter::chunk_sent, this, &TarvexWindow::_transmit_chunk_sent);
    // A turn later, as the capture's own signal may come from inside a stop.
    connect(transmitter, &VoiceTransmitter::capture_lost, this, &TarvexWindow::_recover_invalidated_network_input,
            Qt::QueuedConnection);
    connect(transmitter, &VoiceTransmitter::send_refused, this, &TarvexWindow::_transmit_refused,
            Qt::QueuedConnection);
    _sync_transmit_gate();
    if (!own_thread) {
        return;
    }
    transmit_thread = std::make_unique<QThread>();
    transmit_thread->setObjectName(QStringLiteral("TarvexTransmit"));
    transmitter->moveToThread(transmit_thread.get());
    // Qt's priorities leave a normal thread's scheduling as it is on Linux.
    connect(transmit_thread.get(), &QThread::started, transmitter, [] { make_thread_realtime(); },
            Qt::DirectConnection);
    transmit_thread->start(QThread::TimeCriticalPriority);
}

void TarvexWindow::_stop_voice_transmitter()
{
    // The microphone is closed on the thread it was opened on, before the thread ends.
    _on_transmitter([](VoiceTransmitter& t) { t.close_capture(); }, true);
    if (transmit_thread) {
        transmit_thread->quit();
        transmit_thread->wait();
    }
    voice_transmitter.reset();
    transmit_thread.reset();
}

void TarvexWindow::_start_network_transmit_audio()
{
    TransmitState& t = tx;
    if (t.network_transmit_active) {
        return;
    }
    // A box opened while the floor is held would swallow the button's release and keep
    // the channel blocked for everyone, so the floor is given back first.
    const auto fail = [this](const QString& text, bool critical) {
        _stop_network_transmit_audio();
        if (ptt.is_transmitting || ptt.ptt_request_active) {
            _ptt_released();
        }
        if (critical) {
            _play_runtime_notification(QStringLiteral("error"));
            prompts->critical(this, APP_NAME, QStringLiteral("Unable to start network microphone audio:\n\n") + text);
        } else {
            prompts->warning(this, APP_NAME, text);
        }
    };
    const std::optional<AudioDevice> device = _selected_input_device();
    if (!device) {
        fail(QStringLiteral("Select a valid microphone on the Audio page."), false);
        return;
    }
    const QAudioFormat format = _selected_network_audio_format();
    if (!audio_backend->supports_format(*device, format)) {
        fail(QStringLiteral("The selected microphone does not support 48,000 Hz mono signed 16-bit PCM."), false);
        return;
    }

    // The VOX capture supplies the frames; a second source would fight over the device.
    const bool own_capture = !gateway_panel->vox_stream();
    const double volume = percent_to_volume(_microphone_input_strength());
    const VoiceLink link = client->voice_link();
    bool opened = false;
    QString open_error;
    _on_transmitter(
        [&](VoiceTransmitter& transmitter) {
            transmitter.start_stream(link);
            opened = own_capture && transmitter.open_capture(*device, format, volume, CAPTURE_BUFFER_US, &open_error);
        },
        true);
    if (own_capture && !opened) {
        fail(open_error.isEmpty() ? QStringLiteral("The selected microphone could not be opened.") : open_error, true);
        return;
    }
    t.network_transmit_active = true;
}

void TarvexWindow::_begin_network_transmission()
{
    if (!tx.network_transmit_active) {
        _start_network_transmit_audio();
        if (!tx.network_transmit_active) {
            return;
        }
    }
    tx.record_packets = _recording_enabled();
    const VoiceLink link = client->voice_link();
    _on_transmitter([link](VoiceTransmitter& t) { t.begin(link); }, true);
}

void TarvexWindow::_end_network_transmission()
{
    _set_channel_activity_state(QStringLiteral("IDLE"));
    // Waited for: nothing of this over is sent or recorded after it.
    _on_transmitter([](VoiceTransmitter& t) { t.end(); }, true);
    tx.record_packets = false;
    if (audio_ui.audio_mic_meter && !audio_test.audio_test_running) {
        _set_live_mic_level(0);
    }
}

void TarvexWindow::_reopen_network_transmit_audio()
{
    // Listeners drop packets numbered below what they expect, so a restart at 1 in the
    // middle of a transmission would silence the rest of it.
    qint64 sequence = 0;
    _on_transmitter([&sequence](VoiceTransmitter& t) { sequence = t.sequence(); }, true);
    _stop_network_transmit_audio();
    if (!ptt.is_transmitting && !ptt.ptt_request_active) {
        return;
    }
    _start_network_transmit_audio();
    if (tx.network_transmit_active) {
        if (ptt.is_transmitting) {
            tx.record_packets = _recording_enabled();
            const VoiceLink link = client->voice_link();
            _on_transmitter([link](VoiceTransmitter& t) { t.begin(link); }, true);
        }
        _on_transmitter([sequence](VoiceTransmitter& t) { t.set_sequence(sequence); }, true);
    }
}

void TarvexWindow::_stop_network_transmit_audio()
{
    tx.network_transmit_active = false;
    _end_network_transmission();
    _on_transmitter([](VoiceTransmitter& t) { t.close_capture(); }, true);
}

void TarvexWindow::_send_network_pcm_data(const QByteArray& pcm)
{
    if (!tx.network_transmit_active || !ptt.is_transmitting || pcm.isEmpty()) {
        return;
    }
    _on_transmitter([pcm](VoiceTransmitter& t) { t.take_pcm(pcm); });
}

void TarvexWindow::_transmit_chunk_sent(int level)
{
    if (!tx.network_transmit_active || !ptt.is_transmitting) {
        return;
    }
    _set_live_mic_level(level);
    if (!transmit_thread) {
        return;
    }
    if (!_can_transmit_current_channel()) {
        _ptt_released();
        return;
    }
    tx.record_packets = _recording_enabled();
}

void TarvexWindow::_sync_transmit_gate()
{
    tx.may_send.store(_can_transmit_current_channel());
}

void TarvexWindow::_transmit_refused()
{
    // The right to talk went while the transmitter was on air: the floor goes back now,
    // whenever the event that took the right away is handled.
    if (ptt.is_transmitting && !_can_transmit_current_channel()) {
        _ptt_released();
    }
}

void TarvexWindow::_recover_invalidated_network_input()
{
    if (!tx.network_transmit_active) {
        return;
    }
    qCWarning(voice_log) << "Network microphone was invalidated; releasing PTT";
    _play_runtime_notification(QStringLiteral("error"));
    _ptt_released();
    _refresh_audio_devices();
    statusBar()->showMessage(QStringLiteral("Microphone was disconnected or changed. PTT was released safely."), 10000);
}

}  // namespace tarvex
