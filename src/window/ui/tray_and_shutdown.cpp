// The window icon, the tray icon and its menu, the exit request, the close-to-tray notice
// and closeEvent with the shutdown in its fixed order.

#include "gateway/ui/gateway_panel.h"
#include "session/constants.h"
#include "session/record_fields.h"
#include "session/ui/brand.h"
#include "session/ui_scale.h"
#include "voice/recording_player.h"
#include "voice/ui/active_speaker_overlay.h"
#include "voice/voice_settings.h"
#include "window/window_settings.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QSignalBlocker>
#include <QSystemTrayIcon>
#include <QTimer>
#include <exception>

namespace tarvex {

namespace {
// One entry of the shutdown table. The lambdas below capture nothing, so each converts to a plain
// function pointer and gets the window as its argument; a step that needs other state must reach
// it through the window. The name is what step_hook is told.
struct ShutdownStep {
    const char* name;
    void (*run)(TarvexWindow&);
};

// The forced close, in this order. The settings are saved while still connected, so the
// stored channel session names the joined channel.
const ShutdownStep SHUTDOWN_STEPS[] = {
    {"ptt_release",
     [](TarvexWindow& w) {
         // A request that is still pending counts as well as a running transmission, so a press
         // that has not led to transmitting yet is also let go before the audio and the connection
         // are taken down.
         if (w.ptt.is_transmitting || w.ptt.ptt_request_active) {
             w._ptt_released();
         }
     }},
    {"overlay",
     [](TarvexWindow& w) {
         // The overlay may not exist at this point. Its state is cleared before it closes.
         if (w.active_speaker_overlay) {
             w.active_speaker_overlay->clear_state();
             w.active_speaker_overlay->close();
         }
     }},
    {"vox_preferences", [](TarvexWindow& w) { w.gateway_panel->shut_down(GatewayPanel::ShutdownStep::SaveSettings); }},
    {"vox_monitor", [](TarvexWindow& w) { w.gateway_panel->shut_down(GatewayPanel::ShutdownStep::StopVox); }},
    {"gateway", [](TarvexWindow& w) { w.gateway_panel->shut_down(GatewayPanel::ShutdownStep::ReleaseRadio); }},
    {"transmit_audio", [](TarvexWindow& w) { w._stop_network_transmit_audio(); }},
    {"receive_audio", [](TarvexWindow& w) { w._stop_network_receive_audio(); }},
    {"audio_test", [](TarvexWindow& w) { w._stop_audio_test(); }},
    {"recording_timer",
     [](TarvexWindow& w) {
         // The timer may never have been made. It is stopped before the player and the store, so
         // no refresh fires while those two are being closed.
         if (w.recording.recording_refresh_timer) {
             w.recording.recording_refresh_timer->stop();
         }
     }},
    {"recording_player",
     [](TarvexWindow& w) {
         if (w.recording.recording_player) {
             w.recording.recording_player->stop();
         }
     }},
    {"recording_store", [](TarvexWindow& w) { w.recording_store->close(); }},
    {"settings", [](TarvexWindow& w) { w._save_settings(); }},
    {"disconnect", [](TarvexWindow& w) { w.client->disconnect(true); }},
    {"tray_icon",
     [](TarvexWindow& w) {
         // Last, so the icon stays in the tray while the slower steps run.
         if (w.tray_ui.tray_icon) {
             w.tray_ui.tray_icon->hide();
         }
     }},
};
}  // namespace

QIcon TarvexWindow::_create_icon() const
{
    return QIcon(_build_brand_pixmap(scaled_px(64)));
}

bool TarvexWindow::_tray_is_available() const
{
    // A function set in shutdown.tray_available replaces the desktop's own answer. closeEvent
    // relies on this to choose between hiding and minimising.
    return shutdown.tray_available ? shutdown.tray_available() : QSystemTrayIcon::isSystemTrayAvailable();
}

// Builds the icon and its menu and keeps in tray_ui what _refresh_tray_menu() changes later. The
// status, channel and overlay entries start with placeholder values, which the refresh replaces
// just before the menu opens.
void TarvexWindow::_setup_system_tray()
{
    TrayWidgets& t = tray_ui;
    t.tray_icon = new QSystemTrayIcon(windowIcon(), this);
    t.tray_icon->setObjectName(QStringLiteral("tray_icon"));
    t.tray_icon->setToolTip(APP_NAME + QStringLiteral(" - ") + signed_in_username);
    // The window is the parent because setContextMenu() does not take ownership of the menu.
    t.tray_menu = new QMenu(this);
    t.tray_menu->setObjectName(QStringLiteral("tray_menu"));
    QAction* open = t.tray_menu->addAction(QStringLiteral("Open Tarvex"));
    connect(open, &QAction::triggered, this, &TarvexWindow::_show_from_tray);
    t.tray_menu->addSeparator();
    t.tray_status_action = t.tray_menu->addAction(QStringLiteral("Status: Offline"));
    // Disabled, since this entry and the channel entry are lines to read, not commands.
    t.tray_status_action->setEnabled(false);
    t.tray_channel_action = t.tray_menu->addAction(QStringLiteral("Channel: \u2014"));
    t.tray_channel_action->setEnabled(false);
    t.tray_menu->addSeparator();
    t.tray_overlay_action = t.tray_menu->addAction(QStringLiteral("Active Speaker Overlay"));
    t.tray_overlay_action->setCheckable(true);
    t.tray_overlay_action->setChecked(false);
    connect(t.tray_overlay_action, &QAction::toggled, this, &TarvexWindow::_tray_overlay_toggled);
    t.tray_menu->addSeparator();
    QAction* logout = t.tray_menu->addAction(QStringLiteral("Log Out"));
    connect(logout, &QAction::triggered, this, &TarvexWindow::_logout_from_tray);
    QAction* exit = t.tray_menu->addAction(QStringLiteral("Exit Tarvex"));
    connect(exit, &QAction::triggered, this, &TarvexWindow::_quit_from_tray);
    // The menu is brought up to date when it opens, so a change of connection or channel need not
    // touch the tray.
    connect(t.tray_menu, &QMenu::aboutToShow, this, &TarvexWindow::_refresh_tray_menu);
    t.tray_icon->setContextMenu(t.tray_menu);
    connect(t.tray_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A double click may also report a single one first; showing the window twice does no
        // harm. A right click arrives as Context and is left to the menu.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
            _show_from_tray();
        }
    });
    t.tray_icon->show();
}

