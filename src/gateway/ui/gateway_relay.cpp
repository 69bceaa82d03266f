// Relaying channel voice to the radio, the gateway log, the time-out display and the
// serial link of the radio gateway.

#include "gateway/ui/gateway_panel.h"
#include "gateway/ui/gateway_state.h"

#include "gateway/gateway_error.h"
#include "gateway/gateway_options.h"
#include "gateway/gateway_ports.h"
#include "session/clock.h"
#include "window/ui/prompts.h"
#include "window/ui/symbol_icons.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace tarvex {

// Works on the change between two calls: _gateway_was_keyed holds what the last call saw, and
// comparing it with the controller's present state shows a release. It must therefore run again
// after the radio lets go, or neither the anti-trip time nor the countdown follows.
void GatewayPanel::_update_gateway_status()
{
    // Keyed, the radio sends channel audio; once it lets go its squelch tail must not key
    // VOX either, so the anti-trip time runs from the release.
    const bool keyed = gateway->ptt_active();
    // True only on the first call after a release. Later calls find both values false, so the
    // anti-trip end is not pushed further while the radio rests.
    if (gateway_state._gateway_was_keyed && !keyed) {
        // 800 ms stands when the page has no anti-trip control yet or nothing is chosen in it.
        int anti_trip_ms = 800;
        if (const QComboBox* combo = gateway_ui.gateway_vox_anti_trip; combo && combo->currentIndex() >= 0) {
            anti_trip_ms = combo->currentData().toInt();
        }
        // The later end wins. With a release at 100.0 s and 800 ms the new end is 100.8; if
        // network audio had already set 105.0, that stays.
        gateway_state._vox_rx_suppressed_until =
            std::max(gateway_state._vox_rx_suppressed_until, clock->monotonic() + anti_trip_ms / 1000.0);
    }
    gateway_state._gateway_was_keyed = keyed;
    // The countdown moves only while the radio is keyed; released, it shows the limit,
    // which changes only with the time-out choice. The ticks run while it is keyed.
    if (QTimer* display = gateway_state.gateway_tot_display_timer; display && display->isActive() != keyed) {
        // Reached only when the timer's state differs from the radio's, so a running timer is not
        // started again by each call, which would put off its next tick.
        if (keyed) {
            display->start();
        } else {
            display->stop();
        }
        // Drawn at once on both changes. After a stop no tick follows, so without this call the
        // label would keep its last countdown value.
        _update_gateway_tot_countdown();
    }
}

// The end is now plus the playing time plus the anti-trip time: at 100.0 s, 2.0 s of audio and 800
// ms give 102.8.
void GatewayPanel::suppress_vox_for(double playing_seconds)
{
    int anti_trip_ms = 800;
    if (const QComboBox* combo = gateway_ui.gateway_vox_anti_trip) {
        const QVariant data = combo->currentData();
        if (data.isValid() && !data.isNull()) {
            anti_trip_ms = data.toInt();
        }
    }
    const double until = clock->monotonic() + playing_seconds + anti_trip_ms / 1000.0;
    // Overlapping calls never shorten the wait: a short sound after a long one keeps the long
    // one's end.
    gateway_state._vox_rx_suppressed_until = std::max(gateway_state._vox_rx_suppressed_until, until);
    // Drops the start of an attack already being timed, so time counted before the suppression
    // does not carry over past it.
    gateway_state.vox_attack_started.reset();
}

double GatewayPanel::vox_ignores_audio_until() const
{
    return gateway_state._vox_rx_suppressed_until;
}

// Only follows up a release the controller has made: it tidies the relay's state and tells the
// user through the button, the status card, the log and the window.
void GatewayPanel::_gateway_tot_expired()
{
    // Queued from the timer thread: a radio keyed again meanwhile belongs to its new keying.
    if (!gateway->ptt_active()) {
        // The controller has released the radio; a recording playback goes on unkeyed.
        playback_keyed_ = false;
        // A hang still running would otherwise fire later and could release a keying that began in
        // the meantime.
        gateway_state.gateway_remote_release_timer->stop();
        // With no station remembered, a later release_remote_ptt writes no OFF line for a relay
        // that has already ended.
        gateway_state.gateway_remote_station.clear();
    }
    if (gateway_ui.gateway_ptt_test) {
        set_gateway_ptt_test_text(gateway_ui.gateway_ptt_test, QStringLiteral("timer"),
                                  QStringLiteral("PTT RELEASED\nTime-out timer reached"));
    }
    if (gateway_ui.gateway_test_status) {
        gateway_ui.gateway_test_status->set_status(
            QStringLiteral("timer"), QStringLiteral("Safety Release\nExternal PTT stopped at the TOT limit."));
    }
    log_line(QStringLiteral("TOT reached \u2014 external PTT released safely"));
    host_.show_status_message(QStringLiteral("External PTT reached its time-out limit and was released."), 10000);
    _update_gateway_tot_countdown();
}

