// The tray menu, closing to the tray, the exit request with its gateway question, the
// shutdown's order and effects, and the PTT button's colours from the window's sheet.

#include "session/constants.h"
#include "support/test_main.h"
#include "support/ui/server_lines.h"
#include "support/ui/voice_window.h"
#include "voice/ui/active_speaker_overlay.h"
#include "voice/voice_settings.h"
#include "window/connection_rules.h"
#include "window/ui/tarvex_window.h"
#include "window/window_settings.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QtTest>

using namespace tarvex;
using test::VoiceWindow;

namespace {
// Separators come back as "-", so one list comparison pins the entries, their order and their
// grouping.
QStringList menu_texts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return texts;
}

// Quit calls and shutdown steps of one window.
struct Recorder {
    // Both lists only ever grow, so a shutdown that ran twice would show as 28 steps instead of
    // 14, and as two quit codes.
    QStringList steps;
    QList<int> quits;

    // Replaces both hooks of the window. The quit hook only notes the code, so the test process
    // carries on after an exit and can inspect what is left.
    void attach(TarvexWindow& w)
    {
        w.shutdown.step_hook = [this](const QString& step) { steps << step; };
        w.shutdown.quit = [this](int code) { quits << code; };
    }
};

// Compared as a whole list, so a step that is added, dropped or swapped fails the test. Order
// matters: "ptt_release" and "settings" both come before "disconnect", which the floor test below
// relies on.
const QStringList SHUTDOWN_ORDER{"ptt_release",     "overlay",          "vox_preferences", "vox_monitor",
                                 "gateway",         "transmit_audio",   "receive_audio",   "audio_test",
                                 "recording_timer", "recording_player", "recording_store", "settings",
                                 "disconnect",      "tray_icon"};

// Writes the identity fields directly, with no server exchange. The role makes an exit ask first,
// and the callsign is the one quoted in that question.
void operate_as_link(TarvexWindow& w)
{
    w.identity.active_station_callsign = QStringLiteral("K1ABC-L");
    w.identity.active_station_role = QStringLiteral("link");
}

// Samples five pixels in from the right edge at mid height, clear of a centred label: a 100 by 40
// image is read at (95, 20). The button has to be wider than five pixels.
QRgb background_pixel(QPushButton* button)
{
    const QImage image = button->grab().toImage();
    return image.pixel(image.width() - 5, image.height() / 2);
}

// Qt does not re-evaluate style sheet property selectors when a dynamic property changes, so the
// widget must be unpolished and polished again before a new pttState shows.
void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}
}  // namespace

class TestTrayAndShutdown : public QObject {
    Q_OBJECT

private slots:
    void the_menu_lists_its_entries_and_their_state()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        // QVERIFY returns from the test on failure, so the icon is not dereferenced below if it is
        // null.
        QVERIFY(w.tray_ui.tray_icon);
        QCOMPARE(w.tray_ui.tray_icon->toolTip(), QString("Tarvex - K1ABC"));
        QMenu* menu = w.tray_ui.tray_menu;
        QCOMPARE(w.tray_ui.tray_icon->contextMenu(), menu);
        QCOMPARE(menu_texts(menu), (QStringList{"Open Tarvex", "-", "Status: Offline", "Channel: \u2014", "-",
                                                "Active Speaker Overlay", "-", "Log Out", "Exit Tarvex"}));
        // The status and channel lines are information only, and being disabled they cannot be
        // triggered.
        QVERIFY(!w.tray_ui.tray_status_action->isEnabled());
        QVERIFY(!w.tray_ui.tray_channel_action->isEnabled());

