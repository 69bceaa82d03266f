// The texts that only appear as the window changes state (the connection card, the PTT button,
// the current channel's card, the profile button) show whole, at the window's default size and
// at 1280 x 800, in each of the common desktop sans-serif families, and the window still fits
// those sizes. The program's own texts must show whole; a text holding a name from outside may
// end in "…", and then its tooltip has the whole text. CTest runs it again at QT_SCALE_FACTOR=2.

#include "session/constants.h"
#include "session/session_keys.h"
#include "session/ui/dialog_style.h"
#include "session/ui_scale.h"
#include "support/test_main.h"
#include "support/test_shard.h"
#include "support/ui/text_fit.h"
#include "support/ui/voice_window.h"
#include "voice/ptt_floor.h"
#include "window/ui/eliding_widgets.h"
#include "window/ui/tarvex_window.h"
#include "window/ui/window_shell.h"
#include "window/window_construction.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>
#include <functional>

using namespace tarvex;
using test::cut_texts;
using test::VoiceWindow;

namespace {

// As wide as these get: a 10-character callsign (longer ones are rare), the longest a station
// name may be, the longest channel and display names the program accepts.
const QString CALLSIGN_10 = QStringLiteral("VK2ABC/QRP");
const QString STATION_16 = QStringLiteral("WWWWWWWWWWWWWW-L");
const QString CHANNEL_40 = QStringLiteral("Worldwide Emergency Communications Group");
const QString WIDE_CHANNEL_40 = QString(40, QLatin1Char('W'));
const QString DISPLAY_35 = QStringLiteral("Maximilian Alexander Wolfeschlegel");
const QString WIDE_DISPLAY_35 = QString(35, QLatin1Char('M'));

QVariantMap record(std::initializer_list<std::pair<QString, QVariant>> fields)
{
    QVariantMap map;
    for (const auto& [key, value] : fields) {
        map.insert(key, value);
    }
    return map;
}

QVariantMap channel_record(const QString& name, const QString& id = VoiceWindow::CHANNEL)
{
    return record({{"channel_id", id}, {"name", name}, {"owner", "K1ABC"}});
}

// A channel of a place with long names.
QVariantMap placed_channel_record(const QString& name)
{
    QVariantMap channel = channel_record(name);
    channel.insert(QStringLiteral("location_scope"), QStringLiteral("local"));
    channel.insert(QStringLiteral("city"), QStringLiteral("Llanfairpwllgwyngyll"));
    channel.insert(QStringLiteral("region"), QStringLiteral("Isle of Anglesey"));
    channel.insert(QStringLiteral("country"), QStringLiteral("United Kingdom"));
    channel.insert(QStringLiteral("country_code"), QStringLiteral("GB"));
    channel.insert(QStringLiteral("primary_language"), QStringLiteral("English"));
    return channel;
}

// Connected to the local server, the channel `current` joined and shown in the channel card.
void online_on(VoiceWindow& v, const QVariantMap& current)
{
    TarvexWindow& w = *v.window;
    w._apply_server_profile(QStringLiteral("local"));
    w.server.available_channels = {current};
    v.go_online(current.value(QStringLiteral("channel_id")).toString());
    w._set_connection_state(QStringLiteral("online"), QString());
    w._show_dashboard_channel_details(current);
}

void online_on(VoiceWindow& v, const QString& channel_name)
{
    online_on(v, channel_record(channel_name));
}

void offline_on_local(VoiceWindow& v)
{
    v.window->_apply_server_profile(QStringLiteral("local"));
}

QWidget* sidebar_server(TarvexWindow& w) { return w.shell_ui.sidebar_server; }
QWidget* sidebar_latency(TarvexWindow& w) { return w.shell_ui.sidebar_latency; }
QWidget* ptt_button(TarvexWindow& w) { return w.dashboard_ui.ptt_button; }
QWidget* channel_title(TarvexWindow& w) { return w.dashboard_ui.transmitter_label; }
QWidget* channel_detail(TarvexWindow& w) { return w.dashboard_ui.transmitter_detail; }
QWidget* profile_button(TarvexWindow& w) { return w.shell_ui.profile_button; }

QString text_of(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return button->text();
    }
    return {};
}

struct State {
    const char* name;
    std::function<void(VoiceWindow&)> enter;
    QWidget* (*widget)(TarvexWindow&);  // the widget that shows the state's text
    QString text;                       // what it shows
    bool outside_text;                  // the text holds a name from outside: it may elide
};