// Clears the panel's own armed flag, kept apart from the controller's connected(). While it is
// false, set_remote_ptt ignores starts and ends of voice alike.
void GatewayPanel::_gateway_serial_port_lost(const QString& port)
{
    // Disarmed until the monitor sees the device again and reopens it; its next tick also
    // lists a vanished port as waiting.
    gateway_state.gateway_connected = false;
    log_line(QStringLiteral("Serial port %1 disconnected; waiting to reconnect").arg(port));
}

void GatewayPanel::set_remote_ptt(const QString& station, const QString& channel_id, bool active, int minimum_hang_ms)
{
    // The gateway's own station does not key its own radio. The name is compared trimmed and
    // without regard to case, so " abc-l" matches "ABC-L".
    if (!host_.is_gateway_identity() || !gateway_state.gateway_connected
        || station.trimmed().compare(host_.current_station_name(), Qt::CaseInsensitive) == 0) {
        return;
    }
    QTimer* hang_timer = gateway_state.gateway_remote_release_timer;
    if (active) {
        // Voice that starts again within the hang time cancels the pending release, so the radio
        // stays keyed across the gap.
        hang_timer->stop();
        // The latest station takes over the release. If A starts, then B, the end of A is ignored
        // below and the end of B starts the hang.
        gateway_state.gateway_remote_station = station;
        try {
            _apply_gateway_controls();
            // The VOX method keys without the serial port, so a closed port is opened only for the
            // others. A missing port or baud rate throws and lands in the catch below.
            if (gateway->method() != PTT_METHOD_VOX && !gateway->connected()) {
                _ensure_gateway_serial_connection();
            }
            // Already keyed: nothing is sent and the running time-out goes on.
            gateway->key_ptt(true, _gateway_timeout_seconds());
            log_line(QStringLiteral("Remote audio from %1: external radio PTT ON").arg(station));
        } catch (const GatewayError& error) {
            log_line(QStringLiteral("Unable to key external radio PTT: %1").arg(error.text()));
            // Forgets the station and sends a release, so a keying that failed part-way does not
            // leave the relay's state behind.
            release_remote_ptt();
        }
        return;
    }
    const QString& remembered = gateway_state.gateway_remote_station;
    if (!remembered.isEmpty() && remembered.compare(station, Qt::CaseInsensitive) != 0) {
        return;  // only the station that keyed the radio last starts its release
    }
    // The longer of the two counts: a chosen hang of 500 ms with a minimum of 1500 ms gives 1500.
    // Only when both are 0 is the radio released within this call.
    const int hang = std::max(_gateway_hang_milliseconds(), minimum_hang_ms);
    if (hang > 0) {
        // Starting a running timer restarts it, so a repeated end counts the hang afresh from now.
        hang_timer->start(hang);
        log_line(QStringLiteral("Remote audio ended; external PTT releases in %1 ms").arg(hang));
    } else {
        release_remote_ptt();
    }
}

// Does not ask who keyed the radio, and handles a GatewayError itself by logging it, so callers
// need no catch for one.
void GatewayPanel::release_remote_ptt()
{
    if (QTimer* hang_timer = gateway_state.gateway_remote_release_timer) {
        hang_timer->stop();
    }
    // Copied before the clear, because the log line after the release still needs the name. The
    // clear comes first so that a failing release also leaves no station remembered.
    const QString station = gateway_state.gateway_remote_station;
    gateway_state.gateway_remote_station.clear();
    try {
        gateway->release_ptt(true);
        if (!station.isEmpty()) {
            log_line(QStringLiteral("Remote audio from %1: external radio PTT OFF").arg(station));
        }
    } catch (const GatewayError& error) {
        log_line(QStringLiteral("External radio PTT release error: %1").arg(error.text()));
    }
}

