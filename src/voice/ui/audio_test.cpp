// The local loopback test of the audio page: the microphone through an Opus encoder
// and decoder (or raw, without Opus) straight to the speaker, with no server.

#include "session/constants.h"
#include "voice/audio_devices.h"
#include "voice/voice_log.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

namespace tarvex {

namespace {
// At 48,000 samples a second of 2 bytes each, one second is 96,000 bytes, so 9600 bytes are a
// tenth of it.
constexpr qsizetype TEST_CAPTURE_BUFFER_BYTES = 9600;   // 100 ms of voice
constexpr qsizetype TEST_OUTPUT_BUFFER_BYTES = 11520;   // 120 ms keeps the loop short
const QString OUTPUT_ERROR_TEXT = QStringLiteral("Audio output error. Stop the test and choose another output device.");
const QString IDLE_STATUS_TEXT = QStringLiteral("Use headphones before starting the loopback test.");

// Style sheet rules select by object name, but Qt does not re-evaluate them when the name changes;
// unpolish and polish force the new look.
void set_button_look(QPushButton* button, const QString& text, const QString& object_name)
{
    button->setText(text);
    button->setObjectName(object_name);
    button->style()->unpolish(button);
    button->style()->polish(button);
}

// Everything the stream holds; when that gives nothing, what it reports available.
QByteArray read_captured(QIODevice* stream)
{
    QByteArray chunk = stream->readAll();
    if (chunk.isEmpty() && stream->bytesAvailable() > 0) {
        chunk = stream->read(stream->bytesAvailable());
    }
    return chunk;
}
}  // namespace

// Checks both devices against the one fixed voice format and gives nothing when either lacks it or
// no backend exists. No other format is tried, since the test writes captured bytes to the output
// without converting them.
std::optional<QAudioFormat> TarvexWindow::_create_common_audio_format(const AudioDevice& input_device,
                                                                      const AudioDevice& output_device) const
{
    const QAudioFormat format = voice_audio_format();
    if (audio_backend && audio_backend->supports_format(input_device, format)
        && audio_backend->supports_format(output_device, format)) {
        return format;
    }
    return std::nullopt;
}

void TarvexWindow::_toggle_audio_test()
{
    if (audio_test.audio_test_running) {
        _stop_audio_test();
    } else {
        _start_audio_test();
    }
}

void TarvexWindow::_start_audio_test()
{
    // A second start would overwrite the pointers to the running streams, which _stop_audio_test
    // needs to end them.
    if (audio_test.audio_test_running || !audio_backend) {
        return;
    }
    const AudioDevice input = _combo_device(audio_ui.input_device_combo);
    const AudioDevice output = _combo_device(audio_ui.output_device_combo);
    // Devices and format are checked before anything is created, so these early returns have
    // nothing to undo.
    if (!_is_valid_audio_device(input)) {
        prompts->warning(this, APP_NAME, QStringLiteral("Select a valid microphone device."));
        return;
    }
    if (!_is_valid_audio_device(output)) {
        prompts->warning(this, APP_NAME, QStringLiteral("Select a valid speaker or headphone device."));
        return;
    }
    const std::optional<QAudioFormat> format = _create_common_audio_format(input, output);
    if (!format) {
        prompts->warning(this, APP_NAME,
                         QStringLiteral("This Opus test requires a microphone and speaker that both support 48,000 Hz "
                                        "mono signed 16-bit PCM.\n\nTry another microphone or speaker device."));
        return;
    }

    // Steps that can fail return their error text; any of them stops the test.
    const std::optional<QString> failure = [&]() -> std::optional<QString> {
        // With Opus available, both codec halves must be created or the test fails. Without it
        // both stay null, which is how _process_local_audio knows to pass the sound through raw.
        if (opus_available()) {
            QString error;
            audio_test.opus_encoder = OpusFrameEncoder::create(&error);
            if (!audio_test.opus_encoder) {
                return error;
            }
            audio_test.opus_decoder = OpusFrameDecoder::create(&error);
            if (!audio_test.opus_decoder) {
                return error;
            }
        }
        audio_test.opus_pcm_buffer.clear();
        audio_test.opus_packet_count = 0;

        // release() gives up the smart pointer's ownership and setParent hands the object to the
        // window, until _stop_audio_test schedules its deletion.
        audio_test.audio_source = audio_backend->create_capture(input, *format).release();
        audio_test.audio_source->setParent(this);
        audio_test.audio_sink = audio_backend->create_output(output, *format).release();
        audio_test.audio_sink->setParent(this);
        connect(audio_test.audio_source, &AudioCapture::state_changed, this,
                &TarvexWindow::_local_audio_source_state_changed);
        audio_test.audio_source->set_volume(percent_to_volume(_microphone_input_strength()));
        audio_test.audio_source->set_buffer_size(TEST_CAPTURE_BUFFER_BYTES);
        audio_test.audio_sink->set_buffer_size(TEST_OUTPUT_BUFFER_BYTES);
        audio_test.audio_sink->set_volume(percent_to_volume(audio_ui.volume_slider->value()));

        // The speaker opens before the microphone, so that the first captured sound already has a
        // stream to go to.
        audio_test.audio_output_io = audio_test.audio_sink->start();
        if (!audio_test.audio_output_io) {
            // The cause is copied out here because the cleanup after a failure drops the sink and
            // its error text with it.
            const QString cause = audio_test.audio_sink->error_text();
            return cause.isEmpty() ? QStringLiteral("The selected speaker could not be opened.") : cause;
        }
        audio_test.audio_input_io = audio_test.audio_source->start();
        if (!audio_test.audio_input_io) {
            const QString cause = audio_test.audio_source->error_text();
            return cause.isEmpty() ? QStringLiteral("The selected microphone could not be opened.") : cause;
        }
        connect(audio_test.audio_input_io, &QIODevice::readyRead, this, &TarvexWindow::_process_local_audio);
        audio_test.audio_poll_timer->start();
        return std::nullopt;
    }();
    if (failure) {
        // Cleanup comes before the dialog, so a half-started test does not hold the devices while
        // the message is open.
        _stop_audio_test();
        prompts->critical(this, APP_NAME, QStringLiteral("Unable to start the local audio test:\n\n") + *failure);
        return;
    }

    // Set only once everything has started: until then _process_local_audio and the capture's
    // state handler ignore their calls, and failures are reported through the returned text alone.
    audio_test.audio_test_running = true;
    set_button_look(audio_ui.audio_test_button, QStringLiteral("Stop Local Audio Test"),
                    QStringLiteral("DangerButton"));
    // The streams stay bound to the devices chosen at the start, so the choice is locked until
    // _stop_audio_test unlocks it.
    audio_ui.input_device_combo->setEnabled(false);
    audio_ui.output_device_combo->setEnabled(false);
    audio_ui.audio_test_status->setText(QStringLiteral("Local audio test active."));
}

void TarvexWindow::_process_local_audio()
{
    AudioTestState& t = audio_test;
    if (!t.audio_test_running || !t.audio_input_io || !t.audio_output_io) {
        return;
    }
    // The poll may come after the capture ended and before its recovery runs.
    if (!t.audio_input_io->isOpen()) {
        return;
    }
    const QByteArray chunk = read_captured(t.audio_input_io);
    if (chunk.isEmpty()) {
        return;
    }
    // Measured on the captured sound before the codec, so the meter shows the microphone even when
    // encoding or output fails.
    _set_live_mic_level(pcm_level(chunk));

    if (!t.opus_encoder || !t.opus_decoder) {
        // A failed write only changes the status text; the test keeps running until the user stops
        // it.
        if (t.audio_output_io->write(chunk) < 0) {
            audio_ui.audio_test_status->setText(OUTPUT_ERROR_TEXT);
        }
        return;
    }

    // A captured chunk need not hold a whole number of codec frames. The buffer joins chunks, the
    // loop takes out complete frames, and a remainder waits for the next call.
    t.opus_pcm_buffer.append(chunk);
    while (t.opus_pcm_buffer.has_frame()) {
        const QByteArray frame = t.opus_pcm_buffer.take_front();
        QString error;
        const QByteArray packet = t.opus_encoder->encode(frame, &error);
        // An empty packet means encoding failed. The decoder is then skipped, so the encoder's
        // error text is kept and both failures end in the one branch below.
        const QByteArray decoded = packet.isEmpty() ? QByteArray() : t.opus_decoder->decode(packet, &error);
        if (decoded.isEmpty()) {
            // Stopping first matters, as it sets the idle status text that the error then
            // replaces. The return is needed too: the encoder and decoder are null from here on.
            _stop_audio_test();
            audio_ui.audio_test_status->setText(QStringLiteral("Opus processing error: ") + error);
            return;
        }
        ++t.opus_packet_count;
        if (t.audio_output_io->write(decoded) < 0) {
            audio_ui.audio_test_status->setText(OUTPUT_ERROR_TEXT);
            return;
        }
    }
}

// Ends a running test and also clears up a start that failed halfway, so each stream pointer is
// checked before use. Calling it when nothing runs just restores the idle look.
void TarvexWindow::_stop_audio_test()
{
    AudioTestState& t = audio_test;
    // Cleared first, so that sound or state changes arriving during the teardown are ignored.
    t.audio_test_running = false;
    if (t.audio_poll_timer) {
        t.audio_poll_timer->stop();
    }
    if (t.audio_input_io) {
        disconnect(t.audio_input_io, &QIODevice::readyRead, this, &TarvexWindow::_process_local_audio);
    }
    // This may run inside a signal of the capture or its stream: they go on the next turn.
    if (t.audio_source) {
        // Disconnected before stop(), so the stop made here does not come back as a state change
        // of the capture.
        t.audio_source->disconnect(this);
        t.audio_source->stop();
        t.audio_source->deleteLater();
    }
    if (t.audio_sink) {
        t.audio_sink->stop();
        t.audio_sink->deleteLater();
    }
    // The objects live on until the event loop deletes them; with the pointers null at once, later
    // calls cannot reach them.
    t.audio_source = nullptr;
    t.audio_sink = nullptr;
    t.audio_input_io = nullptr;
    t.audio_output_io = nullptr;
    t.opus_encoder.reset();
    t.opus_decoder.reset();
    t.opus_pcm_buffer.clear();

    // The streams are released above whether or not the page exists; only the widget updates below
    // depend on it.
    if (!shell_ui.audio_page || !audio_ui.audio_test_button) {
        return;
    }
    set_button_look(audio_ui.audio_test_button, QStringLiteral("Start Local Audio Test"),
                    QStringLiteral("PrimaryButton"));
    audio_ui.input_device_combo->setEnabled(true);
    audio_ui.output_device_combo->setEnabled(true);
    // During a network transmission the meter is left alone, so ending the test does not wipe the
    // level of live speech.
    if (!tx.network_transmit_active) {
        _set_live_mic_level(0);
    }
    audio_ui.audio_test_status->setText(IDLE_STATUS_TEXT);
}

void TarvexWindow::_local_audio_source_state_changed(QAudio::State state)
{
    const AudioCapture* source = audio_test.audio_source;
    // Only a stop with an error counts as a lost microphone; an ordinary stop reports NoError.
    if (state == QAudio::StoppedState && audio_test.audio_test_running && source
        && source->error() != QAudio::NoError) {
        // Recovery destroys the capture that is emitting this signal, so it waits for the next
        // turn of the event loop.
        QTimer::singleShot(0, this, &TarvexWindow::_recover_invalidated_local_audio_input);
    }
}

void TarvexWindow::_recover_invalidated_local_audio_input()
{
    // The user may have stopped the test between the queuing of this call and its run.
    if (!audio_test.audio_test_running) {
        return;
    }
    qCWarning(voice_log) << "Local audio-test input was invalidated; stopping the test";
    // The test is stopped before the device lists are refreshed, so they are rebuilt with its
    // streams closed and the combos enabled again.
    _stop_audio_test();
    _refresh_audio_devices();
    statusBar()->showMessage(QStringLiteral("Audio-test microphone was disconnected or changed."), 10000);
}

}  // namespace tarvex