const std::vector<State>& states()
{
    static const std::vector<State> table = {
        // The connection card.
        {"reconnecting in 30s",
         [](VoiceWindow& v) {
             offline_on_local(v);
             // The back-off's last step: the longest countdown.
             v.window->connection._reconnect_attempt_index = 4;
             v.window->_start_auto_reconnect_countdown();
         },
         sidebar_server, QStringLiteral("Local Server - Reconnecting in 30s"), false},
        {"reconnecting",
         [](VoiceWindow& v) {
             offline_on_local(v);
             v.window->_set_connection_state(QStringLiteral("connecting"), QStringLiteral("Reconnecting"));
         },
         sidebar_server, QStringLiteral("Local Server - Reconnecting"), false},
        {"connecting",
         [](VoiceWindow& v) {
             offline_on_local(v);
             v.window->_set_connection_state(QStringLiteral("connecting"), QStringLiteral("Connecting"));
         },
         sidebar_server, QStringLiteral("Local Server - Connecting"), false},
        {"offline",
         [](VoiceWindow& v) {
             offline_on_local(v);
             v.window->_set_connection_state(QStringLiteral("offline"), QStringLiteral("Offline"));
         },
         sidebar_server, QStringLiteral("Local Server - Offline"), false},
        {"connected", [](VoiceWindow& v) { online_on(v, QStringLiteral("Worldwide")); }, sidebar_server,
         QStringLiteral("Local Server - Connected"), false},
        {"4-digit latency",
         [](VoiceWindow& v) {
             online_on(v, QStringLiteral("Worldwide"));
             v.window->_on_latency(QVariant(8888));
         },
         sidebar_latency, QStringLiteral("Latency 8888 ms"), false},
        {"latency checking",
         [](VoiceWindow& v) {
             online_on(v, QStringLiteral("Worldwide"));
             v.window->_on_latency(QVariant(40));
             v.clock.advance(11.0);
             v.window->_mark_latency_stale();
         },
         sidebar_latency, QStringLiteral("Latency checking\u2026"), false},
        {"long server error",
         [](VoiceWindow& v) {
             offline_on_local(v);
             v.window->_on_server_error(QStringLiteral("The voice server is restarting for maintenance; please "
                                                       "try again in a few minutes (reference 4F2A-99C1-7730)"));
         },
         sidebar_server,
         QStringLiteral("Local Server - The voice server is restarting for maintenance; please try again in a few "
                        "minutes (reference 4F2A-99C1-7730)"),
         true},
        // The PTT button, each of its texts.
        {"PTT disconnected", [](VoiceWindow&) {}, ptt_button, QStringLiteral("DISCONNECTED"), false},
        {"PTT unavailable",
         [](VoiceWindow& v) {
             online_on(v, QStringLiteral("Worldwide"));
             v.window->channels.dashboard_joined_channel_ids.clear();
             v.window->_refresh_ptt_button_style();
         },
         ptt_button, QStringLiteral("PTT UNAVAILABLE"), false},
        {"PTT hold to talk", [](VoiceWindow& v) { online_on(v, QStringLiteral("Worldwide")); }, ptt_button,
         QStringLiteral("HOLD TO TALK"), false},
        {"PTT hold to test",
         [](VoiceWindow& v) { online_on(v, channel_record(QStringLiteral("Audio Test"), AUDIO_TEST_CHANNEL_ID)); },
         ptt_button,
         QStringLiteral("HOLD TO TEST"), false},
        {"PTT transmitting",
         [](VoiceWindow& v) {
             online_on(v, QStringLiteral("Worldwide"));
             v.window->ptt.is_transmitting = true;
             v.window->_refresh_ptt_button_style();
         },
         ptt_button, QStringLiteral("TRANSMITTING"), false},
        {"PTT receiving",
         [](VoiceWindow& v) {
             online_on(v, QStringLiteral("Worldwide"));
             v.window->_update_transmitter(CALLSIGN_10, true);
         },
         ptt_button, QStringLiteral("RECEIVING"), false},
        {"PTT waiting for a 10-character callsign",
         [](VoiceWindow& v) {
             online_on(v, QStringLiteral("Worldwide"));
             v.window->_update_transmitter(CALLSIGN_10, true);
             v.window->_ptt_pressed();
         },
         ptt_button, ptt_waiting_for_text(CALLSIGN_10), false},
        {"PTT waiting, position",
         [](VoiceWindow& v) {
             online_on(v, QStringLiteral("Worldwide"));
             v.window->_ptt_pressed();
             v.window->_on_ptt_queued(record({{"station", ""}, {"position", 12}}));
         },
         ptt_button, ptt_waiting_position_text(12), false},
        {"PTT overridden",
         [](VoiceWindow& v) {
             online_on(v, QStringLiteral("Worldwide"));
             v.window->_ptt_pressed();
             v.window->_on_ptt_overridden(record({{"position", 12}}));
         },
         ptt_button, ptt_overridden_text(12), false},
        {"PTT waiting for a 16-character station",
         [](VoiceWindow& v) {
             online_on(v, QStringLiteral("Worldwide"));
             v.window->_update_transmitter(STATION_16, true);
             v.window->_ptt_pressed();
         },
         ptt_button, ptt_waiting_for_text(STATION_16), true},
        // The current channel's card.
        {"40-character channel name", [](VoiceWindow& v) { online_on(v, CHANNEL_40); }, channel_title, CHANNEL_40,
         true},
        {"40 wide letters of channel name", [](VoiceWindow& v) { online_on(v, WIDE_CHANNEL_40); }, channel_title,
         WIDE_CHANNEL_40, true},
        {"long channel place", [](VoiceWindow& v) { online_on(v, placed_channel_record(CHANNEL_40)); },
         channel_detail,
         QStringLiteral("\U0001F4CD Llanfairpwllgwyngyll, Isle of Anglesey, \U0001F1EC\U0001F1E7 United Kingdom "
                        "\u00B7 English"),
         true},
        {"16-character station transmitting",
         [](VoiceWindow& v) {
             online_on(v, CHANNEL_40);
             v.window->_update_transmitter(STATION_16, true);
         },
         channel_title, STATION_16 + QStringLiteral(" is transmitting"), true},
        {"receiving on a 40-character channel",
         [](VoiceWindow& v) {
             online_on(v, CHANNEL_40);
             v.window->_update_transmitter(STATION_16, true);
         },
         channel_detail, QStringLiteral("Receiving on ") + CHANNEL_40, true},
        // The profile button.
        {"35-character display name",
         [](VoiceWindow& v) {
             v.window->settings->setValue(keys::PROFILE_DISPLAY_NAME, DISPLAY_35);
             v.window->_refresh_avatar_button();
         },
         profile_button, DISPLAY_35 + QStringLiteral("  \u25BE"), true},
        {"35 wide letters of display name",
         [](VoiceWindow& v) {
             v.window->settings->setValue(keys::PROFILE_DISPLAY_NAME, WIDE_DISPLAY_35);
             v.window->_refresh_avatar_button();
         },
         profile_button, WIDE_DISPLAY_35 + QStringLiteral("  \u25BE"), true},
    };
    return table;
}

}  // namespace

