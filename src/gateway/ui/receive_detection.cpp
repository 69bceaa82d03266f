// Receive detection: the manual PTT key, the receive method on the gateway page and in the
// console's RX popup kept in step, the serial COS guidance, and the VOX monitor that puts
// radio audio on the channel.

#include "gateway/gateway_log.h"
#include "gateway/gateway_options.h"
#include "gateway/gateway_ports.h"
#include "gateway/vox_detector.h"
#include "gateway/ui/detection_method_selector.h"
#include "gateway/ui/vox_threshold_meter.h"
#include "session/constants.h"
#include "session/ui_scale.h"
#include "window/ui/prompts.h"
#include "window/ui/symbol_icons.h"
#include "window/ui/tarvex_window.h"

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
#include <QStatusBar>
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

int combo_ms(const QComboBox* combo, int none)
{
    if (!combo || combo->currentIndex() < 0) return none;
    bool ok = false;
    const int ms = combo->currentData().toInt(&ok);
    return ok ? ms : none;
}
}  // namespace

// ---- The manual PTT key ----

bool TarvexWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::ApplicationDeactivate && ptt._manual_ptt_shortcut_key) {
        // A key held while the program loses the keyboard would never see its release.
        _drop_manual_ptt_key();
        return QMainWindow::eventFilter(watched, event);
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) {
        return QMainWindow::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // A handled key is consumed where it is first seen (the window it goes to), so the
    // widgets it would have reached never see it too.
    const bool held = ptt._manual_ptt_shortcut_key && *ptt._manual_ptt_shortcut_key == key->key();
    if (type == QEvent::KeyPress && held) {
        // The key is still down, whether or not the toolkit marked this as a repeat.
        _manual_ptt_key_repeated();
        key->accept();
        return true;
    }
    if (key->isAutoRepeat()) {
        return QMainWindow::eventFilter(watched, event);
    }
    if (type == QEvent::KeyRelease) {
        // The held key's release always acts, whatever has the focus now.
        if (held) {
            _manual_ptt_key_released();
            key->accept();
            return true;
        }
        return QMainWindow::eventFilter(watched, event);
    }
    QWidget* focus = QApplication::focusWidget();
    const bool editing = qobject_cast<QLineEdit*>(focus) || qobject_cast<QKeySequenceEdit*>(focus)
                         || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus);
    // An open popup (the RX chooser, the profile popup, a menu) owns the keyboard too:
    // Space chooses its row.
    const bool popup_open = (dashboard_ui.dashboard_rx_popup && dashboard_ui.dashboard_rx_popup->isVisible())
                            || QApplication::activePopupWidget() != nullptr;
    // A modal dialog owns the keyboard (Space presses its buttons; the identity tour's
    // practice button must key nothing).
    const bool modal_open = QApplication::activeModalWidget() != nullptr;
    const bool manual = gateway_ui.gateway_rx_mode && gateway_ui.gateway_rx_mode->currentText() == MANUAL;
    if (!editing && !popup_open && !modal_open && manual && !ptt._manual_ptt_shortcut_key
        && _manual_ptt_shortcut_matches(key)) {
        _manual_ptt_key_pressed(key->key());
        key->accept();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TarvexWindow::_manual_ptt_shortcut_matches(QKeyEvent* event) const
{
    QString configured;
    if (gateway_ui.gateway_manual_ptt_shortcut) {
        configured = gateway_ui.gateway_manual_ptt_shortcut->keySequence().toString(QKeySequence::PortableText);
    }
    if (configured.isEmpty()) configured = QStringLiteral("Space");
    const QString pressed = QKeySequence(event->keyCombination()).toString(QKeySequence::PortableText);
    return !pressed.isEmpty() && pressed.compare(configured, Qt::CaseInsensitive) == 0;
}

// ---- The receive method ----

QString TarvexWindow::_dashboard_rx_display_name(const QString& method)
{
    return dashboard_rx_display_name(method);
}

void TarvexWindow::_update_rx_detection_visibility(const QString& method_argument)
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
            const QSignalBlocker blocker(w.gateway_cos_signal);
            w.gateway_cos_signal->setCurrentIndex(w.gateway_cos_signal->findData(signal));
        }
    }
    if (w.gateway_rx_method_status) {
        w.gateway_rx_method_status->setText(QStringLiteral("Detection Method\n") + _dashboard_rx_display_name(method));
    }
    if (method != VOX && gateway_state.vox_monitor_running) {
        _stop_vox_monitor();
    }
}

