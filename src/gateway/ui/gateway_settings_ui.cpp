// The per-identity gateway settings of the window: the full, debounced and serial-state
// saves, the restore into the page and the controller, the manual PTT key, and the
// gateway log.

#include "gateway/ui/gateway_panel.h"
#include "gateway/ui/gateway_state.h"

#include "window/dialog_folders.h"
#include "gateway/gateway_keys.h"
#include "gateway/gateway_settings.h"
#include "gateway/ui/detection_method_selector.h"
#include "gateway/ui/vox_threshold_meter.h"
#include "session/clock.h"
#include "session/settings.h"
#include "window/ui/prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QJsonDocument>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSignalBlocker>

namespace tarvex {

namespace {
// Gives the item's data, or its visible text when the data is missing or an empty string. A null
// combo gives an empty string.
QString data_or_text(const QComboBox* combo)
{
    if (!combo) return QString();
    const QVariant data = combo->currentData();
    return data.isValid() && !data.toString().isEmpty() ? data.toString() : combo->currentText();
}

// Unlike data_or_text, this passes on an empty string held as data. The fallback serves a null
// combo, an item without data and a combo with nothing selected.
QString data_or(const QComboBox* combo, const QString& fallback)
{
    if (!combo) return fallback;
    const QVariant data = combo->currentData();
    return data.isValid() ? data.toString() : fallback;
}

// The sync writes the record out at once instead of leaving it to a later write by QSettings.
void write_record(QSettings& store, const QString& key, const QJsonObject& record)
{
    write_json_setting(store, key, record);
    store.sync();
}
}  // namespace

QString GatewayPanel::_gateway_identity_callsign() const
{
    return host_.gateway_identity_callsign();
}

QString GatewayPanel::_gateway_settings_key() const
{
    return gateway_settings_key(_gateway_identity_callsign());
}

// Reads the page as it stands, unsaved edits included, and checks nothing. A widget that does not
// exist yields the default of GatewaySettings or the literal given here, so the method also works
// on a partly built page.
GatewaySettings GatewayPanel::_gateway_page_settings() const
{
    const GatewayPageWidgets& w = gateway_ui;
    GatewaySettings s;
    // One source is enough: the panel's own flag or the controller's answer. The restore can clear
    // the flag while the controller still holds a port open.
    s.enabled = gateway_state.gateway_connected || gateway->connected();
    s.port = w.gateway_port_combo ? w.gateway_port_combo->currentData().toString() : QString();
    s.baud = w.gateway_baud_combo ? w.gateway_baud_combo->currentText() : s.baud;
    s.method = data_or_text(w.gateway_method_combo);
    s.cmd_mode = data_or(w.gateway_cmd_mode, QStringLiteral("HEX"));
    s.on_cmd = w.gateway_on_cmd ? w.gateway_on_cmd->text() : s.on_cmd;
    s.off_cmd = w.gateway_off_cmd ? w.gateway_off_cmd->text() : s.off_cmd;
    s.invert = w.gateway_invert && w.gateway_invert->isChecked();
    s.tot = _gateway_timeout_seconds();
    s.hang = _gateway_hang_milliseconds();
    s.name = w.gateway_name ? w.gateway_name->text() : s.name;
    s.callsign = w.gateway_callsign ? w.gateway_callsign->text() : QString();
    s.location = w.gateway_location ? w.gateway_location->text() : QString();
    s.description = w.gateway_description ? w.gateway_description->text() : QString();
    s.auto_connect = w.gateway_auto_connect && w.gateway_auto_connect->isChecked();
    s.auto_reconnect = w.gateway_auto_reconnect && w.gateway_auto_reconnect->isChecked();
    s.rx_mode = w.gateway_rx_mode ? w.gateway_rx_mode->currentText() : QStringLiteral("Manual");
    if (w.gateway_vox_meter) {
        s.vox_activation_db = w.gateway_vox_meter->activation_db;
        s.vox_release_db = w.gateway_vox_meter->release_db;
    }
    s.vox_attack = w.gateway_vox_attack ? w.gateway_vox_attack->currentData().toInt() : s.vox_attack;
    s.vox_release = w.gateway_vox_release ? w.gateway_vox_release->currentData().toInt() : s.vox_release;
    s.vox_anti_trip = w.gateway_vox_anti_trip ? w.gateway_vox_anti_trip->currentData().toInt() : s.vox_anti_trip;
    s.vox_send_live = w.gateway_vox_send_live && w.gateway_vox_send_live->isChecked();
    s.cos_port = data_or(w.gateway_cos_port, QString());
    s.cos_active_state = data_or(w.gateway_cos_active_state, QStringLiteral("high"));
    const QString key = w.gateway_manual_ptt_shortcut
                            ? w.gateway_manual_ptt_shortcut->keySequence().toString(QKeySequence::PortableText)
                            : QString();
    // A cleared editor is stored as Space, the same default that _saved_manual_ptt_shortcut and
    // _manual_ptt_shortcut_matches use. The three have to agree, or the stored key would differ
    // from the one that keys the radio.
    s.manual_ptt_shortcut = key.isEmpty() ? QStringLiteral("Space") : key;
    // The CAT settings come from the shared state, not from page widgets, so the state must hold
    // the current identity's values by now.
    s.cat = gateway_state.gateway_cat_settings;
    return s;
}

// Commands that fail validation stop the save before anything is written, the CAT settings
// included. After that the record is built whole from the page, whereas the other saves in this
// file merge into the stored one.
void GatewayPanel::_save_gateway_settings()
{
    if (!_validate_gateway_serial_commands()) {
        return;
    }
    settings->setValue(_gateway_settings_key(), QString::fromUtf8(gateway_settings_json(_gateway_page_settings())));
    settings->sync();
    _persist_gateway_cat_settings();
    log_line(QStringLiteral("Gateway settings saved"));
}

// Merges the page into the stored record without validating the serial commands. It runs from the
// 250 ms timer and directly from the receive method handlers.
void GatewayPanel::_save_vox_preferences()
{
    // Without the port combo there is no page to read. During a restore the page is half filled,
    // and saving it would replace stored values that are not yet shown.
    if (!gateway_ui.gateway_port_combo || gateway_state._restoring_gateway_settings) {
        return;
    }
    const QString key = _gateway_settings_key();
    QJsonObject record = stored_gateway_record(*settings, key);
    merge_page_fields(record, _gateway_page_settings());
    write_record(*settings, key, record);
}

// Stores the serial switch together with the port and speed now on the page, then sets both auto
// boxes to the same value, so that a later page save carries it on. Without a port combo the port
// is merged as empty.
void GatewayPanel::_remember_gateway_serial_state(bool enabled)
{
    const QString key = _gateway_settings_key();
    QJsonObject record = stored_gateway_record(*settings, key);
    const GatewayPageWidgets& w = gateway_ui;
    merge_serial_state(record, enabled, w.gateway_port_combo ? w.gateway_port_combo->currentData().toString() : QString(),
                       w.gateway_baud_combo ? w.gateway_baud_combo->currentText() : QStringLiteral("9600"));
    if (w.gateway_auto_connect) w.gateway_auto_connect->setChecked(enabled);
    if (w.gateway_auto_reconnect) w.gateway_auto_reconnect->setChecked(enabled);
    write_record(*settings, key, record);
}

// Reads the store and not the editor, which lets a cancel drop an unsaved edit. A missing,
// non-string or blank value gives Space.
QString GatewayPanel::_saved_manual_ptt_shortcut() const
{
    const QJsonValue value = read_json_object_setting(*settings, _gateway_settings_key())
                                 .value(QStringLiteral("manual_ptt_shortcut"));
    const QString key = value.isString() ? value.toString().trimmed() : QString();
    return key.isEmpty() ? QStringLiteral("Space") : key;
}

// Replaces one field of the stored record, so other unsaved edits on the page stay unsaved.
void GatewayPanel::_save_manual_ptt_shortcut()
{
    QKeySequenceEdit* editor = gateway_ui.gateway_manual_ptt_shortcut;
    if (!editor) return;
    // Portable text does not vary with the interface language or the platform's key symbols, so
    // the stored key reads back the same through QKeySequence::fromString.
    QString key = editor->keySequence().toString(QKeySequence::PortableText);
    if (key.isEmpty()) {
        // The editor is filled as well, so the page shows the key that is really stored.
        key = QStringLiteral("Space");
        editor->setKeySequence(QKeySequence(key));
    }
    const QString settings_key = _gateway_settings_key();
    QJsonObject record = stored_gateway_record(*settings, settings_key);
    record.insert(QStringLiteral("manual_ptt_shortcut"), key);
    write_record(*settings, settings_key, record);
    if (gateway_ui.gateway_manual_ptt_save_status) {
        set_gateway_help_text(gateway_ui.gateway_manual_ptt_save_status,
                              QStringLiteral("Saved \u2014 %1 is now the Manual PTT key.").arg(key));
    }
}

// Writes nothing to the store. The editor goes back to the stored key, or to Space if there is
// none.
void GatewayPanel::_cancel_manual_ptt_shortcut()
{
    const QString key = _saved_manual_ptt_shortcut();
    if (gateway_ui.gateway_manual_ptt_shortcut) {
        gateway_ui.gateway_manual_ptt_shortcut->setKeySequence(QKeySequence::fromString(key, QKeySequence::PortableText));
    }
    if (gateway_ui.gateway_manual_ptt_save_status) {
        set_gateway_help_text(gateway_ui.gateway_manual_ptt_save_status,
                              QStringLiteral("Cancelled \u2014 restored %1.").arg(key));
    }
}

// Stores the CAT settings by callsign, besides the copy that _gateway_page_settings puts into the
// page record.
void GatewayPanel::_persist_gateway_cat_settings()
{
    write_cat_settings(*settings, _gateway_identity_callsign(), gateway_state.gateway_cat_settings);
}

// Fills the state and the page from the identity's record. It starts no VOX monitor; that is left
// to _arm_restored_rx_method. A monitor already running is stopped when the restored method is not
// VOX.
void GatewayPanel::_restore_gateway_settings()
{
    GatewayPageWidgets& w = gateway_ui;
    // The receive selector stands for the whole page here: the widgets below are used without null
    // checks of their own, so they must exist whenever it does.
    if (!w.gateway_rx_mode) {
        return;
    }
    // The handlers of the page's controls neither arm nor save while this runs.
    gateway_state._restoring_gateway_settings = true;
    // The guard clears the flag on every way out. If it stayed set, later changes to the controls
    // would be neither saved nor armed.
    const auto restoring = qScopeGuard([this]() { gateway_state._restoring_gateway_settings = false; });

    const QString key = _gateway_settings_key();
    const QString identity_callsign = _gateway_identity_callsign();
    // An identity without a record of its own starts from the shared legacy record, which is only
    // read here.
    QJsonObject record = settings->contains(key) ? read_json_object_setting(*settings, key)
                                                 : read_json_object_setting(*settings, keys::GATEWAY_LEGACY_RECORD);
    if (gateway_method_needs_migration(record)) {
        record.insert(QStringLiteral("method"), QStringLiteral("Serial Bytes"));
        // The migrated record goes under the identity's own key even when it was read from the
        // legacy one, so the next restore finds it there.
        write_record(*settings, key, record);
    }
    const GatewaySettings s = read_gateway_settings(record);
    const bool armed = s.armed();
    gateway_state._gateway_serial_auto_enabled = armed;
    // Another identity's open port does not arm this one.
    gateway_state.gateway_connected = armed && gateway->connected();

    // The record's CAT part, its method and the defaults are all handed over to settle the result.
    // It is stored in the state before the label and the save below, because the save reads it
    // from there.
    gateway_state.gateway_cat_settings =
        restore_cat_settings(*settings, identity_callsign, s.method, s.cat, default_cat_settings());
    _update_gateway_cat_profile_label();
    _persist_gateway_cat_settings();

    // A stored speed that the list does not offer leaves the current selection alone.
    if (const int baud = w.gateway_baud_combo->findText(s.baud); baud >= 0) {
        w.gateway_baud_combo->setCurrentIndex(baud);
    }
    _select_gateway_method(s.method);
    _select_combo_data(w.gateway_cmd_mode, s.cmd_mode);
    w.gateway_on_cmd->setText(s.on_cmd);
    w.gateway_off_cmd->setText(s.off_cmd);
    w.gateway_invert->setChecked(s.invert);
    _select_combo_data(w.gateway_tot, s.tot);
    _select_combo_data(w.gateway_hang, s.hang);
    w.gateway_name->setText(s.name);
    w.gateway_callsign->setText(s.callsign);
    w.gateway_location->setText(s.location);
    w.gateway_description->setText(s.description);
    w.gateway_auto_connect->setChecked(armed);
    w.gateway_auto_reconnect->setChecked(armed);

    w.gateway_rx_mode->setCurrentText(s.rx_mode);
    w.gateway_vox_meter->set_thresholds(s.vox_activation_db, s.vox_release_db);
    _select_combo_data(w.gateway_vox_attack, s.vox_attack);
    _select_combo_data(w.gateway_vox_release, s.vox_release);
    _select_combo_data(w.gateway_vox_anti_trip, s.vox_anti_trip);
    // The selector's own handler returns early during a restore, so the panels are matched to the
    // method here.
    _update_rx_detection_visibility();
    w.gateway_vox_send_live->setChecked(s.vox_send_live);
    w.gateway_manual_ptt_shortcut->setKeySequence(
        QKeySequence::fromString(s.manual_ptt_shortcut, QKeySequence::PortableText));

    if (s.rx_mode.startsWith(QLatin1String("Serial COS - "))) {
        // Takes the text after the last hyphen: "Serial COS - DSR" gives " DSR", trimmed to "DSR".
        const QString signal = s.rx_mode.mid(s.rx_mode.lastIndexOf(QLatin1Char('-')) + 1).trimmed();
        if (const int index = w.gateway_cos_signal->findData(signal.toUpper()); index >= 0) {
            // The handler is called by hand below, since the combo would emit nothing if the index
            // were already right. Blocking its signal keeps the handling to one run.
            const QSignalBlocker blocker(w.gateway_cos_signal);
            w.gateway_cos_signal->setCurrentIndex(index);
        }
        _gateway_cos_signal_changed(signal);
    }
    _select_combo_data(w.gateway_cos_active_state, s.cos_active_state);
    emit rx_method_shown(s.rx_mode);
    // False means that a restored VOX method is shown without starting the monitor or ticking the
    // send box.
    _apply_dashboard_rx_method(w.gateway_rx_mode->currentText(), false);

    // A stored port that is not listed now gets an entry of its own, with the port name as its
    // data. Page saves therefore keep the name while the device is unplugged.
    if (const int port = w.gateway_port_combo->findData(s.port); port >= 0) {
        w.gateway_port_combo->setCurrentIndex(port);
    } else if (!s.port.isEmpty()) {
        w.gateway_port_combo->addItem(s.port + QStringLiteral(" \u2014 disconnected; waiting to reconnect"), s.port);
        w.gateway_port_combo->setCurrentIndex(w.gateway_port_combo->count() - 1);
    }
    _select_combo_data(w.gateway_cos_port, s.cos_port);
    _refresh_gateway_ports();
    // Chosen again because the refresh may have changed the list that the first selection was made
    // in.
    _select_combo_data(w.gateway_cos_port, s.cos_port);
    _update_cos_port_guidance();
    _apply_gateway_controls();
}

// Adds the line to the kept list and, if the page has a log view, to the view. Lines logged before
// the view exists still reach the export.
void GatewayPanel::log_line(const QString& text)
{
    const QString stamp = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(clock->wall_time() * 1000.0))
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString line = stamp + QStringLiteral("  ") + text;
    QStringList& lines = gateway_state.gateway_log_lines;
    lines.append(line);
    // Drops the oldest lines beyond the limit: at 2001 lines with 2000 kept, the first one goes.
    if (lines.size() > GATEWAY_LOG_LINES_KEPT) {
        lines.erase(lines.begin(), lines.begin() + (lines.size() - GATEWAY_LOG_LINES_KEPT));
    }
    if (QPlainTextEdit* view = gateway_ui.gateway_log_view) {
        view->appendPlainText(line);
    }
}