class TestTextFitStates : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        saved_scale_ = UI_SCALE;
        UI_SCALE = ui_scale_for_available(1280, 1024);
    }

    void cleanupTestCase()
    {
        UI_SCALE = saved_scale_;
        test::restore_family();
    }

    void state_texts_show_whole_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("state_index");
        int row = 0;
        for (const QString& family : test::desktop_families()) {
            for (int i = 0; i < static_cast<int>(states().size()); ++i) {
                if (test::in_test_shard(row++)) {
                    QTest::addRow("%s, %s", qPrintable(family), states()[static_cast<size_t>(i)].name) << family << i;
                }
            }
        }
    }

    void state_texts_show_whole()
    {
        QFETCH(QString, family);
        QFETCH(int, state_index);
        const State& state = states()[static_cast<size_t>(state_index)];
        QVERIFY2(test::use_family(family), qPrintable(family + QStringLiteral(" is not installed")));
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        w.setStyleSheet(test::with_font_family(w.styleSheet(), family));
        w.show();
        state.enter(v);
        QWidget* widget = state.widget(w);
        QVERIFY(widget);
        QCOMPARE(text_of(widget), state.text);

        QStringList faults;
        for (const QSize size : {compute_window_sizes(QSize(1280, 1024)).initial, QSize(1280, 800)}) {
            w.resize(size);
            // Layouts that a first pass changes (the sidebar fitting itself) settle in a second.
            QTest::qWait(10);
            // Painting brings the eliding widgets' tooltips up to date.
            const QPixmap shot = w.grab();
            const QString at = QStringLiteral("%1 x %2: ").arg(size.width()).arg(size.height());
            if (!qEnvironmentVariableIsEmpty("TARVEX_SCREENSHOTS")) {
                shot.save(QStringLiteral("%1/state-%2x%3-%4-%5.png")
                              .arg(qEnvironmentVariable("TARVEX_SCREENSHOTS"))
                              .arg(size.width())
                              .arg(size.height())
                              .arg(family, QString::fromLatin1(state.name))
                              .replace(QLatin1Char(' '), QLatin1Char('_')));
            }
            if (w.size() != size) {
                faults << at + QStringLiteral("the window needs %1 x %2").arg(w.width()).arg(w.height());
            }
            for (const QString& cut : cut_texts(&w)) {
                faults << at + cut;
            }
            if (!widget->isVisibleTo(&w)) {
                faults << at + QStringLiteral("\"%1\" is not shown").arg(state.text);
            } else if (shows_elided(widget)) {
                if (!state.outside_text) {
                    faults << at + QStringLiteral("\"%1\" is shortened").arg(state.text);
                } else if (widget->toolTip().isEmpty()) {
                    faults << at + QStringLiteral("\"%1\" is shortened without a tooltip").arg(state.text);
                }
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

private:
    double saved_scale_ = 0.75;
};

TARVEX_TEST_MAIN(TestTextFitStates)
#include "tst_text_fit_states.moc"