void TarvexWindow::_gateway_rx_method_changed(const QString& method_argument)
{
    if (gateway_state._restoring_gateway_settings) {
        return;  // the restore sets the selector without this handling
    }
    const QString method = method_argument.isEmpty() && gateway_ui.gateway_rx_mode
                               ? gateway_ui.gateway_rx_mode->currentText()
                               : method_argument;
    _update_rx_detection_visibility(method);
    _sync_dashboard_rx_selector(method);
    _apply_dashboard_rx_method(method, true);
    _save_vox_preferences();
}

void TarvexWindow::_apply_dashboard_rx_method(const QString& method, bool arm)
{
    if (method != MANUAL && ptt._manual_ptt_shortcut_key) {
        _drop_manual_ptt_key();
    }
    if (method != VOX) {
        if (gateway_state.vox_monitor_running) {
            _stop_vox_monitor();
        }
        return;
    }
    if (arm) {
        if (gateway_ui.gateway_vox_send_live) gateway_ui.gateway_vox_send_live->setChecked(true);
        if (!gateway_state.vox_monitor_running) {
            _start_vox_monitor(true);
        }
    }
}

void TarvexWindow::_update_dashboard_rx_trigger(const QString& method_argument)
{
    QPushButton* trigger = dashboard_ui.dashboard_rx_trigger;
    if (!trigger) return;
    QString method = method_argument;
    if (method.isEmpty() && dashboard_ui.dashboard_rx_method) method = dashboard_ui.dashboard_rx_method->currentText();
    trigger->setText(_dashboard_rx_display_name(method) + QStringLiteral("  \u25BE"));
}

void TarvexWindow::_sync_dashboard_rx_selector(const QString& method_argument)
{
    DetectionMethodSelector* dashboard = dashboard_ui.dashboard_rx_method;
    if (!dashboard) return;
    QString method = method_argument;
    if (method.isEmpty() && gateway_ui.gateway_rx_mode) method = gateway_ui.gateway_rx_mode->currentText();
    const int index = dashboard->findData(method);
    if (index >= 0 && index != dashboard->currentIndex()) {
        const QSignalBlocker blocker(dashboard);
        dashboard->setCurrentIndex(index);
    }
    _update_dashboard_rx_trigger(dashboard->currentText());
}

void TarvexWindow::_dashboard_rx_method_changed(int)
{
    DetectionMethodSelector* dashboard = dashboard_ui.dashboard_rx_method;
    const QString method = dashboard ? dashboard->currentText() : MANUAL;
    _update_dashboard_rx_trigger(method);
    DetectionMethodSelector* page = gateway_ui.gateway_rx_mode;
    if (page) {
        const int index = page->findText(method);
        if (index >= 0 && index != page->currentIndex()) {
            page->setCurrentIndex(index);  // runs _gateway_rx_method_changed
            return;
        }
    }
    _apply_dashboard_rx_method(method, true);
}

void TarvexWindow::_dashboard_rx_popup_selected(const QString& method)
{
    _update_dashboard_rx_trigger(method);
    const bool vox = method == VOX;
    if (dashboard_ui.dashboard_vox_preview) dashboard_ui.dashboard_vox_preview->setVisible(vox);
    if (vox) {
        if (gateway_ui.gateway_vox_meter && dashboard_ui.dashboard_vox_meter) {
            dashboard_ui.dashboard_vox_meter->set_thresholds(gateway_ui.gateway_vox_meter->activation_db,
                                                             gateway_ui.gateway_vox_meter->release_db);
        }
        if (dashboard_ui.dashboard_rx_popup) dashboard_ui.dashboard_rx_popup->adjustSize();
        return;
    }
    _hide_dashboard_rx_popup();
}

void TarvexWindow::_hide_dashboard_rx_popup()
{
    if (dashboard_ui.dashboard_rx_popup) dashboard_ui.dashboard_rx_popup->hide();
}

