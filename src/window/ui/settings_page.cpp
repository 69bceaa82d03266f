// The desktop settings page (page 3) and the save and restore of the desktop settings.

#include "session/constants.h"
#include "window/ui/tarvex_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tarvex {

QWidget* TarvexWindow::_build_settings_page()
{
    const PageShell shell = _page_shell(QStringLiteral("Desktop Settings"),
                                        QStringLiteral("Connection details, startup behavior, and preferences."));
    SettingsPageWidgets& w = settings_ui;

    w.settings_tabs = new QTabWidget(shell.page);
    w.settings_tabs->setObjectName(QStringLiteral("SettingsTabs"));
    auto* behavior = new QWidget();
    auto* behavior_layout = new QVBoxLayout(behavior);
    w.remember_connection = new QCheckBox(QStringLiteral("Remember selected server"), behavior);
    w.remember_connection->setChecked(true);
    w.auto_connect_checkbox = new QCheckBox(QStringLiteral("Automatically connect when Tarvex opens"), behavior);
    w.auto_connect_checkbox->setChecked(true);
    w.auto_connect_checkbox->setEnabled(false);
    w.start_with_windows_checkbox = new QCheckBox(QStringLiteral("Start Tarvex when I sign in to Windows"), behavior);
    w.auto_reconnect_checkbox =
        new QCheckBox(QStringLiteral("Reconnect automatically after network or server interruptions"), behavior);
    w.auto_reconnect_checkbox->setChecked(true);
    connect(w.auto_reconnect_checkbox, &QCheckBox::toggled, this, &TarvexWindow::_auto_reconnect_setting_changed);
    w.allow_multiple_app_instances_checkbox = new QCheckBox(QStringLiteral("Allow multiple Tarvex windows"), behavior);
    for (QCheckBox* box : {w.remember_connection, w.auto_connect_checkbox, w.start_with_windows_checkbox,
                           w.auto_reconnect_checkbox, w.allow_multiple_app_instances_checkbox}) {
        behavior_layout->addWidget(box);
    }
    behavior_layout->addStretch(1);
    w.settings_tabs->addTab(behavior, QStringLiteral("Behavior"));
    w.settings_tabs->addTab(new QWidget(), QStringLiteral("Notifications"));

    auto* server = new QWidget();
    auto* server_layout = new QHBoxLayout(server);
    w.server_profile_group = new QButtonGroup(server);
    w.server_profile_group->setExclusive(true);
    w.server_profile_buttons.clear();
    for (const ServerProfile& profile : SERVER_PROFILES()) {
        auto* button = new QPushButton(profile.label, server);
        button->setObjectName(QStringLiteral("SecondaryButton"));
        button->setCheckable(true);
        button->setToolTip(profile.key == QLatin1String("usa") ? QStringLiteral("Hosted Tarvex service")
                                                               : QStringLiteral("Tarvex server running on this computer"));
        w.server_profile_group->addButton(button);
        w.server_profile_buttons.insert(profile.key, button);
        const QString key = profile.key;
        connect(button, &QPushButton::clicked, this, [this, key]() { _apply_server_profile(key, true); });
        server_layout->addWidget(button);
    }
    server_layout->addStretch(1);
    w.settings_tabs->addTab(server, QStringLiteral("Server"));
    shell.layout->addWidget(w.settings_tabs, 1);

    // Working state of the connection and channel code, never shown.
    w.server_input = new QLineEdit(DEFAULT_PUBLIC_SERVER, shell.page);
    w.server_input->hide();
    w.port_input = new QLineEdit(QString::number(DEFAULT_SERVER_PORT), shell.page);
    w.port_input->hide();
    w.channel_combo = new QComboBox(shell.page);
    for (const SystemChannel& channel : SYSTEM_CHANNELS()) {
        w.channel_combo->addItem(channel.name, channel.channel_id);
    }
    w.channel_combo->hide();
    connect(w.channel_combo, &QComboBox::currentIndexChanged, this, &TarvexWindow::_channel_selection_changed);
    return shell.page;
}

void TarvexWindow::_restore_settings()
{
    _schedule_first_connection();
}

void TarvexWindow::_save_settings() {}

void TarvexWindow::_sync_windows_startup() {}

void TarvexWindow::_save_settings_with_notice() {}

}  // namespace tarvex
