// Shows every page of a real main window as a new user sees it, one after the other,
// for scripts/screenshots to photograph: the sign-in dialog, each page and each of its
// tabs, the profile popup with a panel open, and the gateway page of a link identity.
// The window runs against the loopback fake voice server with invented content.
//
// Before each picture it prints "SHOT <name>" and waits for a line on its standard input
// (end of input: it goes on at once); "DONE" ends the run.
//   tarvex_screens [--size WIDTHxHEIGHT | --size default | --size max] [--family FAMILY]
// --family maps the style sheet's font families to one installed family ("Liberation Sans",
// "Nimbus Sans"), as a desktop whose sans-serif font that is would show the window.
// Besides the pages it shows the states that only a user's action brings: the other tabs of
// the dashboard, a playing recording, the Audio Test chat, a chat line's menus with reactions,
// the channel editor and each RX detection method of the Link page.

#include "gateway/ui/gateway_panel.h"
#include "session/client_event.h"
#include "session/constants.h"
#include "session/ui/dialog_style.h"
#include "session/ui/login_dialog.h"
#include "session/ui/startup.h"
#include "social/ui/profile_popup.h"
#include "support/temp_settings.h"
#include "channels/ui/channel_editor_dialog.h"
#include "gateway/ui/detection_method_selector.h"
#include "social/chat_model.h"
#include "social/ui/chat_widgets.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/text_fit.h"
#include "voice/ui/recordings_tab.h"
#include "support/ui/voice_window.h"
#include "voice/opus_codec.h"
#include "voice/recording_store.h"
#include "window/ui/settings_page.h"
#include "window/ui/tarvex_window.h"
#include "window/ui/nav_button.h"
#include "window/ui/window_shell.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTextEdit>
#include <QStackedWidget>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QThread>
#include <QtMath>
#include <cstdio>
#include <iostream>
#include <string>

using namespace tarvex;

namespace {

// Lets the window manager map and frame the windows and Qt paint them.
void settle(int ms = 700)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

void shoot(const QString& name)
{
    settle();
    std::printf("SHOT %s\n", qPrintable(name));
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
}

QString file_part(QString text)
{
    text = text.toLower();
    for (QChar& c : text) {
        if (!c.isLetterOrNumber()) {
            c = QLatin1Char('-');
        }
    }
    while (text.contains(QLatin1String("--"))) {
        text.replace(QLatin1String("--"), QLatin1String("-"));
    }
    return text.section(QLatin1Char('-'), 0, -1, QString::SectionSkipEmpty);
}

QVariantMap channel(const QString& id, const QString& name, const QString& description, int members)
{
    return {{"channel_id", id}, {"name", name}, {"description", description}, {"members", members}};
}

QVariantMap profile(const QString& name, const QString& country, const QString& status,
                    const QString& type = QString())
{
    QVariantMap record{{"display_name", name}, {"country", country}, {"status", status}};
    if (!type.isEmpty()) {
        record.insert("station_type", type);
    }
    return record;
}

// A second of speech-like tone, as Opus frames.
QList<QByteArray> tone_frames(int frames, double pitch)
{
    QList<QByteArray> out;
    auto encoder = OpusFrameEncoder::create();
    if (!encoder) {
        return out;
    }
    for (int f = 0; f < frames; ++f) {
        QByteArray pcm(1920, Qt::Uninitialized);
        auto* samples = reinterpret_cast<qint16*>(pcm.data());
        for (int i = 0; i < 960; ++i) {
            const double t = (f * 960 + i) / 48000.0;
            const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 1.7 * t);
            samples[i] = static_cast<qint16>(9000 * envelope * std::sin(2 * M_PI * pitch * t));
        }
        out << encoder->encode(pcm);
    }
    return out;
}