void TarvexWindow::_toggle_dashboard_rx_popup()
{
    QFrame* popup = dashboard_ui.dashboard_rx_popup;
    QPushButton* trigger = dashboard_ui.dashboard_rx_trigger;
    if (!popup || !trigger) return;
    if (popup->isVisible()) {
        _hide_dashboard_rx_popup();
        return;
    }
    const bool vox = dashboard_ui.dashboard_rx_method && dashboard_ui.dashboard_rx_method->currentText() == VOX;
    if (dashboard_ui.dashboard_vox_preview) dashboard_ui.dashboard_vox_preview->setVisible(vox);
    if (vox && gateway_ui.gateway_vox_meter && dashboard_ui.dashboard_vox_meter) {
        dashboard_ui.dashboard_vox_meter->set_thresholds(gateway_ui.gateway_vox_meter->activation_db,
                                                         gateway_ui.gateway_vox_meter->release_db);
    }
    popup->adjustSize();
    const QPoint corner = trigger->mapToGlobal(QPoint(0, trigger->height()));
    QPoint place(corner.x(), corner.y() + scaled_px(5));
    QScreen* screen = trigger->screen() ? trigger->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        place.setX(std::max(available.left(), std::min(place.x(), available.right() - popup->width())));
        if (place.y() + popup->height() > available.bottom()) {
            place.setY(trigger->mapToGlobal(QPoint(0, 0)).y() - scaled_px(5) - popup->height());
        }
        place.setY(std::max(place.y(), available.top()));
    }
    popup->move(place);
    popup->show();
    if (dashboard_ui.dashboard_rx_method) dashboard_ui.dashboard_rx_method->focusCurrent();
}

void TarvexWindow::_dashboard_vox_thresholds_changed(double activation_db, double release_db)
{
    VoxThresholdMeter* page = gateway_ui.gateway_vox_meter;
    if (!page || (std::fabs(page->activation_db - activation_db) < 0.01 && std::fabs(page->release_db - release_db) < 0.01)) {
        return;
    }
    page->set_thresholds(activation_db, release_db);
    if (gateway_state._vox_preferences_save_timer) gateway_state._vox_preferences_save_timer->start();
}

void TarvexWindow::_arm_restored_rx_method()
{
    if (!gateway_ui.gateway_rx_mode) return;
    QString method = gateway_ui.gateway_rx_mode->currentText();
    if (method.isEmpty()) method = MANUAL;
    _sync_dashboard_rx_selector(method);
    if (method != VOX) {
        gateway_state._restored_vox_arm_attempts = 0;
        _apply_dashboard_rx_method(method, true);
        return;
    }
    if (gateway_state.vox_monitor_running) {
        gateway_state._restored_vox_arm_attempts = 0;
        return;
    }
    if (!_selected_input_device()) {
        _refresh_audio_devices();
    }
    ++gateway_state._restored_vox_arm_attempts;
    if (gateway_ui.gateway_vox_send_live) gateway_ui.gateway_vox_send_live->setChecked(true);
    _start_vox_monitor(false);
    if (!gateway_state.vox_monitor_running && gateway_state._restored_vox_arm_attempts < 5) {
        _schedule_single_shot(QStringLiteral("arm_restored_rx_method"), 750, [this]() { _arm_restored_rx_method(); });
    }
}

void TarvexWindow::_gateway_cos_signal_changed(const QString& signal_argument)
{
    const QString signal = signal_argument.trimmed().toUpper();
    if (signal != QLatin1String("CTS") && signal != QLatin1String("DCD") && signal != QLatin1String("DSR")) {
        return;
    }
    DetectionMethodSelector* page = gateway_ui.gateway_rx_mode;
    if (page && page->currentText().startsWith(QLatin1String("Serial COS"))) {
        const QString value = QStringLiteral("Serial COS - ") + signal;
        page->setItemData(page->currentIndex(), value);
        if (DetectionMethodSelector* dashboard = dashboard_ui.dashboard_rx_method) {
            for (int i = 0; i < dashboard->count(); ++i) {
                if (dashboard->itemData(i).startsWith(QLatin1String("Serial COS"))) {
                    dashboard->setItemData(i, value);
                    break;
                }
            }
        }
        _sync_dashboard_rx_selector(value);
        _update_rx_detection_visibility(value);
        if (!gateway_state._restoring_gateway_settings) {
            _save_vox_preferences();
        }
    }
    _update_cos_port_guidance();
}

void TarvexWindow::_update_cos_port_guidance()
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
    state = state.left(1).toUpper() + state.mid(1);
    set_gateway_help_text(w.gateway_cos_port_note, cos_port_guidance(tx_port, method, cos_port, signal, state));
}

// ---- The VOX monitor ----