        // Emitting the signal by hand runs the refresh without opening a popup. The channel line
        // shows the dash until this first refresh, then the channel's name.
        emit menu->aboutToShow();
        QCOMPARE(w.tray_ui.tray_status_action->text(), QString("Status: Offline"));
        QCOMPARE(w.tray_ui.tray_channel_action->text(), QString("Channel: Worldwide Channel"));
        v.go_online();
        emit menu->aboutToShow();
        QCOMPARE(w.tray_ui.tray_status_action->text(), QString("Status: Online"));
        QCOMPARE(w.tray_ui.tray_channel_action->text(), QString("Channel: \u2014"));  // chn_test is not listed
        // With an id the window can resolve, the same refresh gives the name again, so the dash
        // above came from the lookup and not from being online.
        w.server.current_channel_id = DEFAULT_CHANNEL_ID;
        emit menu->aboutToShow();
        QCOMPARE(w.tray_ui.tray_channel_action->text(), QString("Channel: Worldwide Channel"));
    }

    void the_overlay_entry_shows_the_stored_switch_and_toggling_stores_it_once()
    {
        VoiceWindow v([](QSettings& s) { s.setValue(keys::ACTIVE_SPEAKER_OVERLAY, false); });
        TarvexWindow& w = *v.window;
        QAction* entry = w.tray_ui.tray_overlay_action;
        QVERIFY(entry->isCheckable());
        emit w.tray_ui.tray_menu->aboutToShow();
        QVERIFY(!entry->isChecked());
        // Written straight to the settings, past the menu, so the entry can only learn of it
        // through the next refresh.
        w.settings->setValue(keys::ACTIVE_SPEAKER_OVERLAY, true);
        emit w.tray_ui.tray_menu->aboutToShow();
        QVERIFY(entry->isChecked());
        // A missing key tells two things apart: the entry must fall back to checked, and setting
        // that check must not write the key back.
        w.settings->remove(keys::ACTIVE_SPEAKER_OVERLAY);
        emit w.tray_ui.tray_menu->aboutToShow();
        // Refreshing stores nothing.
        QVERIFY(!w.settings->contains(keys::ACTIVE_SPEAKER_OVERLAY));
        QVERIFY(entry->isChecked());  // the default

        // The overlay has to be visible first, or the hidden check after the toggle would prove
        // nothing.
        w.active_speaker_overlay->set_state(
            QVariantMap{{"channel_id", "chn_a"}, {"active_station", "W1AW"}, {"waiting", QVariantList()}});
        QVERIFY(w.active_speaker_overlay->isVisible());
        // Acts like a click: the checked entry flips to off, and the stored value, the settings
        // checkbox and the visible overlay must all follow.
        entry->trigger();
        QCOMPARE(w.settings->value(keys::ACTIVE_SPEAKER_OVERLAY).toBool(), false);
        QVERIFY(!w.settings_ui.active_speaker_overlay_check->isChecked());
        QVERIFY(w.active_speaker_overlay->isHidden());
        // The card's slot did not run: it would have stored its other two controls as well.
        QVERIFY(!w.settings->contains(keys::SHOW_PTT_QUEUE));
        QVERIFY(!w.settings->contains(keys::OVERLAY_HIDE_DELAY_MS));
    }

    void closing_without_a_tray_minimises()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        Recorder r;
        r.attach(w);
        // Overrides the tray lookup so the result does not depend on the desktop running the test.
        w.shutdown.tray_available = [] { return false; };
        w.show();
        // close() returns false when the window refuses the close event, so here the window stays
        // alive, minimised, and no shutdown step runs.
        QVERIFY(!w.close());
        QVERIFY(w.isMinimized());
        QCOMPARE(v.prompts.count("information_with_check"), 0);
        QVERIFY(r.steps.isEmpty());
        QVERIFY(r.quits.isEmpty());
    }

    void closing_to_the_tray_shows_the_notice_until_it_is_ticked()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        Recorder r;
        r.attach(w);
        w.shutdown.tray_available = [] { return true; };
        w.show();
        QVERIFY(!w.close());
        QVERIFY(w.isHidden());
        QCOMPARE(v.prompts.count("information_with_check"), 1);
        const auto* notice = v.prompts.last("information_with_check");
        QCOMPARE(notice->title, QString("Tarvex is still running"));
        QCOMPARE(notice->text, QString("Tarvex will continue monitoring your channel from the system tray.\n\n"
                                       "Use \"Exit Tarvex\" to completely close the application."));
        QCOMPARE(notice->informative, QString("Don't show this again"));
        QVERIFY(!notice->had_parent);
        // Unticked: it comes again.
        w.show();
        // Scripts the tick for the second notice. The answer is stored under the notice key, and
        // the third close then leaves the count at 2.
        v.prompts.check_answers.enqueue(true);
        QVERIFY(!w.close());
        QCOMPARE(v.prompts.count("information_with_check"), 2);
        QCOMPARE(w.settings->value(keys::CLOSE_TO_TRAY_NOTICE_SEEN).toBool(), true);
        // Ticked: later closes are silent.
        w.show();
        QVERIFY(!w.close());
        QVERIFY(w.isHidden());
        QCOMPARE(v.prompts.count("information_with_check"), 2);
        // Three closes to the tray have run no shutdown step: hiding is not exiting.
        QVERIFY(r.steps.isEmpty());
    }

    void exit_as_the_personal_identity_asks_nothing()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        Recorder r;
        r.attach(w);
        w.show();
        w._request_exit_tarvex();
        QCOMPARE(v.prompts.count("button_prompt"), 0);
        QCOMPARE(r.steps, SHUTDOWN_ORDER);
        QCOMPARE(r.quits, QList<int>{0});
        QVERIFY(w.isHidden());
        // The flag stays set after the exit, and it is what lets a later close() through instead
        // of sending the window to the tray.
        QVERIFY(w._force_quit);
    }

    void exit_as_a_gateway_asks_first()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        Recorder r;
        r.attach(w);
        operate_as_link(w);
        w.show();
        w._request_exit_tarvex();  // no answer scripted: Escape, i.e. Cancel
        QCOMPARE(v.prompts.count("button_prompt"), 1);
        const auto* question = v.prompts.last("button_prompt");
        QCOMPARE(question->title, QString("Exit Tarvex?"));
        QCOMPARE(question->text, QString("K1ABC-L is currently operating as a Radio Gateway."));
        QCOMPARE(question->informative, QString("Exiting Tarvex will take this gateway offline."));
        QCOMPARE(question->options, (QStringList{"Cancel", "Exit Tarvex"}));
        // Roles pair with the options by index: 0 is Cancel with the reject role, 1 is Exit Tarvex
        // with the accept role. Default and escape are both 0, so Enter or Escape keeps the
        // gateway online.
        QCOMPARE(question->roles, (QList<QMessageBox::ButtonRole>{QMessageBox::RejectRole, QMessageBox::AcceptRole}));
        QCOMPARE(question->default_index, 0);
        QCOMPARE(question->escape_index, 0);
        QVERIFY(question->had_parent);
        QVERIFY(r.steps.isEmpty());
        QVERIFY(r.quits.isEmpty());
        QVERIFY(!w._force_quit);
        QVERIFY(w.isVisible());

        // An explicit Cancel must behave like the Escape above and leave nothing shut down.
        v.prompts.button_answers.enqueue(QString("Cancel"));
        w._request_exit_tarvex();
        QVERIFY(r.steps.isEmpty());
        QVERIFY(r.quits.isEmpty());

        // From the tray while hidden: the box has no parent; confirming shuts down once.
        w.hide();
        v.prompts.button_answers.enqueue(QString("Exit Tarvex"));
        // The tray's exit leads to the same gateway question as the window's own request.
        w._quit_from_tray();
        QVERIFY(!v.prompts.last("button_prompt")->had_parent);
        QCOMPARE(r.steps, SHUTDOWN_ORDER);
        QCOMPARE(r.quits, QList<int>{0});
        // A second exit or close runs nothing more.
        w._request_exit_tarvex();
        // The close is accepted this time, since the confirmed exit has already set the force
        // flag.
        QVERIFY(w.close());
        QCOMPARE(r.steps, SHUTDOWN_ORDER);
        QCOMPARE(r.quits, QList<int>{0});
    }

    void the_shutdown_releases_the_floor_before_it_disconnects()
    {
        VoiceWindow v([](QSettings& s) { s.setValue(keys::ACTIVE_SPEAKER_OVERLAY, true); });
        v.go_online();
        TarvexWindow& w = *v.window;
        Recorder r;
        r.attach(w);
        // Starts as true, so the later check passes only if the hook really ran at
        // "recording_store" and found the capture source gone.
        bool capture_open_at_store_close = true;
        // Takes the place of the step hook set by attach, so it must record the steps itself; the
        // quit hook stays as it was.
        w.shutdown.step_hook = [&](const QString& step) {
            r.steps << step;
            if (step == QLatin1String("recording_store")) {
                capture_open_at_store_close = w.tx.network_audio_source != nullptr;
            }
        };
        // The press and the server's acknowledgement together put the window on the air with an
        // open capture source, giving the shutdown a floor to release.
        w._ptt_pressed();
        QVERIFY(test::server_sends(w, "ptt_ack", {{"state", "transmitting"}}));
        QVERIFY(w.tx.network_audio_source);
        w.active_speaker_overlay->set_state(
            QVariantMap{{"channel_id", VoiceWindow::CHANNEL}, {"active_station", "K1ABC"}, {"waiting", QVariantList()}});
        QVERIFY(w.active_speaker_overlay->isVisible());

        // Setting the flag directly skips the exit request and its question, so close() alone has
        // to drive the whole shutdown.
        w._force_quit = true;
        QVERIFY(w.close());
        QCOMPARE(r.steps, SHUTDOWN_ORDER);
        QVERIFY(!capture_open_at_store_close);
        QVERIFY(w.active_speaker_overlay->isHidden());
        // Being hidden is not enough: the overlay's active row must be cleared too.
        QVERIFY(!w.active_speaker_overlay->active_row().has_value());
        QVERIFY(!w.tray_ui.tray_icon->isVisible());
        QVERIFY(!w.client->connected());
        // Waits for the last message to arrive before the sent list is read, as delivery may lag
        // behind close().
        QVERIFY(v.wire.voice.wait_for_message("disconnect"));
        QStringList order;
        for (const QJsonObject& message : v.sent()) {
            const QString type = message.value("type").toString();
            // Other traffic is filtered out, so the exact comparison proves that each of the two
            // was sent once and that the floor was released first.
            if (type == QLatin1String("ptt_stop") || type == QLatin1String("disconnect")) {
                order << type;
            }
        }
        QCOMPARE(order, (QStringList{"ptt_stop", "disconnect"}));
        // Saved while still joined: the channel session names the channel.
        QCOMPARE(w.settings->value(w._channel_session_settings_key(keys::SESSION_JOINED_CHANNEL_ID)).toString(),
                 VoiceWindow::CHANNEL);

        QVERIFY(w.close());
        QCOMPARE(r.steps, SHUTDOWN_ORDER);
    }

    void the_ptt_button_takes_its_state_colour_after_a_repolish()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        w.show();
        QPushButton* ptt = w.dashboard_ui.ptt_button;
        // Enabled first, so the colours read below come from pttState and not from a disabled
        // look.
        ptt->setEnabled(true);
        ptt->setProperty("pttState", "idle");
        repolish(ptt);
        const QRgb idle = background_pixel(ptt);
        QCOMPARE(QColor(idle).name(), QString("#2563eb"));

        // Without a re-polish the old colour stays.
        ptt->setProperty("pttState", "transmitting");
        QCOMPARE(QColor(background_pixel(ptt)).name(), QString("#2563eb"));
        repolish(ptt);
        QCOMPARE(QColor(background_pixel(ptt)).name(), QString("#dc2626"));
        // setDown gives the pressed state without a mouse; the transmitting red must hold while
        // the button is held.
        ptt->setDown(true);
        QCOMPARE(QColor(background_pixel(ptt)).name(), QString("#dc2626"));
        ptt->setDown(false);

        // The disabled state is set both as the property and on the widget itself before the
        // repolish.
        ptt->setProperty("pttState", "disabled");
        ptt->setEnabled(false);
        repolish(ptt);
        QCOMPARE(QColor(background_pixel(ptt)).name(), QString("#9ca3af"));
    }
};

TARVEX_TEST_MAIN(TestTrayAndShutdown)
#include "tst_tray_and_shutdown.moc"