void TarvexWindow::_show_from_tray()
{
    // Brings the window back from both the hidden and the minimised state; raising and activating
    // then put it in front of other windows.
    showNormal();
    raise();
    activateWindow();
}

void TarvexWindow::_quit_from_tray()
{
    _request_exit_tarvex();
}

void TarvexWindow::_logout_from_tray()
{
    // The window comes up first, so the logout starts from a visible window, as it does from the
    // sidebar's button.
    _show_from_tray();
    _logout_preview();
}

void TarvexWindow::_refresh_tray_menu()
{
    TrayWidgets& t = tray_ui;
    // The menu's actions are made together with the menu, so this one test covers them too.
    if (!t.tray_menu) {
        return;
    }
    t.tray_status_action->setText(connection.is_connected ? QStringLiteral("Status: Online")
                                                          : QStringLiteral("Status: Offline"));
    // The dash stays when no record has the current channel's id, and also when the matching
    // record carries no name.
    QString channel = QStringLiteral("Channel: \u2014");
    for (const QVariant& item : std::as_const(server.available_channels)) {
        const QVariantMap record = as_record(item);
        if (field_text(record.value(QStringLiteral("channel_id"))) == server.current_channel_id) {
            if (record.contains(QStringLiteral("name"))) {
                channel = QStringLiteral("Channel: ") + field_text(record.value(QStringLiteral("name")));
            }
            break;
        }
    }
    t.tray_channel_action->setText(channel);
    // Without the blocker, setting the check mark would emit toggled and run
    // _tray_overlay_toggled(), which would store the setting again and reapply the overlay each
    // time the menu opens. A setting never stored counts as on.
    const QSignalBlocker block(t.tray_overlay_action);
    t.tray_overlay_action->setChecked(settings->value(keys::ACTIVE_SPEAKER_OVERLAY, true).toBool());
}

void TarvexWindow::_tray_overlay_toggled(bool enabled)
{
    // Stored before anything else is updated, since apply_settings() is given no value and the
    // menu reads this key again when it next opens.
    settings->setValue(keys::ACTIVE_SPEAKER_OVERLAY, enabled);
    settings->sync();
    if (QCheckBox* box = settings_ui.active_speaker_overlay_check) {
        // The check box on the settings page follows the tray entry, with its signals held back so
        // that the change does not come round a second time.
        const QSignalBlocker block(box);
        box->setChecked(enabled);
    }
    if (active_speaker_overlay) {
        active_speaker_overlay->apply_settings();
    }
}

