// The push-to-talk state machine as the window drives it: press, grant, release, the
// network transmit time-out, the remote transmitter and the talker ripple. The transitions
// themselves are PttFloor's; the PTT button (voice/ui/ptt_button.h) shows the floor.

#include "channels/ui/station_row_delegate.h"
#include "session/literal_text.h"
#include "gateway/ui/detection_method_selector.h"
#include "session/constants.h"
#include "session/identity.h"
#include "session/ui_scale.h"
#include "voice/voice_settings.h"
#include "window/ui/prompts.h"
#include "voice/ui/ptt_button.h"
#include "window/ui/tarvex_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <cmath>

namespace tarvex {

namespace {
constexpr int NETWORK_TOT_MS = 600000;
constexpr double TALKER_RIPPLE_STEP = 0.085;
const QString NETWORK_TOT_STATUS = QStringLiteral("Continuous QSO limit reached (10:00). PTT was released safely.");

// A channel's name for the dashboard: its listed name, its id when the record has no
// name, the id itself when it is not listed, "Channel" without an id.
QString channel_display_name(const QVariantList& channels, const QString& channel_id)
{
    if (channel_id.isEmpty()) {
        return QStringLiteral("Channel");
    }
    for (const QVariant& item : channels) {
        const QVariantMap record = item.toMap();
        if (record.value(QStringLiteral("channel_id")).toString() == channel_id) {
            const QString name = record.value(QStringLiteral("name")).toString();
            return name.isEmpty() ? channel_id : name;
        }
    }
    return channel_id;
}
}  // namespace

void TarvexWindow::_ptt_pressed()
{
    const PttPress press = ptt.press(_can_transmit_current_channel());
    if (press == PttPress::refused) {
        return;
    }
    _refresh_ptt_button_style();
    if (press == PttPress::send_start) {
        client->send_ptt(true);
    }
    // Running by the grant, so the first words are sent (voice/ui/voice_transmit.cpp).
    _start_network_transmit_audio();
}

void TarvexWindow::_send_held_ptt_start()
{
    if (ptt.take_held_start()) {
        client->send_ptt(true);
    }
}

void TarvexWindow::_release_ptt_for_lost_connection()
{
    // The server has dropped the floor and capture is closed: a flag left set would show
    // "TRANSMITTING" and run the time-out with nothing sent. A held key stays held, so its
    // repeats press nothing; the user presses again once back, and VOX re-arms itself.
    ptt.connection_lost();
    _forget_vox_transmission();
    if (ptt.is_transmitting || ptt.ptt_request_active) {
        _ptt_released();
    }
}

void TarvexWindow::_grant_requested_ptt()
{
    ptt.grant();
    if (_recording_enabled()) {
        recording_store->start(QStringLiteral("TX"), identity.active_station_callsign, server.current_channel_id,
                               _recording_channel_name(server.current_channel_id));
        // The end-of-silence rule for received recordings must never end this one.
        recording.recording_rx_station.clear();
        recording.recording_rx_channel.clear();
    }
    _set_talker_ripple_active(true);
    _refresh_station_activity_rows();
    ptt.network_tot_timer->start(NETWORK_TOT_MS);
    _refresh_ptt_button_style();
    _show_floor_on_card();
    _play_ptt_start_tone();
    _begin_network_transmission();
}

void TarvexWindow::_play_ptt_start_tone()
{
    std::optional<bool> enabled;
    if (settings->contains(keys::NOTIFY_PTT_START_ENABLED)) {
        enabled = settings->value(keys::NOTIFY_PTT_START_ENABLED).toBool();
    }
    const StartTonePlan plan = start_tone_plan(enabled, settings->value(keys::NOTIFY_TX_READY_TONE, true).toBool());
    if (plan.play_tone) {
        if (!_play_runtime_notification(QStringLiteral("ptt_start")) && plan.beep_if_tone_fails) {
            prompts->beep();
        }
    } else if (plan.beep) {
        prompts->beep();
    }
}

void TarvexWindow::_ptt_released()
{
    const PttFloor::Release released = ptt.release();
    ptt.network_tot_timer->stop();
    _stop_network_transmit_audio();
    if (released.was_transmitting) {
        recording_store->stop();
    }
    if (ptt.remote_transmitter.isEmpty()) {
        _set_talker_ripple_active(false);
    }
    if (released.was_active) {
        client->send_ptt(false);
    }
    _set_channel_activity_state(QStringLiteral("IDLE"));
    _refresh_ptt_button_style();
    if (released.was_transmitting) {
        _show_floor_on_card();
    }
    _refresh_station_activity_rows();
}

void TarvexWindow::_network_tot_expired()
{
    if (!ptt.timeout_releases()) {
        return;
    }
    _ptt_released();
    ptt.network_tot_latched = true;
    _network_timeout_ended_vox();
    statusBar()->showMessage(NETWORK_TOT_STATUS, 10000);
}

void TarvexWindow::_update_transmitter(const QString& station, bool active, const QString& channel_id)
{
    const QString source = channel_id.isEmpty() ? server.current_channel_id : channel_id;
    const bool setting = active && !station.isEmpty();
    // A clear passes the given id only: a clear without one always clears.
    const TransmitterChange change = ptt.update_transmitter(station, active, setting ? source : channel_id);
    if (change == TransmitterChange::Ignored) {
        return;
    }
    if (change == TransmitterChange::Set) {
        _set_talker_ripple_active(true);
        _show_floor_on_card();
        _set_channel_activity_state(QStringLiteral("RX"), source);
        _refresh_ptt_button_style();
        _refresh_station_activity_rows();
        return;
    }
    _set_talker_ripple_active(false);
    _show_floor_on_card();
    _refresh_ptt_button_style();
    if (server.current_channel_id != AUDIO_TEST_CHANNEL_ID) {
        _refresh_station_activity_rows();
    }
}

void TarvexWindow::_show_floor_on_card()
{
    QLabel* title = dashboard_ui.transmitter_label;
    QLabel* detail = dashboard_ui.transmitter_detail;
    const FloorTalker talker = ptt.talker();
    QString title_text;
    QString detail_text;
    switch (talker.kind) {
    case FloorTalker::Kind::Own:
        title_text = QStringLiteral("You are transmitting");
        detail_text = QStringLiteral("Transmitting on ")
                      + channel_display_name(server.available_channels, server.current_channel_id);
        break;
    case FloorTalker::Kind::Remote: {
        const QString channel = ptt._remote_transmitter_channel_id.isEmpty() ? server.current_channel_id
                                                                             : ptt._remote_transmitter_channel_id;
        title_text = shown_station_name(talker.station) + QStringLiteral(" is transmitting");
        detail_text = QStringLiteral("Receiving on ") + channel_display_name(server.available_channels, channel);
        break;
    }
    case FloorTalker::Kind::Nobody:
        if (server.current_channel_id == AUDIO_TEST_CHANNEL_ID) {
            _apply_channel_context();
            return;
        }
        title_text = QStringLiteral("Channel idle");
        detail_text = connection.is_connected ? QStringLiteral("Hold PTT to transmit") : QStringLiteral("Connect to begin");
        break;
    }
    if (title) {
        title->setText(title_text);
    }
    if (detail) {
        detail->setText(detail_text);
    }
    // Who talks shows on the card whichever tab is open; once the floor is free, a card
    // without a channel (its description line hidden) shows its tab's note alone again.
    if (title && detail) {
        const bool channel_shown = channel_card_shows_channel(dashboard_ui);
        title->setVisible(talker.kind != FloorTalker::Kind::Nobody || channel_shown);
        detail->setVisible(talker.kind != FloorTalker::Kind::Nobody || channel_shown);
    }
}

void TarvexWindow::_refresh_ptt_button_style()
{
    if (PttButton* button = dashboard_ui.ptt_button) {
        button->show_floor(ptt, connection.is_connected, _is_channel_joined(server.current_channel_id),
                           server.current_channel_id == AUDIO_TEST_CHANNEL_ID);
    }
}

namespace {
void apply_ripple_phase(TarvexWindow& window, double phase)
{
    DashboardWidgets& w = window.dashboard_ui;
    for (StationProfileDelegate* delegate : {w.dashboard_ripple_delegate, w.full_station_ripple_delegate}) {
        if (delegate) {
            delegate->set_phase(phase);
        }
    }
    const QVariantMap& dialog = window.channels.linked_stations_dialog_state;
    if (auto* delegate = qobject_cast<StationProfileDelegate*>(
            dialog.value(QStringLiteral("delegate")).value<QObject*>())) {
        delegate->set_phase(phase);
    }
    for (QAbstractItemView* list : {static_cast<QAbstractItemView*>(w.dashboard_station_list),
                                    static_cast<QAbstractItemView*>(w.full_station_list)}) {
        if (list) {
            list->viewport()->update();
        }
    }
    if (auto* list = qobject_cast<QAbstractItemView*>(dialog.value(QStringLiteral("list")).value<QObject*>())) {
        list->viewport()->update();
    }
}
}  // namespace

void TarvexWindow::_set_talker_ripple_active(bool active)
{
    QTimer* timer = ptt.talker_ripple_timer;
    if (active) {
        if (timer && !timer->isActive()) {
            timer->start();
        }
        return;
    }
    if (timer) {
        timer->stop();
    }
    ptt._talk_ripple_phase = 0.0;
    apply_ripple_phase(*this, 0.0);
}

void TarvexWindow::_tick_talker_ripple()
{
    ptt._talk_ripple_phase = std::fmod(ptt._talk_ripple_phase + TALKER_RIPPLE_STEP, 1.0);
    apply_ripple_phase(*this, ptt._talk_ripple_phase);
}

// ---- The manual PTT key ----
// A release starts the grace; a press of the held key, before or after its release,
// belongs to a repeat: the key is still down. So a release is only acted on once the
// grace has passed without such a press, and a repeat never ends an over.

void TarvexWindow::_manual_ptt_key_pressed(int key)
{
    ptt._manual_ptt_shortcut_key = key;
    _ptt_pressed();
}

void TarvexWindow::_manual_ptt_key_repeated()
{
    ptt.manual_ptt_release_timer->stop();
}

void TarvexWindow::_manual_ptt_key_released()
{
    if (!ptt.manual_ptt_release_timer->isActive()) {
        ptt.manual_ptt_release_timer->start();
    }
}

void TarvexWindow::_manual_ptt_key_settled()
{
    if (ptt._manual_ptt_shortcut_key) {
        ptt._manual_ptt_shortcut_key.reset();
        _ptt_released();
    }
}

void TarvexWindow::_drop_manual_ptt_key()
{
    ptt.manual_ptt_release_timer->stop();
    _manual_ptt_key_settled();
}

// The window is the application's key filter: the manual PTT key acts wherever the
// focus is, but never into an editor, an open popup or a modal dialog.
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
    const bool manual = _manual_rx_method();
    if (!editing && !popup_open && !modal_open && manual && !ptt._manual_ptt_shortcut_key
        && _manual_ptt_shortcut_matches(key)) {
        _manual_ptt_key_pressed(key->key());
        key->accept();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TarvexWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && social.chat_view_mode == QLatin1String("private_conversation")) {
        _show_private_chat_list();
        event->accept();
        return;
    }
    if (ptt._manual_ptt_shortcut_key && *ptt._manual_ptt_shortcut_key == event->key()) {
        _manual_ptt_key_repeated();
        event->accept();
        return;
    }
    const bool editing_line = qobject_cast<QLineEdit*>(focusWidget()) != nullptr;
    if (!event->isAutoRepeat() && !editing_line && _manual_rx_method() && _manual_ptt_shortcut_matches(event)) {
        _manual_ptt_key_pressed(event->key());
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TarvexWindow::keyReleaseEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat() && ptt._manual_ptt_shortcut_key && *ptt._manual_ptt_shortcut_key == event->key()) {
        _manual_ptt_key_released();
        event->accept();
        return;
    }
    QMainWindow::keyReleaseEvent(event);
}

}  // namespace tarvex