void GatewayPanel::_clear_gateway_log()
{
    gateway_state.gateway_log_lines.clear();
    if (gateway_ui.gateway_log_view) {
        gateway_ui.gateway_log_view->clear();
    }
}

// Copies what the view shows, while the export writes the kept list.
void GatewayPanel::_copy_gateway_log()
{
    if (gateway_ui.gateway_log_view) {
        QApplication::clipboard()->setText(gateway_ui.gateway_log_view->toPlainText());
    }
}

void GatewayPanel::_export_gateway_log()
{
    const QString path = prompts->save_file_name(
        parent_window(), QStringLiteral("Export Gateway Log"),
        dialog_start_path(*settings, DialogFolder::Documents, QStringLiteral("tarvex_gateway.log")),
        QStringLiteral("Log files (*.log);;Text files (*.txt)"));
    // An empty path means that the dialog was cancelled, so neither the folder nor a file is
    // touched.
    if (path.isEmpty()) {
        return;
    }
    remember_dialog_folder(*settings, DialogFolder::Documents, path, false);
    // A failed write leaves an existing file whole.
    QSaveFile file(path);
    const QByteArray bytes = gateway_state.gateway_log_lines.join(QLatin1Char('\n')).toUtf8();
    // The tests run in order and stop at the first failure. A short write skips the commit, and
    // without a commit QSaveFile does not replace the target.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        prompts->warning(parent_window(), QStringLiteral("Tarvex"), QStringLiteral("Unable to export log: %1").arg(file.errorString()));
    }
}

void GatewayPanel::_sync_gateway_audio_devices() {}

}  // namespace tarvex