void TarvexWindow::_start_vox_monitor(bool show_errors)
{
    GatewayState& g = gateway_state;
    if (g.vox_monitor_running) {
        return;
    }
    const std::optional<AudioDevice> device = _selected_input_device();
    const auto refuse = [this, show_errors](const QString& text) {
        if (show_errors) {
            _play_runtime_notification(QStringLiteral("error"));
            prompts->warning(this, APP_NAME, text);
        } else {
            qCWarning(gateway_log).noquote() << "Unable to restore VOX monitor:" << text;
        }
    };
    if (!device) {
        refuse(QStringLiteral("Select a valid microphone or radio input on the Audio page."));
        return;
    }
    const QAudioFormat format = _selected_network_audio_format();
    if (!audio_backend->supports_format(*device, format)) {
        refuse(QStringLiteral("The selected input does not support 48,000 Hz mono 16-bit PCM."));
        return;
    }
    g.vox_audio_source = audio_backend->create_capture(*device, format);
    AudioCapture* source = g.vox_audio_source.get();
    QIODevice* stream = nullptr;
    if (source) {
        connect(source, &AudioCapture::state_changed, this, &TarvexWindow::_vox_audio_source_state_changed);
        source->set_volume(_microphone_input_strength() / 100.0);
        source->set_buffer_size(9600);
        stream = source->start();
    }
    if (!stream) {
        const QString error = QStringLiteral("Qt could not open the selected input device.");
        _stop_vox_monitor();
        if (show_errors) {
            prompts->critical(this, APP_NAME, QStringLiteral("Unable to start VOX monitor:\n\n") + error);
        } else {
            qCWarning(gateway_log).noquote() << "Unable to restore VOX monitor:" << error;
        }
        return;
    }
    g.vox_audio_input_io = stream;
    connect(stream, &QIODevice::readyRead, this, &TarvexWindow::_process_vox_audio);
    g.vox_monitor_running = true;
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
    _gateway_log(QStringLiteral("VOX live monitor started"));
}

void TarvexWindow::_stop_vox_monitor()
{
    GatewayState& g = gateway_state;
    const bool was_running = g.vox_monitor_running;
    if (g.vox_started_transmission && (ptt.is_transmitting || ptt.ptt_request_active)) {
        _ptt_released();
    }
    if (g.vox_audio_input_io) {
        disconnect(g.vox_audio_input_io, &QIODevice::readyRead, this, &TarvexWindow::_process_vox_audio);
    }
    g.vox_audio_input_io = nullptr;
    if (g.vox_audio_source) {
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
    for (VoxThresholdMeter* meter : {gateway_ui.gateway_vox_meter, dashboard_ui.dashboard_vox_meter}) {
        if (meter) meter->set_level(VOX_MIN_DB, QStringLiteral("idle"));
    }
    if (dashboard_ui.dashboard_vox_live_status) {
        dashboard_ui.dashboard_vox_live_status->setText(QStringLiteral("Live input: -60.0 dBFS  \u00B7  VOX IDLE"));
    }
    if (!tx.network_audio_source && !audio_test.audio_test_running) {
        _set_live_mic_level(0);
    }
    if (was_running) {
        _gateway_log(QStringLiteral("VOX live monitor stopped"));
    }
}

void TarvexWindow::_vox_audio_source_state_changed(QAudio::State state)
{
    const AudioCapture* source = gateway_state.vox_audio_source.get();
    if (state == QAudio::StoppedState && source && source->error() != QAudio::NoError
        && gateway_state.vox_monitor_running) {
        QTimer::singleShot(0, this, [this]() { _recover_invalidated_vox_input(); });
    }
}

void TarvexWindow::_recover_invalidated_vox_input()
{
    if (!gateway_state.vox_monitor_running) {
        return;
    }
    qCWarning(gateway_log) << "VOX input device was invalidated; stopping the monitor";
    _stop_vox_monitor();
    _refresh_audio_devices();
    statusBar()->showMessage(QStringLiteral("Microphone was disconnected or changed. Select it again to restart VOX."),
                             10000);
    if (gateway_ui.gateway_rx_mode && gateway_ui.gateway_rx_mode->currentText() == VOX) {
        gateway_state._restored_vox_arm_attempts = 0;
        _schedule_single_shot(QStringLiteral("arm_restored_rx_method"), 750, [this]() { _arm_restored_rx_method(); });
    }
}

void TarvexWindow::_process_vox_audio()
{
    GatewayState& g = gateway_state;
    QIODevice* stream = g.vox_audio_input_io;
    if (!g.vox_monitor_running || !stream) {
        return;
    }
    QByteArray block = stream->readAll();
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
    _set_live_mic_level(measured.peak_percent);
    // Every granted transmission takes the radio's audio from this capture, whoever keyed it.
    if (ptt.is_transmitting && tx.network_transmit_active) {
        _send_network_pcm_data(block);
    }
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
    in.suppressed_until = g._vox_rx_suppressed_until;
    // A keyed radio is sending channel audio: its own receiver hears nothing worth sending.
    if (gateway->ptt_active()) {
        in.suppressed_until = std::max(in.suppressed_until, in.now + combo_ms(w.gateway_vox_anti_trip, 800) / 1000.0);
    }
    if (w.gateway_vox_meter) {
        in.activation_db = w.gateway_vox_meter->activation_db;
        in.release_db = w.gateway_vox_meter->release_db;
    }
    in.attack_ms = combo_ms(w.gateway_vox_attack, 0);
    in.release_ms = combo_ms(w.gateway_vox_release, 1000);
    in.active = g.vox_active;
    in.attack_started = g.vox_attack_started;
    in.release_started = g.vox_release_started;
    const VoxStep step = vox_step(in);
    g.vox_active = step.active;
    g.vox_attack_started = step.attack_started;
    g.vox_release_started = step.release_started;
    const bool send_live = w.gateway_vox_send_live && w.gateway_vox_send_live->isChecked();

    using Kind = VoxStep::Kind;
    switch (step.kind) {
    case Kind::suppressed:
        if (step.was_active) _vox_became_inactive();
        status(QStringLiteral("Receiving Tarvex audio \u2014 VOX resumes in %1 ms").arg(step.countdown_ms));
        if (w.gateway_vox_meter) w.gateway_vox_meter->set_level(level, QStringLiteral("blocked"));
        if (dashboard_ui.dashboard_vox_meter) dashboard_ui.dashboard_vox_meter->set_level(level, QStringLiteral("blocked"));
        if (dashboard_ui.dashboard_vox_live_status) {
            dashboard_ui.dashboard_vox_live_status->setText(
                QStringLiteral("Live input: %1 dBFS  \u00B7  VOX IDLE").arg(db_text(level)));
        }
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
            send_live && !g.vox_started_transmission && !ptt.is_transmitting && !ptt.ptt_request_active;
        if (retried) {
            _vox_became_active();
        } else if (!ptt.network_tot_latched) {
            status(send_live && g.vox_started_transmission
                       ? QStringLiteral("VOX ACTIVE \u2014 transmitting audio to the server")
                       : QStringLiteral("VOX ACTIVE \u2014 test indication only"));
        }
        break;
    }
    }
    const QString meter_state = QString::fromLatin1(step.meter_state);
    if (w.gateway_vox_meter) w.gateway_vox_meter->set_level(level, meter_state);
    if (dashboard_ui.dashboard_vox_meter) dashboard_ui.dashboard_vox_meter->set_level(level, meter_state);
    if (dashboard_ui.dashboard_vox_live_status) {
        dashboard_ui.dashboard_vox_live_status->setText(QStringLiteral("Live input: %1 dBFS  \u00B7  %2")
                                                            .arg(db_text(level), g.vox_active ? QStringLiteral("VOX ACTIVE")
                                                                                              : QStringLiteral("VOX IDLE")));
    }
}

