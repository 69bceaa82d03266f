// The desktop settings page (page 3) and the save and restore of the desktop settings.

#include "session/constants.h"
#include "session/session_keys.h"
#include "session/settings.h"
#include "session/ui_scale.h"
#include "voice/audio_devices.h"
#include "voice/voice_settings.h"
#include "window/desktop_settings.h"
#include "window/startup_entry.h"
#include "window/ui/prompts.h"
#include "window/ui/symbol_icons.h"
#include "window/ui/tarvex_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tarvex {

namespace {
// A note under a check box; with an icon kind, the icon leads its first line.
QLabel* note_label(const QString& text, QWidget* parent, const QString& icon_kind = QString())
{
    // Both kinds share the set-up below, so a note looks the same with or without an icon.
    auto* label = icon_kind.isEmpty() ? new QLabel(text, parent) : new IconLabel(icon_kind, text, parent);
    label->setObjectName(QStringLiteral("PageSubtitle"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setContentsMargins(scaled_px(30), 0, 0, 0);
    return label;
}

// How to keep the program running around the clock; without a start-with-system entry the
// advice leaves that option out and says how this desktop starts programs at sign-in instead.
QString always_on_advice(bool start_entry_available)
{
    // The counts in these texts follow the layout in _build_settings_page: four check boxes stand
    // above the note (remember, connect, start at sign-in, reconnect), and without a start entry
    // three of them remain usable. Adding or moving a box there means changing both texts.
    if (start_entry_available) {
        return QStringLiteral("24/7 operation: Enable all four options above, configure Windows to sign in "
                              "automatically, and set the computer's BIOS/UEFI to power on after a power loss. Tarvex "
                              "can then reopen, reconnect, and rejoin the last active channel when power returns.");
    }
    return QStringLiteral("24/7 operation: Enable the other three options above, add Tarvex to your desktop's "
                          "startup applications, set this computer to sign in automatically, and set its BIOS/UEFI to "
                          "power on after a power loss. Tarvex can then reopen, reconnect, and rejoin the last active "
                          "channel when power returns.");
}

// A tab's page inside a frameless scroll area: in a small window its cards scroll
// instead of being squeezed until their texts are cut.
QScrollArea* scrolled_tab(QWidget* page)
{
    // The scroll area takes ownership of the page when it is set. With a resizable widget and no
    // horizontal bar, the page follows the width of the view and scrolls only up and down.
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(page);
    // Must come after setWidget, which switches the page's background filling on. With page and
    // viewport both unfilled, the background behind the tab shows through.
    page->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// Returns the page and hands its column layout out through the pointer, which must not be null.
// The page has no parent yet; the caller has to place it in a tab or scroll area that takes it
// over.
QWidget* tab_page(QVBoxLayout** layout)
{
    auto* page = new QWidget();
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(scaled_px(8));
    *layout = column;
    return page;
}
}  // namespace

// Creates the widgets, keeps them in settings_ui and gives them default values only;
// _restore_settings puts the stored values in afterwards. It has to run before _restore_settings
// and _save_settings, which use these pointers without testing them.
QWidget* TarvexWindow::_build_settings_page()
{
    const PageShell shell = _page_shell(QStringLiteral("Desktop Settings"),
                                        QStringLiteral("Connection details, startup behavior, and preferences."));
    SettingsPageWidgets& w = settings_ui;

    // Server card: the profile buttons; the profile's host and port never appear.
    auto* server_card = new QFrame();
    server_card->setObjectName(QStringLiteral("PanelCard"));
    auto* server_grid = new QGridLayout(server_card);
    server_grid->setContentsMargins(scaled_px(20), scaled_px(18), scaled_px(20), scaled_px(20));
    server_grid->setHorizontalSpacing(scaled_px(12));
    server_grid->setVerticalSpacing(scaled_px(9));
    auto* caption = new QLabel(QStringLiteral("SERVER LOCATION"), server_card);
    caption->setObjectName(QStringLiteral("FieldLabel"));
    server_grid->addWidget(caption, 0, 0);
    auto* profile_row = new QHBoxLayout();
    profile_row->setSpacing(scaled_px(8));
    w.server_profile_group = new QButtonGroup(server_card);
    // Exclusive, so checking one profile's button unchecks the one before.
    w.server_profile_group->setExclusive(true);
    w.server_profile_buttons.clear();
    for (const ServerProfile& profile : SERVER_PROFILES()) {
        auto* button = new QPushButton(profile.label, server_card);
        button->setObjectName(QStringLiteral("SecondaryButton"));
        button->setCheckable(true);
        // Any profile key other than "usa" is described as a server on this computer, so a further
        // hosted profile would need its own text here.
        button->setToolTip(profile.key == QLatin1String("usa") ? QStringLiteral("Hosted Tarvex service")
                                                               : QStringLiteral("Tarvex server running on this computer"));
        w.server_profile_group->addButton(button);
        w.server_profile_buttons.insert(profile.key, button);
        // The key is copied because the handler outlives the loop's reference. The clicked signal
        // comes from the user and not from setChecked, so marking a button from code does not
        // apply its profile again.
        const QString key = profile.key;
        connect(button, &QPushButton::clicked, this, [this, key]() { _apply_server_profile(key, true); });
        profile_row->addWidget(button);
    }
    profile_row->addStretch(1);
    server_grid->addLayout(profile_row, 1, 0);
    // The name is read once, while the page is built, and shown as plain text.
    auto* account = new QLabel(QStringLiteral("Using signed-in account: ") + _current_station_name(), server_card);
    account->setObjectName(QStringLiteral("PageSubtitle"));
    account->setTextFormat(Qt::PlainText);
    server_grid->addWidget(account, 2, 0);

    // Working state of the connection and channel code, never shown.
    w.server_input = new QLineEdit(DEFAULT_PUBLIC_SERVER, shell.page);
    w.server_input->hide();
    w.port_input = new QLineEdit(QString::number(DEFAULT_SERVER_PORT), shell.page);
    w.port_input->hide();
    w.channel_combo = new QComboBox(shell.page);
    // Each item carries its channel id as data: _restore_settings finds the item by it and
    // _save_settings reads it back, so the visible name can change freely.
    for (const SystemChannel& channel : SYSTEM_CHANNELS()) {
        w.channel_combo->addItem(channel.name, channel.channel_id);
    }
    w.channel_combo->hide();
    // Connected after the items are in. The first addItem moves the index from -1 to 0, which
    // would otherwise report a channel selection while the page is still being built.
    connect(w.channel_combo, &QComboBox::currentIndexChanged, this, &TarvexWindow::_channel_selection_changed);

    // Behavior card.
    auto* behavior_card = new QFrame();
    behavior_card->setObjectName(QStringLiteral("PanelCard"));
    auto* behavior_layout = new QVBoxLayout(behavior_card);
    behavior_layout->setContentsMargins(scaled_px(24), scaled_px(22), scaled_px(24), scaled_px(24));
    behavior_layout->setSpacing(scaled_px(16));
    w.remember_connection = new QCheckBox(QStringLiteral("Remember selected server"), behavior_card);
    w.remember_connection->setChecked(true);
    w.auto_connect_checkbox = new QCheckBox(QStringLiteral("Automatically connect when Tarvex opens"), behavior_card);
    w.auto_connect_checkbox->setChecked(true);
    // The window always connects at start.
    w.auto_connect_checkbox->setEnabled(false);
    w.start_with_windows_checkbox =
        new QCheckBox(QStringLiteral("Start Tarvex when I sign in to Windows"), behavior_card);
    w.auto_reconnect_checkbox = new QCheckBox(
        QStringLiteral("Reconnect automatically after network or server interruptions"), behavior_card);
    // Set before the signal is connected, so the default value does not run the change handler.
    w.auto_reconnect_checkbox->setChecked(true);
    connect(w.auto_reconnect_checkbox, &QCheckBox::toggled, this, &TarvexWindow::_auto_reconnect_setting_changed);
    w.allow_multiple_app_instances_checkbox =
        new QCheckBox(QStringLiteral("Allow multiple Tarvex windows"), behavior_card);
    // Where the platform has no start-with-system entry the box stays greyed, and says why.
    // The window's sheet gives check boxes one colour whatever their state.
    w.start_with_windows_checkbox->setStyleSheet(
        QStringLiteral("QCheckBox:disabled { color: #98a2b0; } "
                       "QCheckBox::indicator:disabled { background: #f1f3f6; border: 1px solid #d7dce3; }"));
    // Both this note and the enabled state of the box beside it are decided in _restore_settings,
    // which asks startup_entry whether an entry is possible.
    w.start_with_windows_note = new QLabel(QStringLiteral("Available on Windows only"), behavior_card);
    w.start_with_windows_note->setObjectName(QStringLiteral("PageSubtitle"));
    w.start_with_windows_note->setTextFormat(Qt::PlainText);
    auto* start_row = new QHBoxLayout();
    start_row->setContentsMargins(0, 0, 0, 0);
    start_row->setSpacing(scaled_px(12));
    start_row->addWidget(w.start_with_windows_checkbox);
    start_row->addWidget(w.start_with_windows_note);
    start_row->addStretch(1);
    // These two go in first and the row with the sign-in box follows, so that the four options
    // named by the always-on note all stand above it.
    for (QCheckBox* box : {w.remember_connection, w.auto_connect_checkbox}) {
        behavior_layout->addWidget(box);
    }
    behavior_layout->addLayout(start_row);
    behavior_layout->addWidget(w.auto_reconnect_checkbox);
    // Starts with the text for an available start entry; _restore_settings replaces it once it has
    // asked startup_entry.
    w.always_on_note = note_label(always_on_advice(true), behavior_card, QStringLiteral("info"));
    behavior_layout->addWidget(w.always_on_note);
    behavior_layout->addSpacing(scaled_px(4));
    behavior_layout->addWidget(w.allow_multiple_app_instances_checkbox);
    behavior_layout->addWidget(note_label(
        QStringLiteral("Open more than one Tarvex instance so different callsigns can sign in on this computer. "
                       "Applies the next time Tarvex opens."),
        behavior_card));

    // The cards were created without a parent, and each gets one here as it moves into its tab.
    QVBoxLayout* behavior_tab_layout = nullptr;
    QWidget* behavior_tab = tab_page(&behavior_tab_layout);
    behavior_card->setParent(behavior_tab);
    behavior_tab_layout->addWidget(behavior_card);
    behavior_tab_layout->addWidget(_build_active_speaker_overlay_card());
    auto* save = new QPushButton(QStringLiteral("Save Settings"), behavior_tab);
    save->setObjectName(QStringLiteral("PrimaryButton"));
    save->setMaximumWidth(scaled_px(180));
    connect(save, &QPushButton::clicked, this, &TarvexWindow::_save_settings_with_notice);
    behavior_tab_layout->addWidget(save, 0, Qt::AlignRight);
    behavior_tab_layout->addStretch(1);

    QVBoxLayout* server_tab_layout = nullptr;
    QWidget* server_tab = tab_page(&server_tab_layout);
    server_card->setParent(server_tab);
    server_tab_layout->addWidget(server_card);
    server_tab_layout->addStretch(1);

    w.settings_tabs = new QTabWidget(shell.page);
    w.settings_tabs->setObjectName(QStringLiteral("SettingsTabs"));
    // The behavior page holds two cards, the overlay card among them, and a button, so it goes
    // into a scroll area; the server page is added directly.
    w.settings_tabs->addTab(scrolled_tab(behavior_tab), QStringLiteral("Behavior"));
    w.settings_tabs->addTab(_build_notifications_tab(), QStringLiteral("Notifications"));
    w.settings_tabs->addTab(server_tab, QStringLiteral("Server"));
    shell.layout->addWidget(w.settings_tabs, 1);
    return shell.page;
}

// Reads the stored settings into widgets that already exist, the audio controls included. The
// order counts: the rejoin target is worked out before the channel is chosen, the channel before
// its context is applied, and the first connection is scheduled last, when everything it may need
// is in place.
void TarvexWindow::_restore_settings()
{
    SettingsPageWidgets& w = settings_ui;
    // A missing key is passed on as an empty string. The legacy server address is still read so
    // that settings without a stored profile can lead to one; _save_settings removes that key
    // afterwards.
    const QVariant stored_profile = settings->value(keys::SERVER_PROFILE);
    const QVariant legacy_server = settings->value(keys::LEGACY_SERVER);
    _apply_server_profile(restored_server_profile(stored_profile.isValid() ? stored_profile.toString() : QString(),
                                                  legacy_server.isValid() ? legacy_server.toString() : QString()),
                          false);

    // The slider's handler carries a changed value to the console and the outputs.
    audio_ui.volume_slider->setValue(settings->value(keys::VOLUME, DEFAULT_SPEAKER_VOLUME).toInt());
    // Called directly, so the strength is applied even when it equals the default, whereas a
    // slider reports nothing if its value does not change.
    _microphone_input_strength_changed(
        settings->value(keys::MICROPHONE_INPUT_STRENGTH, MICROPHONE_INPUT_STRENGTH_DEFAULT).toInt());

    w.remember_connection->setChecked(settings->value(keys::REMEMBER_SERVER, true).toBool());
    w.start_with_windows_checkbox->setChecked(settings->value(keys::START_WITH_WINDOWS, false).toBool());
    w.auto_reconnect_checkbox->setChecked(settings->value(keys::AUTO_RECONNECT, true).toBool());
    w.auto_connect_checkbox->setChecked(true);
    // The stored tick is shown even where no start entry is possible; the box is only greyed, and
    // the next save writes the same value back.
    w.start_with_windows_checkbox->setEnabled(startup_entry->available());
    w.start_with_windows_note->setVisible(!startup_entry->available());
    w.always_on_note->setText(always_on_advice(startup_entry->available()));

    // With automatic reconnect off no rejoin target is set here, and the channel is then taken
    // from the stored selection further down.
    if (w.auto_reconnect_checkbox->isChecked()) {
        const auto session_value = [this](const QString& name) {
            const QString key = _channel_session_settings_key(name);
            // An empty key means there is no session record to read for this name, and the value
            // counts as empty.
            return key.isEmpty() ? QString() : settings->value(key, QString()).toString();
        };
        // The candidates are the joined channel, the list of joined channels and the active
        // channel of the stored session, together with the last channel joined according to
        // presence. One result serves both as the channel to rejoin and as the one to make active.
        const QString target = rejoin_target(session_value(keys::SESSION_JOINED_CHANNEL_ID),
                                             session_value(keys::SESSION_JOINED_CHANNEL_IDS),
                                             session_value(keys::SESSION_ACTIVE_CHANNEL_ID),
                                             settings->value(keys::PRESENCE_LAST_JOINED_CHANNEL_ID).toString());
        connection._rejoin_channel_after_reconnect = target;
        connection._reconnect_active_channel_id = target;
    }

    w.allow_multiple_app_instances_checkbox->setChecked(
        settings->value(keys::ALLOW_MULTIPLE_APP_INSTANCES, false).toBool());

    // The geometry holds pixels laid out for one interface scale, so it is restored only if that
    // scale matches the present one; otherwise the window keeps the size it has. Without a stored
    // scale UI_SCALE is compared with itself.
    const double stored_scale = settings->value(keys::STORED_UI_SCALE, UI_SCALE).toDouble();
    const QByteArray geometry = settings->value(keys::GEOMETRY).toByteArray();
    if (!geometry.isEmpty() && geometry_scale_matches(stored_scale, UI_SCALE)) {
        restoreGeometry(geometry);
    }

    _set_connection_state(QStringLiteral("offline"), QStringLiteral("Offline"));

    // The rejoin target goes before the stored selection, and the default channel comes last. With
    // a target "A" and a stored selection "B" the window starts on A; with no target it starts on
    // B.
    const QString channel_id = !connection._reconnect_active_channel_id.isEmpty()
                                   ? connection._reconnect_active_channel_id
                                   : settings->value(keys::CHANNEL_ID, DEFAULT_CHANNEL_ID).toString();
    if (!channel_id.isEmpty()) {
        const int index = w.channel_combo->findData(channel_id);
        if (index >= 0) {
            // Without the blocker the new index would run _channel_selection_changed in the middle
            // of the restore; the channel is set explicitly below instead.
            const QSignalBlocker block(w.channel_combo);
            w.channel_combo->setCurrentIndex(index);
        }
        // Set even when the list cannot show it yet: the server's list will.
        _set_current_channel(channel_id);
    }
    _apply_channel_context();
    // Kept at the end, so that the profile, the rejoin target and the current channel are settled
    // before a connection is planned.
    _schedule_first_connection();
}

// Gathers the values from the widgets and the connection state, writes those that changed, drops
// keys no longer used, and finally brings the system's start entry in line. It shows nothing to
// the user, which lets it run at joins as well as from the Save button.
void TarvexWindow::_save_settings()
{
    SettingsPageWidgets& w = settings_ui;
    QSettings& s = *settings;
    // Called at every join: what has not changed is not written again.
    if (w.remember_connection->isChecked()) {
        // With the box unticked the profile stored earlier is left as it is, neither updated nor
        // erased.
        store_setting(s, keys::SERVER_PROFILE, connection.server_profile);
    }
    // Done whether or not the profile was stored. After the first save _restore_settings no longer
    // finds a legacy address to go by.
    remove_setting(s, keys::LEGACY_SERVER);
    remove_setting(s, keys::LEGACY_PORT);

    store_setting(s, keys::VOLUME, audio_ui.volume_slider->value());
    store_setting(s, keys::MICROPHONE_INPUT_STRENGTH, _microphone_input_strength());
    // A combo box without a selection gives empty data, and the default channel is stored instead
    // of an empty id.
    const QString channel_id = w.channel_combo->currentData().toString();
    store_setting(s, keys::CHANNEL_ID, channel_id.isEmpty() ? DEFAULT_CHANNEL_ID : channel_id);
    store_setting(s, keys::AUDIO_INPUT_DEVICE, audio_ui.input_device_combo->currentText());
    // Each device is stored by its visible name and by its id, both taken from the same combo box;
    // the two must be written together to describe one device.
    store_setting(s, keys::AUDIO_INPUT_DEVICE_ID, _audio_device_id(_combo_device(audio_ui.input_device_combo)));
    store_setting(s, keys::AUDIO_OUTPUT_DEVICE, audio_ui.output_device_combo->currentText());
    store_setting(s, keys::AUDIO_OUTPUT_DEVICE_ID, _audio_device_id(_combo_device(audio_ui.output_device_combo)));

    store_setting(s, keys::REMEMBER_SERVER, w.remember_connection->isChecked());
    store_setting(s, keys::START_WITH_WINDOWS, w.start_with_windows_checkbox->isChecked());
    store_setting(s, keys::AUTO_RECONNECT, w.auto_reconnect_checkbox->isChecked());
    remove_setting(s, keys::LEGACY_MINIMIZE_TO_TRAY);
    remove_setting(s, keys::LEGACY_START_MINIMIZED);
    store_setting(s, keys::ALLOW_MULTIPLE_APP_INSTANCES, w.allow_multiple_app_instances_checkbox->isChecked());
    remove_setting(s, keys::LEGACY_ALLOW_MULTI_CHANNEL);
    remove_setting(s, keys::LEGACY_MAX_MULTI_CHANNEL);
    remove_setting(s, keys::LEGACY_MULTI_CHANNEL_RECEIVE_MODE);

    // Written together with the geometry, because _restore_settings uses this scale to decide
    // whether the geometry still fits.
    store_setting(s, keys::STORED_UI_SCALE, UI_SCALE);
    store_setting(s, keys::GEOMETRY, saveGeometry());
    // With automatic reconnect off this save leaves the channel session record alone, just as
    // _restore_settings then does not read it.
    if (w.auto_reconnect_checkbox->isChecked()) {
        _persist_channel_session_state();
    }
    _sync_settings();
    // Comes after the settings are stored; it reads the check box itself, the same source as the
    // value saved above.
    _sync_windows_startup();
}

// Makes the system's start entry follow the check box and can be repeated at every save.
void TarvexWindow::_sync_windows_startup()
{
    // The box may still be ticked from stored settings where no entry is possible, so availability
    // is tested before its state.
    if (!startup_entry->available()) {
        return;
    }
    if (settings_ui.start_with_windows_checkbox->isChecked()) {
        // The entry is written again at each save with the path of the running program, so after
        // the program has been moved the next save corrects the path.
        startup_entry->set(startup_command(QCoreApplication::applicationFilePath()));
    } else {
        startup_entry->remove();
    }
}

// Handler of the Save Settings button. The notice is kept out of _save_settings because a message
// box at every join would interrupt the user.
void TarvexWindow::_save_settings_with_notice()
{
    _save_settings();
    prompts->information(this, APP_NAME, QStringLiteral("Desktop settings were saved."));
}

}  // namespace tarvex