// Shows the time left while a keying has a deadline, otherwise the chosen limit. Called by the
// display timer's side and directly wherever the state changes.
void GatewayPanel::_update_gateway_tot_countdown()
{
    QLabel* label = gateway_ui.gateway_tot_countdown;
    if (!label) {
        return;
    }
    const double deadline = gateway->tot_deadline();
    const bool active = gateway->ptt_active() && deadline > 0.0;
    if (active) {
        // Rounded up, so 12.3 s left shows as 13 and zero appears only once the deadline is
        // reached. A deadline already passed shows 0, not a negative time.
        const double remaining = std::max(0.0, std::ceil(deadline - clock->monotonic()));
        label->setText(QStringLiteral("PTT ACTIVE \u2022 %1 remaining").arg(_format_tot_duration(remaining)));
    } else {
        label->setText(QStringLiteral("Ready \u2022 %1 maximum").arg(_format_tot_duration(_gateway_timeout_seconds())));
    }
    // A style sheet that selects on a dynamic property is applied again only by unpolish and
    // polish. That is done just when the value changes, and once at first, when the property is
    // not yet set.
    if (label->property("active").toBool() != active || !label->property("active").isValid()) {
        label->setProperty("active", active);
        label->style()->unpolish(label);
        label->style()->polish(label);
    }
}

// One check of the link: a vanished port is closed and waited for, an open one is left alone, and
// a port that is present but closed is opened again. It acts only while automatic reconnection is
// enabled.
void GatewayPanel::_monitor_gateway_serial_connection()
{
    GatewayState& g = gateway_state;
    const GatewayPageWidgets& w = gateway_ui;
    // The busy flag keeps a check that arrives during a reconnect from starting a second one.
    if (g._gateway_serial_reconnect_busy || !g._gateway_serial_auto_enabled || !host_.is_gateway_identity()
        || !w.gateway_port_combo) {
        return;
    }
    // The entry's data names the method; its visible text serves only when the entry has no data.
    const QString method = w.gateway_method_combo->currentData().toString().isEmpty()
                               ? w.gateway_method_combo->currentText()
                               : w.gateway_method_combo->currentData().toString();
    // A copy, so the name survives the refill of the list below.
    const QString port = w.gateway_port_combo->currentData().toString().trimmed();
    if (method == PTT_METHOD_VOX || port.isEmpty()) {
        return;
    }
    const QStringList present_list = _available_gateway_port_names();
    const QSet<QString> present(present_list.begin(), present_list.end());
    // Rebuilt only when the ports changed, so a passed CAT test, an open drop-down and the
    // stored settings survive the ticks in between.
    const bool ports_changed = present != g._gateway_listed_port_names;
    if (!present.contains(port)) {
        // The closing and its log line happen once: on the next tick connected() is false and only
        // the list is looked at.
        if (gateway->connected()) {
            gateway->disconnect_serial();
            g.gateway_connected = false;
            log_line(QStringLiteral("Serial port %1 disconnected; waiting to reconnect").arg(port));
        }
        if (ports_changed) {
            _refresh_gateway_ports();
        }
        return;
    }
    // An open link is left alone even when other ports came or went. The remembered names stay as
    // they were, so a later check still sees the difference.
    if (gateway->connected()) {
        return;
    }
    g._gateway_serial_reconnect_busy = true;
    // Clears the flag on every way out, an exception included; left set, it would stop all later
    // checks.
    const auto done = qScopeGuard([&g]() { g._gateway_serial_reconnect_busy = false; });
    if (ports_changed) {
        _refresh_gateway_ports();
        // Picks the wanted port again after the refill, so the list shows the port about to be
        // opened.
        _select_combo_data(w.gateway_port_combo, port);
    }
    try {
        _apply_gateway_controls();
        bool ok = false;
        const int baud = w.gateway_baud_combo->currentText().toInt(&ok);
        if (!ok) {
            // Caught just below, so an unreadable baud rate is logged like a failed opening and
            // raises no dialog.
            throw GatewayError(QStringLiteral("Select a valid baud rate before testing PTT."));
        }
        gateway->connect_serial(port, baud);
        g.gateway_connected = true;
        log_line(QStringLiteral("Serial port %1 reconnected automatically; PTT initialized OFF").arg(port));
    } catch (const GatewayError& error) {
        // Automatic reconnection stays enabled, so the next tick tries again.
        g.gateway_connected = false;
        log_line(QStringLiteral("Serial reconnect waiting: %1").arg(error.text()));
    }
}

QList<GatewayOption> GatewayPanel::_gateway_timeout_options()
{
    return gateway_timeout_options();
}

QList<GatewayOption> GatewayPanel::_gateway_hang_options()
{
    return gateway_hang_options();
}

