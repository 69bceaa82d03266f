// Receive detection: the manual PTT key's match, the receive method on the gateway page
// (the console's RX popup follows it by the panel's signals), the serial COS guidance, and
// the VOX monitor that puts radio audio on the channel.

#include "gateway/ui/gateway_panel.h"
#include "gateway/ui/gateway_state.h"

#include "gateway/gateway_log.h"
#include "gateway/gateway_options.h"
#include "gateway/gateway_ports.h"
#include "gateway/vox_detector.h"
#include "gateway/ui/detection_method_selector.h"
#include "gateway/ui/vox_threshold_meter.h"
#include "session/clock.h"
#include "session/constants.h"
#include "session/ui_scale.h"
#include "window/ui/prompts.h"
#include "window/ui/symbol_icons.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QTimer>
#include <cmath>

namespace tarvex {

namespace {
const QString VOX = QStringLiteral("VOX");
const QString MANUAL = QStringLiteral("Manual");
const QString STOPPED_STATUS = QStringLiteral("Monitor stopped \u2014 drag either threshold marker to adjust it.");

QString db_text(double db)
{
    return QString::number(db, 'f', 1);
}

// Reads a time in milliseconds from the item data. A null combo, no selection or data that is not
// a number gives the caller's value, while a stored 0 counts as a real choice and is returned.
int combo_ms(const QComboBox* combo, int none)
{
    if (!combo || combo->currentIndex() < 0) return none;
    bool ok = false;
    const int ms = combo->currentData().toInt(&ok);
    return ok ? ms : none;
}
}  // namespace

// ---- The manual PTT key ----

bool GatewayPanel::_manual_ptt_shortcut_matches(QKeyEvent* event) const
{
    // The key is taken from the editor and not from the store, so an edit works before it is
    // saved.
    QString configured;
    if (gateway_ui.gateway_manual_ptt_shortcut) {
        configured = gateway_ui.gateway_manual_ptt_shortcut->keySequence().toString(QKeySequence::PortableText);
    }
    if (configured.isEmpty()) configured = QStringLiteral("Space");
    // Both sides are compared as portable text, so modifiers count: Ctrl+Space does not match
    // Space. One press makes one chord, so a configured sequence of several chords does not match.
    const QString pressed = QKeySequence(event->keyCombination()).toString(QKeySequence::PortableText);
    return !pressed.isEmpty() && pressed.compare(configured, Qt::CaseInsensitive) == 0;
}

// ---- The receive method ----

QString GatewayPanel::_dashboard_rx_display_name(const QString& method)
{
    return dashboard_rx_display_name(method);
}

// Shows the panel that belongs to the method and hides the others; a method that fits none hides
// them all. An empty argument means the selector's current method, and Manual if that is empty
// too. It also stops a running monitor when the method is not VOX, so callers get more than a
// change of layout.
void GatewayPanel::_update_rx_detection_visibility(const QString& method_argument)
{
    const GatewayPageWidgets& w = gateway_ui;
    if (!w.gateway_rx_mode) {
        return;
    }
    QString method = method_argument;
    if (method.isEmpty()) method = w.gateway_rx_mode->currentText();
    if (method.isEmpty()) method = MANUAL;
    const bool cos = method.startsWith(QLatin1String("Serial COS"));
    const std::pair<QFrame*, bool> panels[] = {
        {w.gateway_manual_rx_panel, method == MANUAL},
        {w.gateway_vox_panel, method == VOX},
        {w.gateway_cat_rx_panel, method == QLatin1String("CAT Busy")},
        {w.gateway_serial_cos_panel, cos},
    };
    for (const auto& [panel, shown] : panels) {
        if (panel) {
            panel->setVisible(shown);
        }
    }
    if (cos) {
        // CTS is the default and the other two are found by the method's ending: "Serial COS -
        // DCD" gives DCD, and plain "Serial COS" stays at CTS.
        QString signal = QStringLiteral("CTS");
        for (const char* line : {"DSR", "DCD"}) {
            if (method.endsWith(QLatin1String(line))) {
                signal = QLatin1String(line);
            }
        }
        if (w.gateway_cos_title) {
            w.gateway_cos_title->setText(QStringLiteral("COS \u2014 ") + signal);
        }
        if (w.gateway_cos_help) {
            set_gateway_help_text(w.gateway_cos_help,
                                  QStringLiteral("Tarvex monitors the serial %1 line. When the radio asserts "
                                                 "this signal, Tarvex treats the radio receiver as active.")
                                      .arg(signal));
        }
        if (w.gateway_cos_signal) {
            // With its signals on, this selection could lead back into
            // _gateway_cos_signal_changed, which itself calls this method.
            const QSignalBlocker blocker(w.gateway_cos_signal);
            w.gateway_cos_signal->setCurrentIndex(w.gateway_cos_signal->findData(signal));
        }
    }
    if (w.gateway_rx_method_status) {
        w.gateway_rx_method_status->setText(QStringLiteral("Detection Method\n") + _dashboard_rx_display_name(method));
    }
    if (method != VOX && gateway_state.vox_monitor_running) {
        stop_vox_monitor();
    }
}

// Handles a change of method made on the page. The panels and listeners follow first, then the
// monitor is started or stopped, and the save comes last so that it sees the page after the send
// box has been ticked.
void GatewayPanel::_gateway_rx_method_changed(const QString& method_argument)
{
    if (gateway_state._restoring_gateway_settings) {
        return;  // the restore sets the selector without this handling
    }
    const QString method = method_argument.isEmpty() && gateway_ui.gateway_rx_mode
                               ? gateway_ui.gateway_rx_mode->currentText()
                               : method_argument;
    _update_rx_detection_visibility(method);
    emit rx_method_shown(method);
    _apply_dashboard_rx_method(method, true);
    _save_vox_preferences();
}

// Brings the manual key and the monitor in line with the method. With arm false a VOX method
// changes nothing: a running monitor goes on and a stopped one stays stopped.
void GatewayPanel::_apply_dashboard_rx_method(const QString& method, bool arm)
{
    if (method != MANUAL) {
        emit manual_key_disabled();
    }
    if (method != VOX) {
        // The panel update may have stopped the monitor already. This test then avoids a second
        // stop.
        if (gateway_state.vox_monitor_running) {
            stop_vox_monitor();
        }
        return;
    }
    if (arm) {
        // Ticked before the start, because without it _vox_became_active gives a test indication
        // and asks for no transmission.
        if (gateway_ui.gateway_vox_send_live) gateway_ui.gateway_vox_send_live->setChecked(true);
        if (!gateway_state.vox_monitor_running) {
            // Errors are shown as dialogs on this path. The restore path below passes false and
            // writes to the log instead.
            _start_vox_monitor(true);
        }
    }
}

void GatewayPanel::_dashboard_vox_thresholds_changed(double activation_db, double release_db)
{
    VoxThresholdMeter* page = gateway_ui.gateway_vox_meter;
    // Thresholds that both lie within 0.01 dB of the page's are taken as unchanged: -40.005
    // against -40.000 is ignored. This ends the exchange when the page's own values come back to
    // it.
    if (!page || (std::fabs(page->activation_db - activation_db) < 0.01 && std::fabs(page->release_db - release_db) < 0.01)) {
        return;
    }
    page->set_thresholds(activation_db, release_db);
    // Starting a running timer begins its 250 ms again, so a drag is saved once, after the last
    // movement.
    if (gateway_state._vox_preferences_save_timer) gateway_state._vox_preferences_save_timer->start();
}

// Arms the method that the restore or a lost input left selected. Only VOX needs retries, as its
// input may not be there yet. Outside VOX the attempt count is cleared and the method is simply
// applied.
void GatewayPanel::_arm_restored_rx_method()
{
    if (!gateway_ui.gateway_rx_mode) return;
    QString method = gateway_ui.gateway_rx_mode->currentText();
    if (method.isEmpty()) method = MANUAL;
    emit rx_method_shown(method);
    if (method != VOX) {
        gateway_state._restored_vox_arm_attempts = 0;
        _apply_dashboard_rx_method(method, true);
        return;
    }
    if (gateway_state.vox_monitor_running) {
        gateway_state._restored_vox_arm_attempts = 0;
        return;
    }
    // The device lists are refreshed when no input is selected or the lost one is awaited, so that
    // a device plugged in since the last try can be found.
    if (!host_.selected_input_device() || gateway_state._vox_waits_for_chosen_input) {
        host_.refresh_audio_devices();
    }
    ++gateway_state._restored_vox_arm_attempts;
    const std::optional<AudioDevice> selected = host_.selected_input_device();
    // After a lost input, a different selected device does not start the monitor on this path. A
    // start through _apply_dashboard_rx_method skips this test and takes whichever input is
    // selected.
    if (gateway_state._vox_waits_for_chosen_input && !(selected && *selected == gateway_state.vox_device)) {
        // Attempts 1 to 4 schedule another after 750 ms and the fifth does not. A later call still
        // tries once, but schedules nothing until the count has been reset.
        if (gateway_state._restored_vox_arm_attempts < 5) {
            host_.schedule_single_shot(QStringLiteral("arm_restored_rx_method"), 750, [this]() { _arm_restored_rx_method(); });
        }
        return;
    }
    if (gateway_ui.gateway_vox_send_live) gateway_ui.gateway_vox_send_live->setChecked(true);
    _start_vox_monitor(false);
    // The start returns no result, so the running flag tells whether it worked.
    if (!gateway_state.vox_monitor_running && gateway_state._restored_vox_arm_attempts < 5) {
        host_.schedule_single_shot(QStringLiteral("arm_restored_rx_method"), 750, [this]() { _arm_restored_rx_method(); });
    }
}

// Changes the COS line within the selected method. The name is trimmed and put in capitals, so "
// dsr " counts as DSR; anything but CTS, DCD or DSR is dropped without effect.
void GatewayPanel::_gateway_cos_signal_changed(const QString& signal_argument)
{
    const QString signal = signal_argument.trimmed().toUpper();
    if (signal != QLatin1String("CTS") && signal != QLatin1String("DCD") && signal != QLatin1String("DSR")) {
        return;
    }
    DetectionMethodSelector* page = gateway_ui.gateway_rx_mode;
    // The method is renamed only while a COS method is selected. The guidance at the end is
    // updated either way, since it names the chosen line.
    if (page && page->currentText().startsWith(QLatin1String("Serial COS"))) {
        const QString value = QStringLiteral("Serial COS - ") + signal;
        // The current entry takes the full name, such as "Serial COS - DSR", before listeners and
        // panels are told of it.
        page->setItemData(page->currentIndex(), value);
        emit cos_method_renamed(value);
        emit rx_method_shown(value);
        _update_rx_detection_visibility(value);
        if (!gateway_state._restoring_gateway_settings) {
            _save_vox_preferences();
        }
    }
    _update_cos_port_guidance();
}

// Builds the port note from the current page values. Missing choices fall back to CTS and high, so
// the text stays complete on a page that is only partly filled.
void GatewayPanel::_update_cos_port_guidance()
{
    const GatewayPageWidgets& w = gateway_ui;
    if (!w.gateway_cos_port_note) return;
    const QString tx_port = w.gateway_port_combo ? w.gateway_port_combo->currentData().toString().trimmed() : QString();
    QString method = w.gateway_method_combo ? w.gateway_method_combo->currentData().toString() : QString();
    if (method.isEmpty() && w.gateway_method_combo) method = w.gateway_method_combo->currentText();
    const QString cos_port = w.gateway_cos_port ? w.gateway_cos_port->currentData().toString().trimmed() : QString();
    QString signal = w.gateway_cos_signal ? w.gateway_cos_signal->currentData().toString() : QString();
    if (signal.isEmpty()) signal = QStringLiteral("CTS");
    QString state = w.gateway_cos_active_state ? w.gateway_cos_active_state->currentData().toString() : QString();
    if (state.isEmpty()) state = QStringLiteral("high");
    // Capitalises the first letter for display: "high" becomes "High".
    state = state.left(1).toUpper() + state.mid(1);
    set_gateway_help_text(w.gateway_cos_port_note, cos_port_guidance(tx_port, method, cos_port, signal, state));
}

// ---- The VOX monitor ----

void GatewayPanel::_start_vox_monitor(bool show_errors)
{
    // Opens the selected input and feeds it to _process_vox_audio. The running flag is set only
    // after the stream has opened, so callers can test that flag for success.
    GatewayState& g = gateway_state;
    if (g.vox_monitor_running) {
        return;
    }
    const std::optional<AudioDevice> device = host_.selected_input_device();
    // Shared by the checks made before a capture exists, so there is nothing to undo when it is
    // used.
    const auto refuse = [this, show_errors](const QString& text) {
        if (show_errors) {
            host_.play_error_tone();
            prompts->warning(parent_window(), APP_NAME, text);
        } else {
            qCWarning(gateway_log).noquote() << "Unable to restore VOX monitor:" << text;
        }
    };
    if (!device) {
        refuse(QStringLiteral("Select a valid microphone or radio input on the Audio page."));
        return;
    }
    const QAudioFormat format = host_.selected_network_audio_format();
    if (!audio_backend->supports_format(*device, format)) {
        refuse(QStringLiteral("The selected input does not support 48,000 Hz mono 16-bit PCM."));
        return;
    }
    g.vox_audio_source = audio_backend->create_capture(*device, format);
    // The state owns the capture; this pointer is borrowed and becomes invalid once
    // stop_vox_monitor has run.
    AudioCapture* source = g.vox_audio_source.get();
    QIODevice* stream = nullptr;
    if (source) {
        // Connected before the start, so no state change is missed. A failure during the start is
        // not taken for a lost device, because the running flag is still false; the empty stream
        // below reports it.
        connect(source, &AudioCapture::state_changed, this, &GatewayPanel::_vox_audio_source_state_changed);
        // The strength is a percentage and the volume a factor: 80 becomes 0.8.
        source->set_volume(host_.microphone_input_strength() / 100.0);
        source->set_buffer_size(9600);
        stream = source->start();
    }
    if (!stream) {
        // The cause is read before the stop, which destroys the capture that holds it.
        const QString cause = source ? source->error_text() : QString();
        const QString error = cause.isEmpty() ? QStringLiteral("The selected input device could not be opened.") : cause;
        stop_vox_monitor();
        if (show_errors) {
            prompts->critical(parent_window(), APP_NAME, QStringLiteral("Unable to start VOX monitor:\n\n") + error);
        } else {
            qCWarning(gateway_log).noquote() << "Unable to restore VOX monitor:" << error;
        }
        return;
    }
    g.vox_audio_input_io = stream;
    connect(stream, &QIODevice::readyRead, this, &GatewayPanel::_process_vox_audio);
    g.vox_monitor_running = true;
    // Remembered so that recovery after a lost input can wait for this same device. The stop
    // leaves it in place.
    g.vox_device = *device;
    g._vox_waits_for_chosen_input = false;
    // Attack and release begin afresh, so times from an earlier run cannot trigger or release VOX
    // at once.
    g.vox_active = false;
    g.vox_attack_started.reset();
    g.vox_release_started.reset();
    g.vox_started_transmission = false;
    if (gateway_ui.gateway_vox_live_input) gateway_ui.gateway_vox_live_input->setText(QStringLiteral("Live input: -60.0 dBFS"));
    if (gateway_ui.gateway_vox_status) {
        gateway_ui.gateway_vox_status->setText(
            QStringLiteral("Listening \u2014 speak normally and drag the threshold markers live."));
    }
    if (gateway_ui.gateway_vox_meter) gateway_ui.gateway_vox_meter->set_level(VOX_MIN_DB, QStringLiteral("idle"));
    log_line(QStringLiteral("VOX live monitor started"));
}

// Releases the floor if VOX took it, closes the capture and resets the displays. It can be called
// when nothing is running, and also clears up after a failed start.
void GatewayPanel::stop_vox_monitor()
{
    GatewayState& g = gateway_state;
    const bool was_running = g.vox_monitor_running;
    // Tested before the flag is cleared below. A transmission keyed by other means is left open.
    if (g.vox_started_transmission && host_.floor_open()) {
        emit floor_release_requested();
    }
    if (g.vox_audio_input_io) {
        // Cut off while the stream still exists, before the capture that supplied it is stopped
        // and destroyed.
        disconnect(g.vox_audio_input_io, &QIODevice::readyRead, this, &GatewayPanel::_process_vox_audio);
    }
    g.vox_audio_input_io = nullptr;
    if (g.vox_audio_source) {
        // Moving the capture out leaves the member null while it is being stopped. Its signals are
        // disconnected first, so this deliberate stop does not reach the state handler. The
        // capture is destroyed at the end of the block.
        std::unique_ptr<AudioCapture> source = std::move(g.vox_audio_source);
        disconnect(source.get(), nullptr, this, nullptr);
        source->stop();
    }
    g.vox_monitor_running = false;
    g.vox_active = false;
    g.vox_started_transmission = false;
    g.vox_attack_started.reset();
    g.vox_release_started.reset();
    if (gateway_ui.gateway_vox_status) gateway_ui.gateway_vox_status->setText(STOPPED_STATUS);
    if (gateway_ui.gateway_vox_live_input) gateway_ui.gateway_vox_live_input->setText(QStringLiteral("Live input: -60.0 dBFS"));
    if (gateway_ui.gateway_vox_meter) gateway_ui.gateway_vox_meter->set_level(VOX_MIN_DB, QStringLiteral("idle"));
    emit vox_level_shown(VOX_MIN_DB, QStringLiteral("idle"), QStringLiteral("Live input: -60.0 dBFS  \u00B7  VOX IDLE"));
    // The level meter is shared: it goes to zero only if nothing else is capturing the microphone,
    // otherwise that capture's level would be wiped.
    if (!host_.microphone_captured_elsewhere()) {
        host_.set_live_mic_level(0);
    }
    // Cleaning up after a failed start logs no stop, since no start was logged.
    if (was_running) {
        log_line(QStringLiteral("VOX live monitor stopped"));
    }
}

void GatewayPanel::_vox_audio_source_state_changed(QAudio::State state)
{
    const AudioCapture* source = gateway_state.vox_audio_source.get();
    if (state == QAudio::StoppedState && source && source->error() != QAudio::NoError
        && gateway_state.vox_monitor_running) {
        // The signal comes from the very capture that recovery destroys. Waiting for the event
        // loop lets the signal finish first.
        QTimer::singleShot(0, this, [this]() { _recover_invalidated_vox_input(); });
    }
}

void GatewayPanel::_recover_invalidated_vox_input()
{
    // The monitor may have been stopped between the queued call and now; then there is nothing to
    // recover.
    if (!gateway_state.vox_monitor_running) {
        return;
    }
    qCWarning(gateway_log) << "VOX input device was invalidated; stopping the monitor";
    stop_vox_monitor();
    host_.refresh_audio_devices();
    host_.show_status_message(QStringLiteral("Microphone was disconnected or changed. Select it again to restart VOX."),
                             10000);
    // If VOX is still selected, the count starts again and arming is bound to the lost device.
    // Tries then follow about 750 ms apart, the fifth and last after roughly 3.75 s.
    if (gateway_ui.gateway_rx_mode && gateway_ui.gateway_rx_mode->currentText() == VOX) {
        gateway_state._restored_vox_arm_attempts = 0;
        gateway_state._vox_waits_for_chosen_input = true;
        host_.schedule_single_shot(QStringLiteral("arm_restored_rx_method"), 750, [this]() { _arm_restored_rx_method(); });
    }
}

// Handles one block of input: it measures the level, offers the audio for transmission, advances
// the VOX state and updates the displays. The timing is therefore checked when audio arrives, not
// by a timer.
void GatewayPanel::_process_vox_audio()
{
    GatewayState& g = gateway_state;
    QIODevice* stream = g.vox_audio_input_io;
    if (!g.vox_monitor_running || !stream) {
        return;
    }
    QByteArray block = stream->readAll();
    // Asks for the waiting bytes by count when readAll returns nothing although the stream reports
    // some.
    if (block.isEmpty() && stream->bytesAvailable() > 0) {
        block = stream->read(stream->bytesAvailable());
    }
    if (block.isEmpty()) {
        return;
    }
    const VoxLevel measured = measure_vox_block(block);
    if (!measured.has_samples) {
        return;
    }
    host_.set_live_mic_level(measured.peak_percent);
    // Every granted transmission takes the radio's audio from this capture, whoever keyed it.
    host_.offer_transmit_audio(block);
    // The smoothed value is kept unfloored, so the next block continues from it. The floored copy
    // serves the display and the VOX decision.
    g._vox_display_db = smooth_vox_level(g._vox_display_db, measured.block_db);
    const double level = floor_vox_level(*g._vox_display_db);
    const GatewayPageWidgets& w = gateway_ui;
    if (w.gateway_vox_live_input) w.gateway_vox_live_input->setText(QStringLiteral("Live input: %1 dBFS").arg(db_text(level)));
    const auto status = [&w](const QString& text) {
        if (w.gateway_vox_status) w.gateway_vox_status->setText(text);
    };

    VoxStepInput in;
    in.level_db = level;
    in.now = clock->monotonic();
    in.suppressed_until = vox_ignores_audio_until();
    // A keyed radio is sending channel audio: its own receiver hears nothing worth sending.
    if (gateway->ptt_active()) {
        // With a keyed radio at 100.0 s and 800 ms chosen, suppression lasts at least until 100.8
        // s, and a later end already set stands. The result applies to this block; the next one
        // works it out again.
        in.suppressed_until = std::max(in.suppressed_until, in.now + combo_ms(w.gateway_vox_anti_trip, 800) / 1000.0);
    }
    if (w.gateway_vox_meter) {
        in.activation_db = w.gateway_vox_meter->activation_db;
        in.release_db = w.gateway_vox_meter->release_db;
    }
    // Without a usable choice the attack is immediate and the release takes 1000 ms.
    in.attack_ms = combo_ms(w.gateway_vox_attack, 0);
    in.release_ms = combo_ms(w.gateway_vox_release, 1000);
    in.active = g.vox_active;
    in.attack_started = g.vox_attack_started;
    in.release_started = g.vox_release_started;
    // The earlier state goes in and the new one comes back. It is stored before the switch because
    // the text emitted at the end reads the new vox_active.
    const VoxStep step = vox_step(in);
    g.vox_active = step.active;
    g.vox_attack_started = step.attack_started;
    g.vox_release_started = step.release_started;
    const bool send_live = w.gateway_vox_send_live && w.gateway_vox_send_live->isChecked();

    using Kind = VoxStep::Kind;
    switch (step.kind) {
    case Kind::suppressed:
        // Called first, as it writes a status of its own that the suppression text then replaces.
        // The early return skips the shared meter update, which this case has already done with
        // its own state.
        if (step.was_active) _vox_became_inactive();
        status(QStringLiteral("Receiving Tarvex audio \u2014 VOX resumes in %1 ms").arg(step.countdown_ms));
        if (w.gateway_vox_meter) w.gateway_vox_meter->set_level(level, QStringLiteral("blocked"));
        emit vox_level_shown(level, QStringLiteral("blocked"),
                             QStringLiteral("Live input: %1 dBFS  \u00B7  VOX IDLE").arg(db_text(level)));
        return;
    case Kind::listening:
        status(QStringLiteral("Listening \u2014 current input %1 dBFS").arg(db_text(level)));
        break;
    case Kind::attack:
        status(QStringLiteral("Voice detected \u2014 activating in %1 ms").arg(step.countdown_ms));
        break;
    case Kind::activated:
        _vox_became_active();
        break;
    case Kind::release:
        status(QStringLiteral("VOX active \u2014 releasing in %1 ms").arg(step.countdown_ms));
        break;
    case Kind::released:
        _vox_became_inactive();
        break;
    case Kind::active: {
        // A refused activation (offline, busy channel) tries again once the obstacle is gone;
        // while it stays, its reason stays shown.
        const bool retried =
            send_live && !g.vox_started_transmission && !host_.floor_open();
        if (retried) {
            _vox_became_active();
        } else if (!host_.timeout_latched()) {
            status(send_live && g.vox_started_transmission
                       ? QStringLiteral("VOX ACTIVE \u2014 transmitting audio to the server")
                       : QStringLiteral("VOX ACTIVE \u2014 test indication only"));
        }
        break;
    }
    }
    const QString meter_state = QString::fromLatin1(step.meter_state);
    if (w.gateway_vox_meter) w.gateway_vox_meter->set_level(level, meter_state);
    emit vox_level_shown(level, meter_state,
                         QStringLiteral("Live input: %1 dBFS  \u00B7  %2")
                             .arg(db_text(level), g.vox_active ? QStringLiteral("VOX ACTIVE") : QStringLiteral("VOX IDLE")));
}

// Tries to open the floor for detected voice. The obstacles are tested in turn, and the first one
// found sets the status text and ends the attempt. It may run on many blocks in a row while VOX
// stays active.
void GatewayPanel::_vox_became_active()
{
    GatewayState& g = gateway_state;
    const auto status = [this](const QString& text) {
        if (gateway_ui.gateway_vox_status) gateway_ui.gateway_vox_status->setText(text);
    };
    // Tested first, so the pause text is shown even when the send box is not ticked.
    if (host_.timeout_latched()) {
        status(QStringLiteral("VOX paused after 10:00 TOT \u2014 stop speaking to reset"));
        return;
    }
    if (!gateway_ui.gateway_vox_send_live || !gateway_ui.gateway_vox_send_live->isChecked()) {
        status(QStringLiteral("VOX ACTIVE \u2014 test indication only"));
        return;
    }
    if (!host_.is_connected()) {
        status(QStringLiteral("VOX detected, but Tarvex is not connected to the server"));
        return;
    }
    if (const QString talker = host_.remote_transmitter(); !talker.isEmpty()) {
        status(QStringLiteral("VOX detected, but the channel is busy with %1").arg(talker));
        return;
    }
    // VOX owns only a transmission it opened itself.
    if (!host_.floor_open()) {
        emit floor_press_requested();
        // The floor is read straight after the signal, so the handler has to act before the emit
        // returns. With a queued handler the floor would still look closed, and VOX would later
        // release nothing.
        g.vox_started_transmission = host_.floor_open();
    }
    status(g.vox_started_transmission ? QStringLiteral("VOX ACTIVE \u2014 transmitting audio to the server")
                                      : QStringLiteral("VOX detected, but transmission could not start"));
}

// Ends the active phase, both after a normal release and when suppression cuts it short.
void GatewayPanel::_vox_became_inactive()
{
    GatewayState& g = gateway_state;
    // Sent whether or not VOX held a transmission, so listeners learn that the voice has ended
    // even after a refused activation.
    emit vox_released();
    // Only a transmission that VOX opened and that is still running is released; one keyed by hand
    // goes on.
    if (g.vox_started_transmission && host_.floor_open()) {
        emit floor_release_requested();
    }
    // Cleared even if the floor had closed by other means, or the next activation would appear to
    // own a transmission already.
    g.vox_started_transmission = false;
    if (gateway_ui.gateway_vox_status) gateway_ui.gateway_vox_status->setText(QStringLiteral("Listening \u2014 VOX released"));
}

}  // namespace tarvex