void TarvexWindow::_vox_became_active()
{
    GatewayState& g = gateway_state;
    const auto status = [this](const QString& text) {
        if (gateway_ui.gateway_vox_status) gateway_ui.gateway_vox_status->setText(text);
    };
    if (ptt.network_tot_latched) {
        status(QStringLiteral("VOX paused after 10:00 TOT \u2014 stop speaking to reset"));
        return;
    }
    if (!gateway_ui.gateway_vox_send_live || !gateway_ui.gateway_vox_send_live->isChecked()) {
        status(QStringLiteral("VOX ACTIVE \u2014 test indication only"));
        return;
    }
    if (!connection.is_connected) {
        status(QStringLiteral("VOX detected, but Tarvex is not connected to the server"));
        return;
    }
    if (!ptt.remote_transmitter.isEmpty()) {
        status(QStringLiteral("VOX detected, but the channel is busy with %1").arg(ptt.remote_transmitter));
        return;
    }
    // VOX owns only a transmission it opened itself.
    const bool open_before = ptt.is_transmitting || ptt.ptt_request_active;
    if (!open_before) {
        _ptt_pressed();
        g.vox_started_transmission = ptt.is_transmitting || ptt.ptt_request_active;
    }
    status(g.vox_started_transmission ? QStringLiteral("VOX ACTIVE \u2014 transmitting audio to the server")
                                      : QStringLiteral("VOX detected, but transmission could not start"));
}

void TarvexWindow::_vox_became_inactive()
{
    GatewayState& g = gateway_state;
    ptt.clear_timeout_latch();
    if (g.vox_started_transmission && (ptt.is_transmitting || ptt.ptt_request_active)) {
        _ptt_released();
    }
    g.vox_started_transmission = false;
    if (gateway_ui.gateway_vox_status) gateway_ui.gateway_vox_status->setText(QStringLiteral("Listening \u2014 VOX released"));
}

}  // namespace tarvex