void fill_window(test::VoiceWindow& v)
{
    TarvexWindow& w = *v.window;
    w.station_identities = {
        {{"callsign", "K1ABC"}, {"role", "user"}, {"display_name", "Ann Operator"}},
        {{"callsign", "K1ABC-L"}, {"role", "link"}, {"display_name", "Ann's Link"}},
        {{"callsign", "K1ABC-R"}, {"role", "repeater"}, {"display_name", "Hilltop Repeater"}},
    };
    w.events->put(ClientEvent{
        "channel_list",
        QVariantMap{{"channels",
                     QVariantList{
                         channel(WORLDWIDE_CHANNEL_ID, "Worldwide Channel", "Everyone, everywhere", 128),
                         channel(AUDIO_TEST_CHANNEL_ID, "Audio Test", "Hear yourself back", 3),
                         channel(test::VoiceWindow::CHANNEL, "New England Ragchew", "Evening nets and chat", 14),
                         channel("chn_dx", "DX Window", "Long-distance contacts, one at a time", 41),
                     }}}});
    w._process_network_events();
    w.channels.dashboard_channel_ids = {WORLDWIDE_CHANNEL_ID, test::VoiceWindow::CHANNEL, QStringLiteral("chn_dx")};
    w._populate_phase1_dashboard_tables();
    v.go_online();
    w.events->put(ClientEvent{"connected", QVariantMap{{"station", "K1ABC"}}});
    w._process_network_events();
    w.channels.dashboard_joined_channel_ids = {test::VoiceWindow::CHANNEL, WORLDWIDE_CHANNEL_ID};
    w._update_station_lists(QVariantMap{
        {"channel_id", test::VoiceWindow::CHANNEL},
        {"stations", QVariantList{"K1ABC", "W2XYZ", "VE3RTX", "G4NRD-L", "N0CALL"}},
        {"profiles", QVariantMap{{"W2XYZ", profile("Bob Jones", "US", "available")},
                                 {"VE3RTX", profile("Claire Tremblay", "CA", "busy")},
                                 {"G4NRD-L", profile("North Downs Link", "GB", "available", "link")},
                                 {"N0CALL", profile("Dan Longname-Featherstonehaugh", "US", "available")}}}});
    const double now = QDateTime::currentSecsSinceEpoch();
    w._append_chat("W2XYZ", "Good evening all, net starts in five minutes.", now - 600, test::VoiceWindow::CHANNEL);
    w._append_chat("VE3RTX", "Copy that, standing by.", now - 540, test::VoiceWindow::CHANNEL);
    w._append_chat("K1ABC", "Thanks Bob. Signal report from here: strong and clear.", now - 480,
                   test::VoiceWindow::CHANNEL);
    w._append_chat("N0CALL",
                   "A longer note for the log: the club meeting moved to Thursday at the library, bring your "
                   "logbooks and any antenna parts you want to swap; the hilltop repeater will be off the air "
                   "Saturday morning for maintenance, so use the link on the DX Window instead. "
                   "Supercalifragilisticexpialidocious-wordsthatneverbreak-K1ABC/W2XYZ/VE3RTX.",
                   now - 300, test::VoiceWindow::CHANNEL);
    w._append_chat("G4NRD-L", "73 from across the pond.", now - 60, test::VoiceWindow::CHANNEL);
    w._set_chat_view_channel(test::VoiceWindow::CHANNEL);

    // A few recordings through the real store, spread over the last hours.
    LocalRecordingStore& store = *w.recording_store;
    struct Take {
        const char* direction;
        const char* station;
        int frames;
        double pitch;
    };
    const Take takes[] = {{"RX", "W2XYZ", 150, 180}, {"TX", "K1ABC", 90, 140}, {"RX", "VE3RTX", 220, 210},
                          {"RX", "G4NRD-L", 60, 160}};
    double at = now - 3 * 3600;
    for (const Take& take : takes) {
        v.clock.set_wall_time(at);
        store.start(take.direction, take.station, test::VoiceWindow::CHANNEL, "New England Ragchew");
        for (const QByteArray& frame : tone_frames(take.frames, take.pitch)) {
            store.packet(frame, "opus");
        }
        store.stop();
        at += 2400;
    }
    v.clock.set_wall_time(now);
}

// Every tab of every tab widget on the page, the first tab last so the page is left as found.
void shoot_page(TarvexWindow& w, int page, const QString& name)
{
    // As the user gets there: through the sidebar.
    if (page < w.shell_ui.nav_buttons.size()) {
        w.shell_ui.nav_buttons.at(page)->click();
    }
    w.shell_ui.pages->setCurrentIndex(page);
    QList<QTabWidget*> tabs;
    for (QTabWidget* tab : w.shell_ui.pages->widget(page)->findChildren<QTabWidget*>()) {
        if (tab->isVisibleTo(w.shell_ui.pages->widget(page))) {
            tabs << tab;
        }
    }
    if (tabs.isEmpty()) {
        shoot(name);
        return;
    }
    for (QTabWidget* tab : tabs) {
        for (int i = 0; i < tab->count(); ++i) {
            tab->setCurrentIndex(i);
            shoot(QStringLiteral("%1-%2-%3").arg(name).arg(i + 1).arg(file_part(tab->tabText(i))));
        }
        tab->setCurrentIndex(0);
    }
}