void GatewayPanel::_select_combo_data(QComboBox* combo, const QVariant& value)
{
    if (!combo) {
        return;
    }
    QVariantList data;
    data.reserve(combo->count());
    for (int i = 0; i < combo->count(); ++i) {
        data.append(combo->itemData(i));
    }
    const int index = choose_option_index(data, value);
    // A negative index means nothing suitable was found, and the current choice stays.
    if (index >= 0) {
        combo->setCurrentIndex(index);
    }
}

int GatewayPanel::_gateway_timeout_seconds() const
{
    // Without the control an invalid value is passed, and the helper decides what that means.
    return gateway_timeout_seconds_from(gateway_ui.gateway_tot ? gateway_ui.gateway_tot->currentData() : QVariant());
}

int GatewayPanel::_gateway_hang_milliseconds() const
{
    return gateway_hang_milliseconds_from(gateway_ui.gateway_hang ? gateway_ui.gateway_hang->currentData()
                                                                  : QVariant());
}

QString GatewayPanel::_format_tot_duration(double seconds)
{
    return format_tot_duration(seconds);
}

// The button's press. Each failure ends in the single catch, which logs it and shows a warning, so
// the texts that say ON are set only after the command went through.
void GatewayPanel::_gateway_manual_ptt_on()
{
    if (!host_.is_gateway_identity()) {
        prompts->warning(parent_window(), QStringLiteral("Tarvex"), QStringLiteral("Radio PTT requires a -L or -R identity."));
        return;
    }
    try {
        _apply_gateway_controls();
        const double timeout = _gateway_timeout_seconds();
        if (gateway_ui.gateway_method_combo->currentData().toString() == PTT_METHOD_CAT) {
            // Checked before the port is opened, so an unverified CAT setup sends nothing to the
            // radio.
            if (!gateway_state.gateway_cat_verified) {
                throw GatewayError(QStringLiteral("Verify the radio with Test CAT before testing PTT."));
            }
            _ensure_gateway_serial_connection();
            gateway->key_ptt(true, timeout);
        } else {
            _ensure_gateway_serial_connection();
            gateway->manual_ppt_press(timeout);
        }
        set_gateway_ptt_test_text(gateway_ui.gateway_ptt_test, QStringLiteral("on-air"),
                                  QStringLiteral("PTT ON\nRelease to stop transmitting"));
        gateway_ui.gateway_test_status->set_status(QStringLiteral("dot"),
                                                   QStringLiteral("Last Command\nPTT ON command sent."));
    } catch (const GatewayError& error) {
        log_line(QStringLiteral("PTT error: %1").arg(error.text()));
        prompts->warning(parent_window(), QStringLiteral("Tarvex"), error.text());
    }
}

void GatewayPanel::_gateway_manual_ptt_off()
{
    // The result holds unless the release throws, when the catch replaces it with the error.
    QString result = QStringLiteral("PTT OFF command sent.");
    try {
        // Releases whatever keyed the radio, a relay in progress too; sends nothing unkeyed.
        gateway->manual_ppt_release();
    } catch (const GatewayError& error) {
        // The radio may still be on the air: it stays keyed and its time-out retries.
        log_line(QStringLiteral("RTS restore error: %1").arg(error.text()));
        result = QStringLiteral("PTT OFF failed: %1").arg(error.text());
    }
    if (gateway->ptt_active()) {
        // The OFF did not get through: the radio may be on the air, and the button says so
        // until a release gets through (another press and release, or the time-out's retry).
        set_gateway_ptt_test_text(gateway_ui.gateway_ptt_test, QStringLiteral("on-air"),
                                  QStringLiteral("PTT STILL ON\nPress and release to send PTT OFF again"));
    } else {
        set_gateway_ptt_test_text(gateway_ui.gateway_ptt_test, QStringLiteral("ptt-test"),
                                  QStringLiteral("PTT TEST\nPress and hold to transmit"));
    }
    gateway_ui.gateway_test_status->set_status(QStringLiteral("dot"), QStringLiteral("Last Command\n") + result);
}