// The way out for both the tray entry and the sidebar button. It does not pass through the
// close-to-tray branch of closeEvent; a gateway station is asked first, because others may depend
// on it.
void TarvexWindow::_request_exit_tarvex()
{
    if (shutdown.started) {
        return;
    }
    if (_is_gateway_identity()) {
        ButtonPrompt question;
        question.title = QStringLiteral("Exit Tarvex?");
        question.text = _current_station_name() + QStringLiteral(" is currently operating as a Radio Gateway.");
        question.informative_text = QStringLiteral("Exiting Tarvex will take this gateway offline.");
        question.buttons = {PromptButton{QStringLiteral("Cancel"), QMessageBox::RejectRole},
                            PromptButton{QStringLiteral("Exit Tarvex"), QMessageBox::AcceptRole}};
        // Index 0 is Cancel, so Enter and Escape both keep the gateway running.
        question.default_button = 0;
        question.escape_button = 0;
        // Without a parent while the window sits in the tray, so that the box shows.
        const std::optional<int> answer = prompts->button_prompt(isVisible() ? this : nullptr, question);
        // Only index 1, Exit Tarvex, goes on. An empty answer compares unequal to 1 and so counts
        // as Cancel.
        if (answer != 1) {
            return;
        }
    }
    // The shutdown runs here, not in a hidden window's close event; the loop is ended by
    // exit(), since quit() gives up when any visible window refuses to close.
    _force_quit = true;
    // With _force_quit set, a close event arriving from now on is accepted instead of going to the
    // tray, and its own call to _shutdown() finds the work already started.
    _shutdown();
    hide();
    // A function set in shutdown.quit takes the place of ending the event loop.
    if (shutdown.quit) {
        shutdown.quit(0);
    } else {
        QCoreApplication::exit(0);
    }
}

// Comes up at each close to the tray until the user ticks the box; closing the message without the
// tick stores nothing.
void TarvexWindow::_show_close_to_tray_notice_once()
{
    if (settings->value(keys::CLOSE_TO_TRAY_NOTICE_SEEN, false).toBool()) {
        return;
    }
#ifdef Q_OS_WIN
    const QString tray = QStringLiteral("Windows system tray");
#else
    const QString tray = QStringLiteral("system tray");
#endif
    const QString text = QStringLiteral("Tarvex will continue monitoring your channel from the ") + tray
                         + QStringLiteral(".\n\nUse \"Exit Tarvex\" to completely close the application.");
    // No parent is given, since closeEvent has already hidden the window.
    if (prompts->information_with_check(nullptr, QStringLiteral("Tarvex is still running"), text,
                                        QStringLiteral("Don't show this again"), windowIcon())) {
        settings->setValue(keys::CLOSE_TO_TRAY_NOTICE_SEEN, true);
        settings->sync();
    }
}

// Runs the table from top to bottom, at most once per window. Both _request_exit_tarvex() and
// closeEvent call it, in either order.
void TarvexWindow::_shutdown()
{
    if (shutdown.started) {
        return;
    }
    // Set before the first step, so that a call made while a step is running returns at once
    // instead of starting the table again.
    shutdown.started = true;
    for (const ShutdownStep& step : SHUTDOWN_STEPS) {
        // Told the name before the step runs, so the last name reported is the step in progress.
        if (shutdown.step_hook) {
            shutdown.step_hook(QString::fromLatin1(step.name));
        }
        step.run(*this);
    }
}

void TarvexWindow::closeEvent(QCloseEvent* event)
{
    if (!_force_quit) {
        // The run goes on: connection, audio, recordings and the gateway keep working.
        event->ignore();
        // Hiding needs a visible icon in a working tray, or the user would have no way back to the
        // window. Otherwise it is minimised and stays on the taskbar, and no notice is shown.
        if (!tray_ui.tray_icon || !_tray_is_available() || !tray_ui.tray_icon->isVisible()) {
            showMinimized();
            return;
        }
        hide();
        _show_close_to_tray_notice_once();
        return;
    }
    // Does nothing after _request_exit_tarvex(), which has run the steps already.
    _shutdown();
    event->accept();
}

}  // namespace tarvex