// The states a user's action brings, each photographed as the user would see it.
void shoot_states(test::VoiceWindow& v)
{
    TarvexWindow& w = *v.window;
    w.shell_ui.nav_buttons.at(PAGE_DASHBOARD)->click();
    // The tabs without a channel of their own.
    for (const char* tab : {"FAVORITES", "FRIENDS"}) {
        w._set_dashboard_tab(QString::fromLatin1(tab));
        shoot(QStringLiteral("11-dashboard-") + file_part(QString::fromLatin1(tab)));
    }
    w._set_dashboard_tab(QStringLiteral("CHANNEL"));

    // A chat line with every reaction, its menu and the reaction menu open.
    QString last_id;
    for (QWidget* line : w.social.chat_bubbles) {
        if (auto* bubble = qobject_cast<ChatBubble*>(line); bubble && !bubble->message_id().isEmpty()) {
            last_id = bubble->message_id();
        }
    }
    for (const QString& reaction : CHAT_REACTIONS()) {
        w._on_chat_reaction(QVariantMap{{"message_id", last_id}, {"reaction", reaction}, {"actor", "w2xyz"},
                                        {"active", true}});
    }
    shoot(QStringLiteral("12-dashboard-reactions"));
    for (QWidget* line : w.social.chat_bubbles) {
        auto* bubble = qobject_cast<ChatBubble*>(line);
        if (!bubble || bubble->message_id() != last_id) {
            continue;
        }
        QMenu* menu = bubble->reaction_menu(bubble);
        const QPoint at = bubble->mapToGlobal(QPoint(bubble->width() / 3, bubble->height() / 2));
        menu->popup(at);
        settle(300);
        QMenu* reactions = menu->actions().value(0) ? menu->actions().value(0)->menu() : nullptr;
        if (reactions) {
            menu->setActiveAction(menu->actions().value(0));
            reactions->popup(menu->mapToGlobal(QPoint(menu->width(), 0)));
        }
        shoot(QStringLiteral("13-dashboard-reaction-menu"));
        if (reactions) {
            reactions->hide();
        }
        menu->hide();
        delete menu;
        break;
    }

    // The channel editor over the window.
    {
        // As its owner opens it: the Details tab.
        CreateChannelDialog editor(QStringLiteral("K1ABC"), &w,
                                   QVariantMap{{"channel_id", test::VoiceWindow::CHANNEL},
                                               {"name", "New England Ragchew"},
                                               {"owner", "K1ABC"}});
        editor.short_description_input->setPlainText(
            QStringLiteral("Evening nets and chat for New England stations; all welcome, newcomers too."));
        editor.show();
        shoot(QStringLiteral("14-channel-editor"));
    }

    // Audio Test, where chat is off.
    w._set_chat_view_channel(AUDIO_TEST_CHANNEL_ID);
    shoot(QStringLiteral("15-dashboard-audio-test-chat"));
    w._set_chat_view_channel(test::VoiceWindow::CHANNEL);

    // A recording playing.
    w.shell_ui.nav_buttons.at(PAGE_AUDIO)->click();
    QTableView* table = w.recordings_ui.recordings_table;
    QTabWidget* tabs = nullptr;
    for (QWidget* up = table->parentWidget(); up && !tabs; up = up->parentWidget()) {
        tabs = qobject_cast<QTabWidget*>(up);
    }
    if (tabs) {
        tabs->setCurrentIndex(tabs->count() - 1);
        settle(300);
        table->selectRow(0);
        w._play_selected_recording();
        shoot(QStringLiteral("31-recordings-playing"));
        w._stop_recording_playback();
        tabs->setCurrentIndex(0);
    }
    w.shell_ui.nav_buttons.at(PAGE_DASHBOARD)->click();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString size_arg = QStringLiteral("default");
    QString family;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--size")) {
            size_arg = args.at(i + 1);
        } else if (args.at(i) == QLatin1String("--family")) {
            family = args.at(i + 1);
        }
    }
    // As start-up does it.
    QFont font = QApplication::font();
    if (font.pointSizeF() <= 0) {
        font.setPointSizeF(9.0);
        QApplication::setFont(font);
    }
    configure_ui_scale(app);
    QApplication::setStyle(new InstantTooltipStyle(QApplication::style()->name()));
    app.setStyleSheet(dialog_style_sheet());
    if (!family.isEmpty() && !test::use_family(family)) {
        std::fprintf(stderr, "%s is not installed\n", qPrintable(family));
        return 1;
    }

    {
        test::TempSettings temp;
        test::FakePrompts prompts;
        LoginDialog dialog(&prompts);
        dialog.show();
        shoot(QStringLiteral("01-sign-in"));
        dialog.remember->setChecked(true);
        dialog.sign_in_status->setVisible(true);
        shoot(QStringLiteral("02-sign-in-waiting"));
    }

    test::VoiceWindow v;
    TarvexWindow& w = *v.window;
    if (!family.isEmpty()) {
        w.setStyleSheet(test::with_font_family(w.styleSheet(), family));
    }
    fill_window(v);
    if (size_arg == QLatin1String("max")) {
        w.showMaximized();
    } else {
        const QStringList parts = size_arg.split(QLatin1Char('x'));
        if (parts.size() == 2) {
            w.resize(parts.at(0).toInt(), parts.at(1).toInt());
        }
        w.show();
    }
    settle(1500);  // the first refreshes are scheduled after building

    shoot_page(w, PAGE_DASHBOARD, QStringLiteral("10-dashboard"));
    shoot_page(w, PAGE_PROFILE, QStringLiteral("20-profile"));
    shoot_page(w, PAGE_AUDIO, QStringLiteral("30-audio"));
    shoot_page(w, PAGE_SETTINGS, QStringLiteral("40-settings"));

    shoot_states(v);

    w.shell_ui.nav_buttons.at(PAGE_DASHBOARD)->click();
    ProfilePopup& popup = *w.profile_ui.profile_popup;
    popup.popup();
    shoot(QStringLiteral("50-profile-popup"));
    popup.show_panel(QStringLiteral("identity"));
    shoot(QStringLiteral("51-profile-popup-operating-as"));
    popup.show_panel(QStringLiteral("status"));
    shoot(QStringLiteral("52-profile-popup-status"));
    popup.hide();

    // The gateway page belongs to a link identity: switched to offline, so no reconnect.
    std::swap(w.client, v.wire.client);
    w._set_connected_ui(false);
    w._switch_station_identity(QStringLiteral("K1ABC-L"));
    shoot_page(w, PAGE_GATEWAY, QStringLiteral("60-gateway"));
    // Each RX detection method: VOX brings the widest panel.
    w.gateway_panel->gateway_ui.gateway_tabs->setCurrentIndex(1);
    DetectionMethodSelector* method = w.gateway_panel->gateway_ui.gateway_rx_mode;
    for (int i = 0; i < method->count(); ++i) {
        method->setCurrentIndex(i);
        shoot(QStringLiteral("61-gateway-rx-") + file_part(method->currentText()));
    }
    method->setCurrentIndex(0);
    w.gateway_panel->gateway_ui.gateway_tabs->setCurrentIndex(0);
    // The link identity's CHANNELS tab, where its channels are not managed.
    w.shell_ui.nav_buttons.at(PAGE_DASHBOARD)->click();
    w._set_dashboard_tab(QStringLiteral("MY CHANNELS"));
    shoot(QStringLiteral("62-dashboard-link-channels"));
    w._set_dashboard_tab(QStringLiteral("CHANNEL"));
    // The connection card counting down to a reconnect.
    w._apply_server_profile(QStringLiteral("local"), false);
    w._set_connection_state(QStringLiteral("reconnecting"), QStringLiteral("Reconnecting in 2s"));
    shoot(QStringLiteral("63-sidebar-reconnecting"));
    std::swap(w.client, v.wire.client);

    std::printf("DONE\n");
    std::fflush(stdout);
    return 0;
}