// Returns quietly when the port is open; otherwise opens the page's port or throws a GatewayError.
// Both the relay and the PTT test call it inside a try block.
void GatewayPanel::_ensure_gateway_serial_connection()
{
    if (gateway->connected()) {
        return;
    }
    const QString port = gateway_ui.gateway_port_combo ? gateway_ui.gateway_port_combo->currentData().toString().trimmed()
                                                       : QString();
    if (port.isEmpty()) {
        throw GatewayError(QStringLiteral("Select a COM port before testing PTT."));
    }
    // Stays false when the control is missing or its text is no number, so the 0 that stands in
    // for the rate never reaches connect_serial.
    bool ok = false;
    const int baud = gateway_ui.gateway_baud_combo ? gateway_ui.gateway_baud_combo->currentText().toInt(&ok) : 0;
    if (!ok) {
        throw GatewayError(QStringLiteral("Select a valid baud rate before testing PTT."));
    }
    gateway->connect_serial(port, baud);
    // Set only after connect_serial has returned, so a failed opening changes none of these. From
    // here the monitor may reopen the port by itself, and the enabled state is remembered.
    gateway_state.gateway_connected = true;
    gateway_state._gateway_serial_auto_enabled = true;
    _remember_gateway_serial_state(true);
    log_line(QStringLiteral("Gateway serial connected for manual test: %1 at %2 baud").arg(port).arg(baud));
}

namespace {
// An unset source and one that throws both give an empty list, so one failing source does not hide
// the ports found by the other.
QList<SerialPortEntry> listed(const std::function<QList<SerialPortEntry>()>& source)
{
    if (!source) return {};
    try {
        return source();
    } catch (...) {
        return {};  // a failing listing adds nothing
    }
}
}  // namespace

QList<SerialPortEntry> GatewayPanel::_gateway_facility_ports() const
{
    // The local copy of the shared pointer keeps the facility alive while its ports are listed.
    const std::shared_ptr<SerialFacility> facility = gateway_state.serial_facility;
    return facility ? listed([&facility]() { return facility->list_ports(); }) : QList<SerialPortEntry>();
}

void GatewayPanel::_refresh_gateway_ports()
{
    const GatewayPageWidgets& w = gateway_ui;
    QComboBox* tx = w.gateway_port_combo;
    if (!tx) {
        return;
    }
    // Text and data are both read before the clear, which drops the current entry.
    const QString previous_text = tx->currentText();
    const QString previous_data = tx->currentData().toString();
    const QList<SerialPortEntry> facility = _gateway_facility_ports();
    const QList<SerialPortEntry> port_info = listed(gateway_state.port_info_lister);
    const QSet<QString> present = gateway_present_port_names(facility, port_info);
    // Kept for the monitor, which refills the list only when the names present differ from these.
    gateway_state._gateway_listed_port_names = present;
    // Not signal-blocked: a refill invalidates CAT, refreshes the guidance and saves.
    tx->clear();
    const QList<PortListEntry> entries = gateway_tx_port_entries(facility, port_info, previous_data);
    for (const PortListEntry& entry : entries) {
        tx->addItem(entry.text, entry.data);
    }
    if (QComboBox* cos = w.gateway_cos_port) {
        const QVariant cos_data = cos->currentData();
        const QString method = w.gateway_method_combo->currentData().toString().isEmpty()
                                   ? w.gateway_method_combo->currentText()
                                   : w.gateway_method_combo->currentData().toString();
        {
            // Blocked only for the refill and the new selection, so the intermediate entries raise
            // no change signals; the guidance is then refreshed once by the call below.
            const QSignalBlocker blocker(cos);
            cos->clear();
            for (const PortListEntry& entry : gateway_cos_port_entries(entries, previous_data, method)) {
                cos->addItem(entry.text, entry.data);
            }
            _select_combo_data(cos, cos_data);
        }
        _update_cos_port_guidance();
    }
    // The previous port is sought in three passes, each run only if the one before found nothing:
    // equal data, equal text, then data without regard to case, so "com3" still finds "COM3". With
    // no match the selection stays as the refill left it.
    int index = -1;
    for (int i = 0; i < tx->count() && index < 0; ++i) {
        if (tx->itemData(i).toString() == previous_data) index = i;
    }
    for (int i = 0; i < tx->count() && index < 0; ++i) {
        if (tx->itemText(i) == previous_text) index = i;
    }
    for (int i = 0; i < tx->count() && index < 0; ++i) {
        if (tx->itemData(i).toString().compare(previous_data, Qt::CaseInsensitive) == 0) index = i;
    }
    if (index >= 0) {
        tx->setCurrentIndex(index);
    }
}

// Asks both sources afresh on each call. The names come out of a set, so their order means nothing
// and callers must not rely on it.
QStringList GatewayPanel::_available_gateway_port_names() const
{
    const QSet<QString> names =
        gateway_present_port_names(_gateway_facility_ports(), listed(gateway_state.port_info_lister));
    return QStringList(names.begin(), names.end());
}

}  // namespace tarvex
