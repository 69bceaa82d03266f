// The texts that only appear as the window changes state (the connection card, the PTT button,
// the current channel's card, the profile button) show whole, at the window's default size and
// at 1280 x 800, in each of the common desktop sans-serif families, and the window still fits
// those sizes. The program's own texts must show whole; a text holding a name from outside may
// end in "…", and then its tooltip has the whole text. CTest runs it again at QT_SCALE_FACTOR=2.

#include "gateway/ui/gateway_panel.h"
#include "channels/item_roles.h"
#include "channels/station_list_model.h"
#include "channels/ui/channel_editor_dialog.h"
#include "channels/ui/station_row_delegate.h"
#include "gateway/ui/detection_method_selector.h"
#include "gateway/ui/vox_threshold_meter.h"
#include "session/constants.h"
#include "session/identity.h"
#include "session/session_keys.h"
#include "session/ui/dialog_style.h"
#include "session/ui_scale.h"
#include "support/test_main.h"
#include "support/test_shard.h"
#include "support/ui/text_fit.h"
#include "support/ui/voice_window.h"
#include "social/ui/chat_widgets.h"
#include "voice/ptt_floor.h"
#include "window/ui/eliding_widgets.h"
#include "window/ui/symbol_icons.h"
#include "window/ui/tarvex_window.h"
#include "window/ui/window_shell.h"
#include "window/window_construction.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QBoxLayout>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QComboBox>
#include <QTextDocument>
#include <QRegularExpression>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <QtTest>
#include <cmath>
#include <functional>

using namespace tarvex;
using test::cut_texts;
using test::VoiceWindow;

namespace {

// As wide as these get: a 10-character callsign (longer ones are rare), the longest a station
// name may be, the longest channel and display names the program accepts.
const QString CALLSIGN_10 = QStringLiteral("VK2ABC/QRP");
// The -L ending is part of the 16 characters, and the wide W before it makes the text about as
// broad as a name of that length can be. The table uses it both as a transmitting station and as
// the one the PTT button waits for.
const QString STATION_16 = QStringLiteral("WWWWWWWWWWWWWW-L");
const QString CHANNEL_40 = QStringLiteral("Worldwide Emergency Communications Group");
// CHANNEL_40 is a likely name of the same length, with spaces and narrow letters; this one has
// neither, so it takes far more pixels for the same number of characters.
const QString WIDE_CHANNEL_40 = QString(40, QLatin1Char('W'));
const QString DISPLAY_35 = QStringLiteral("Maximilian Alexander Wolfeschlegel");
const QString WIDE_DISPLAY_35 = QString(35, QLatin1Char('M'));

// Builds the maps that stand for server messages and channel records. Keys are inserted in list
// order, so a key given twice keeps its last value, and an empty list gives an empty map.
QVariantMap record(std::initializer_list<std::pair<QString, QVariant>> fields)
{
    QVariantMap map;
    for (const auto& [key, value] : fields) {
        map.insert(key, value);
    }
    return map;
}

// The id defaults to the test window's own channel, so a caller names an id only when the state
// depends on it, as with the audio test channel. The owner K1ABC matters to the channel editor
// test, which opens its dialog as that same callsign.
QVariantMap channel_record(const QString& name, const QString& id = VoiceWindow::CHANNEL)
{
    return record({{"channel_id", id}, {"name", name}, {"owner", "K1ABC"}});
}

// A channel of a place with long names.
QVariantMap placed_channel_record(const QString& name)
{
    // Starts from the plain record, so id and owner stay the usual ones. The fields added here are
    // the ones the card's second line is expected to show: city, region, flag with country, then
    // the language after a middle dot.
    QVariantMap channel = channel_record(name);
    channel.insert(QStringLiteral("location_scope"), QStringLiteral("local"));
    channel.insert(QStringLiteral("city"), QStringLiteral("Llanfairpwllgwyngyll"));
    channel.insert(QStringLiteral("region"), QStringLiteral("Isle of Anglesey"));
    channel.insert(QStringLiteral("country"), QStringLiteral("United Kingdom"));
    channel.insert(QStringLiteral("country_code"), QStringLiteral("GB"));
    channel.insert(QStringLiteral("primary_language"), QStringLiteral("English"));
    return channel;
}

// The worldwide channel, its language given: the card's second line has the globe before it.
QVariantMap worldwide_channel_record()
{
    QVariantMap channel = channel_record(QStringLiteral("Worldwide"));
    channel.insert(QStringLiteral("location_scope"), QStringLiteral("worldwide"));
    channel.insert(QStringLiteral("primary_language"), QStringLiteral("English"));
    return channel;
}

// Connected to the local server, the channel `current` joined and shown in the channel card.
void online_on(VoiceWindow& v, const QVariantMap& current)
{
    // The local profile comes first because the connection card's expected texts begin with its
    // name, "Local Server". The channel list is replaced by this one record before going online,
    // so the channel being joined is already known then. The card is filled last, from the same
    // record.
    TarvexWindow& w = *v.window;
    w._apply_server_profile(QStringLiteral("local"));
    w.server.available_channels = {current};
    v.go_online(current.value(QStringLiteral("channel_id")).toString());
    // The second argument is empty here, and the card is then expected to read "Connected". The
    // offline and connecting rows pass their own wording instead.
    w._set_connection_state(QStringLiteral("online"), QString());
    w._show_dashboard_channel_details(current);
}

void online_on(VoiceWindow& v, const QString& channel_name)
{
    // Wraps the name in a record with the default id, so the two overloads differ only in how much
    // of the channel the caller chooses.
    online_on(v, channel_record(channel_name));
}

void offline_on_local(VoiceWindow& v)
{
    // Sets the server name without connecting, for states whose text starts with "Local Server - "
    // but which come before or after a connection.
    v.window->_apply_server_profile(QStringLiteral("local"));
}

// These small functions give the table plain function pointers to store. A row names its widget
// before any window exists, and the pointer is looked up in the window under test only after the
// state has been entered.
QWidget* sidebar_server(TarvexWindow& w) { return w.shell_ui.sidebar_server; }
QWidget* sidebar_latency(TarvexWindow& w) { return w.shell_ui.sidebar_latency; }
QWidget* ptt_button(TarvexWindow& w) { return w.dashboard_ui.ptt_button; }
QWidget* channel_title(TarvexWindow& w) { return w.dashboard_ui.transmitter_label; }
QWidget* channel_detail(TarvexWindow& w) { return w.dashboard_ui.transmitter_detail; }
QWidget* profile_button(TarvexWindow& w) { return w.shell_ui.profile_button; }

QString text_of(QWidget* widget)
{
    // Reads the text property, not what is painted. The test compares this with the whole expected
    // text even for rows that may elide, so an eliding widget must keep its full text here and
    // shorten only what it draws.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return button->text();
    }
    // A widget that is neither a label nor a button gives an empty string, which then fails the
    // comparison with the row's expected text, so a wrongly chosen widget does not pass unnoticed.
    return {};
}

// One row of the table: how to bring a fresh window into a state, where its text appears and what
// the text must be. The name also goes into the test row's title and the screenshot's file name,
// where spaces become underscores.
struct State {
    const char* name;
    std::function<void(VoiceWindow&)> enter;
    QWidget* (*widget)(TarvexWindow&);  // the widget that shows the state's text
    QString text;                       // what it shows
    bool outside_text;                  // the text holds a name from outside: it may elide
};

const std::vector<State>& states()
{
    // Built on the first call and never changed after it, so the references the tests take into it
    // stay valid. The data function passes a row's index instead of the State itself, which would
    // need registering as a meta type; both sides must therefore read this same table.
    static const std::vector<State> table = {
        // The connection card.
        {"reconnecting in 30s",
         [](VoiceWindow& v) {
             offline_on_local(v);
             // The back-off's last step: the longest countdown.
             v.window->connection._reconnect_attempt_index = 4;
             // The attempt index is set before this call, so that the countdown starts from the
             // longest step. The text is read without waiting, while it still says 30s.
             v.window->_start_auto_reconnect_countdown();
         },
         sidebar_server, QStringLiteral("Local Server - Reconnecting in 30s"), false},
        {"reconnecting",
         [](VoiceWindow& v) {
             offline_on_local(v);
             // The card shows the server name, " - " and the second argument. This row and the
             // next share the state "connecting" and differ only in that argument, which is why
             // both wordings are tried.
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
             // Four digits are the longest latency tried, and 8888 keeps each of them a wide one.
             // The expected text is "Latency 8888 ms", which must fit without shortening.
             v.window->_on_latency(QVariant(8888));
         },
         sidebar_latency, QStringLiteral("Latency 8888 ms"), false},
        {"latency checking",
         [](VoiceWindow& v) {
             online_on(v, QStringLiteral("Worldwide"));
             // A reading has to exist before it can go stale. The test clock is then moved on by
             // 11.0 instead of waiting, and the stale check is called directly, so the row does
             // not depend on a timer firing.
             v.window->_on_latency(QVariant(40));
             v.clock.advance(11.0);
             v.window->_mark_latency_stale();
         },
         sidebar_latency, QStringLiteral("Latency checking\u2026"), false},
        {"long server error",
         [](VoiceWindow& v) {
             offline_on_local(v);
             // The message comes from the server, so its row is marked as outside text: the
             // sidebar may end it in an ellipsis, provided the tooltip is filled.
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
             // Online but with no joined channel is what makes the button read "PTT UNAVAILABLE".
             // The set is emptied behind the window's back, so the button has to be refreshed by
             // hand on the next line.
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
             // Sets the flag directly, which gives the transmitting look without keying any audio.
             // As with the other fields written from here, the button changes only once it is
             // refreshed.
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
             // The other station must be transmitting before the press; that order turns the press
             // into waiting for this callsign. Without the press the button would stay at
             // "RECEIVING", as in the row above.
             v.window->_update_transmitter(CALLSIGN_10, true);
             v.window->_ptt_pressed();
         },
         ptt_button, ptt_waiting_for_text(CALLSIGN_10), false},
        {"PTT waiting, position",
         [](VoiceWindow& v) {
             online_on(v, QStringLiteral("Worldwide"));
             v.window->_ptt_pressed();
             // The press comes first, then the queue's answer. The station is left empty, so the
             // button is expected to show the position, 12, rather than a callsign; two digits
             // make the text longer than a single one would.
             v.window->_on_ptt_queued(record({{"station", ""}, {"position", 12}}));
         },
         ptt_button, ptt_waiting_position_text(12), false},
        {"PTT overridden",
         [](VoiceWindow& v) {
             online_on(v, QStringLiteral("Worldwide"));
             v.window->_ptt_pressed();
             // An override is reported to a station that has pressed, so the press precedes it.
             // The expected text is built by the same function family as the waiting texts and
             // carries the position 12.
             v.window->_on_ptt_overridden(record({{"position", 12}}));
         },
         ptt_button, ptt_overridden_text(12), false},
        {"PTT waiting for a 16-character station",
         [](VoiceWindow& v) {
             online_on(v, QStringLiteral("Worldwide"));
             // The same steps as the 10-character row with a longer name. That row must show
             // whole, while this one may be shortened if its tooltip has the rest.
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
        {"worldwide channel", [](VoiceWindow& v) { online_on(v, worldwide_channel_record()); }, channel_detail,
         QStringLiteral("\U0001F30E Worldwide \u00B7 English"), false},
        {"16-character station transmitting",
         [](VoiceWindow& v) {
             online_on(v, CHANNEL_40);
             // This row and the next enter the same state and look at different widgets: the
             // card's title names the station, its second line names the channel being received.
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
             // The button takes the name from the settings, so it is written there first and the
             // button refreshed after. The expected text adds two spaces and a small down arrow,
             // which use up width as well.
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

// Each test row builds its own window in one font family, brings it into a state, lets the layouts
// settle and then measures. Faults are collected as readable lines and checked once at the end, so
// a failing row reports its problems at more than one size. Rows are shared out over shards by
// number.
class TestTextFitStates : public QObject {
    Q_OBJECT

private slots:
    // UI_SCALE is global and the tests change it, so the value found at the start is kept and put
    // back after the last test.
    void initTestCase() { saved_scale_ = UI_SCALE; }

    // Every row starts at the interface scale of a new user's 1280 x 1024 desktop, whichever
    // rows ran before it in the same shard (callsigns_show_whole sets its own).
    void init() { UI_SCALE = ui_scale_for_available(1280, 1024); }

    void cleanupTestCase()
    {
        UI_SCALE = saved_scale_;
        // Undoes the family chosen by the last row, so that the font does not outlive the tests.
        test::restore_family();
    }

    void state_texts_show_whole_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("state_index");
        int row = 0;
        // Pairs each family with each state. The row number runs across both loops: the second
        // family starts where the first one's states ended.
        for (const QString& family : test::desktop_families()) {
            for (int i = 0; i < static_cast<int>(states().size()); ++i) {
                // The number goes up for rows this shard leaves out as well. That keeps the
                // numbering the same in each shard, so a row belongs to the same one wherever it
                // is counted; moving the increment inside the branch would break that.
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
        // The family is chosen before the window is built. A family that is missing fails the row
        // instead of skipping it, because measuring a substitute font would say nothing about the
        // one named.
        QVERIFY2(test::use_family(family), qPrintable(family + QStringLiteral(" is not installed")));
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        // A font family set in a style sheet takes precedence over the font a widget inherits, so
        // the window's own sheet has to name the family too.
        w.setStyleSheet(test::with_font_family(w.styleSheet(), family));
        w.show();
        // The window is already on screen when the state is entered, so the new text must fit into
        // an existing layout, as it does for a user.
        state.enter(v);
        QWidget* widget = state.widget(w);
        QVERIFY(widget);
        // Proves that the state was reached before anything is measured. Without it a row could
        // pass by measuring a shorter text left over from another state.
        QCOMPARE(text_of(widget), state.text);

        QStringList faults;
        for (const QSize size : {compute_window_sizes(QSize(1280, 1024)).initial, QSize(1280, 800)}) {
            // The same window is resized from one size to the next, so the second size also checks
            // that the layout recovers from the first.
            w.resize(size);
            // Layouts that a first pass changes (the sidebar fitting itself) settle in a second.
            test::settle_layouts(&w);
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
            // Qt does not let a window go below its minimum size, so a resize that did not take
            // effect means the contents need more room; the actual size is the one they forced.
            if (w.size() != size) {
                faults << at + QStringLiteral("the window needs %1 x %2").arg(w.width()).arg(w.height());
            }
            // Looks through the whole window, not just the state's widget, since a long text in
            // one place can squeeze its neighbours.
            for (const QString& cut : cut_texts(&w)) {
                faults << at + cut;
            }
            // A hidden widget is reported as such and its shortening is not looked at, since it
            // has not been painted at its real width.
            if (!widget->isVisibleTo(&w)) {
                faults << at + QStringLiteral("\"%1\" is not shown").arg(state.text);
            } else if (shows_elided(widget)) {
                // For the program's own texts, shortening is a fault in itself: "Local Server -
                // Reconnecting in 30s" must stand whole. A long server error may be shortened, and
                // is a fault only if its tooltip is empty.
                if (!state.outside_text) {
                    faults << at + QStringLiteral("\"%1\" is shortened").arg(state.text);
                } else if (widget->toolTip().isEmpty()) {
                    faults << at + QStringLiteral("\"%1\" is shortened without a tooltip").arg(state.text);
                }
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // A callsign (up to 10 characters with its badge) shows whole wherever a line names its
    // station: the chat bubbles and Online Users, at the smallest and the largest interface
    // scale, in each family. A display name may shorten.
    void callsigns_show_whole_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<double>("scale");
        int row = 0;
        for (const QString& family : test::desktop_families()) {
            // The two ends of the interface scale are tried: small letters leave little room for
            // rounding, large ones use up the width.
            for (const double scale : {0.72, 0.9}) {
                if (test::in_test_shard(row++)) {
                    QTest::addRow("%s, interface scale %.2f", qPrintable(family), scale) << family << scale;
                }
            }
        }
    }

    void callsigns_show_whole()
    {
        QFETCH(QString, family);
        QFETCH(double, scale);
        QVERIFY2(test::use_family(family), qPrintable(family + QStringLiteral(" is not installed")));
        // Set before the window is built, so that its widgets are made at this scale. init() puts
        // the usual scale back before the next row.
        UI_SCALE = scale;
        const QStringList callsigns = {QStringLiteral("N0DEMO-L"), QStringLiteral("N0PE"), QStringLiteral("N0DEM"),
                                       CALLSIGN_10, QStringLiteral("WW0WWW-R"), QStringLiteral("MM0MWW/P")};
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        w.setStyleSheet(test::with_font_family(w.styleSheet(), family));
        online_on(v, QStringLiteral("Worldwide"));
        QVariantMap profiles;
        for (const QString& callsign : callsigns) {
            // The long display name competes with the callsign for the same line, which is what
            // makes this a real test: the name has to give way and the callsign must not.
            profiles.insert(callsign, record({{"display_name", DISPLAY_35}, {"country", "US"}}));
        }
        // The message carries the callsigns as a list and the profiles as a map keyed by callsign,
        // so the keys must match the list's spelling.
        w._update_station_lists(record({{"channel_id", VoiceWindow::CHANNEL},
                                        {"stations", QVariant(callsigns)},
                                        {"profiles", profiles}}));
        for (const QString& callsign : callsigns) {
            // Long lines too: their text wraps, the callsign beside them stays whole.
            w._append_chat(callsign, QStringLiteral("Good evening all, net starts in five minutes, a line from ") + callsign,
                           1700000000.0, VoiceWindow::CHANNEL);
        }
        // The view is switched to the channel the lines were added to; the bubbles counted below
        // are those of the channel in view.
        w._set_chat_view_channel(VoiceWindow::CHANNEL);
        w.show();
        QStringList faults;
        for (const QSize size : {QSize(900, 600), QSize(1280, 800)}) {
            w.resize(size);
            test::settle_layouts(&w);
            // The picture is thrown away. Painting is what matters, since the widgets settle what
            // they show, shortened or not, as they paint.
            w.grab();
            const QString at = QStringLiteral("%1 x %2: ").arg(size.width()).arg(size.height());
            int bubbles = 0;
            for (QWidget* line : w.social.chat_bubbles) {
                auto* bubble = qobject_cast<ChatBubble*>(line);
                // The list may hold lines that are not chat bubbles; the cast gives null for them
                // and they are neither counted nor measured.
                bubbles += bubble ? 1 : 0;
                if (bubble && bubble->name_label()->elided()) {
                    faults << at + QStringLiteral("chat shows \"%1\"").arg(bubble->name_label()->shown_text());
                }
            }
            // Each callsign sent one line, so there must be as many bubbles as callsigns. Without
            // this count, a chat that showed nothing would pass.
            if (bubbles != callsigns.size()) {
                faults << at + QStringLiteral("%1 chat lines").arg(bubbles);
            }
            QListView* list = w.dashboard_ui.dashboard_station_list;
            StationProfileDelegate* delegate = w.dashboard_ui.dashboard_ripple_delegate;
            int rows = 0;
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                const QModelIndex index = list->model()->index(row, 0);
                // The first part of the split identity is the callsign alone, which is what the
                // row must paint in full. Rows without one do not stand for a station and are
                // passed over.
                const QString base = station_identity_parts(index.data(STATION_CALLSIGN_ROLE)).first;
                if (base.isEmpty()) {
                    continue;
                }
                ++rows;
                // The rows are painted by a delegate and have no widgets to inspect, so the
                // delegate is asked which text it would paint in this row's current rectangle. Any
                // difference from the callsign, such as an ellipsis, is a fault.
                const QString painted = delegate->painted_callsign(list->visualRect(index), index);
                if (painted != base) {
                    faults << at + QStringLiteral("Online Users shows \"%1\" for %2").arg(painted, base);
                }
            }
            // As with the bubbles, the count guards against an empty or partly filled list passing
            // for lack of rows to check.
            if (rows != callsigns.size()) {
                faults << at + QStringLiteral("Online Users lists %1 stations").arg(rows);
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The labels of the VOX card's threshold markers ("ACTIVATE -55 dB") show whole, inside the
    // meter and clear of the marker triangles, wherever the markers stand.
    void vox_labels_show_whole_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QSize>("size");
        int row = 0;
        for (const QString& family : test::desktop_families()) {
            for (const QSize size : {QSize(900, 600), QSize(1280, 800)}) {
                if (test::in_test_shard(row++)) {
                    QTest::addRow("%s, %d x %d", qPrintable(family), size.width(), size.height()) << family << size;
                }
            }
        }
    }

    void vox_labels_show_whole()
    {
        QFETCH(QString, family);
        QFETCH(QSize, size);
        QVERIFY2(test::use_family(family), qPrintable(family + QStringLiteral(" is not installed")));
        VoiceWindow v;
        TarvexWindow& w = *gateway_window(v, family, size);
        w.gateway_panel->gateway_ui.gateway_tabs->setCurrentIndex(1);
        // The meter belongs to the VOX method, so it is chosen on the RX tab before the layouts
        // settle. The visibility check that follows makes sure the geometry measured is that of a
        // meter on show.
        w.gateway_panel->gateway_ui.gateway_rx_mode->setCurrentText(QStringLiteral("VOX"));
        test::settle_layouts(&w);
        VoxThresholdMeter* meter = w.gateway_panel->gateway_ui.gateway_vox_meter;
        QVERIFY(meter->isVisibleTo(&w));
        const QFontMetricsF metrics(meter->font());
        const QRectF track = meter->track_rect();
        QStringList faults;
        // Pairs of activation and release, chosen for their places on the track: 3 dB apart near
        // either end (0 and -3, -57 and -60), in the middle, and far apart (-10 and -60). Labels
        // at the ends are the ones likely to leave the meter.
        const std::pair<double, double> thresholds[] = {{-55, -58}, {-30, -45}, {0, -3}, {-57, -60}, {-10, -60}};
        for (const auto& [activation, release] : thresholds) {
            meter->set_thresholds(activation, release);
            for (const bool above : {true, false}) {
                const QString word = above ? QStringLiteral("ACTIVATE") : QStringLiteral("RELEASE");
                // Read back from the meter instead of from the pair, so the label measured belongs
                // to the value the meter holds, even if it adjusted what it was given.
                const double db = above ? meter->activation_db : meter->release_db;
                const QString text = VoxThresholdMeter::label_text(word, db);
                // The activation label stands above the track and the release label below it; the
                // flag picks the side and has to agree with the word.
                const QRectF box = meter->label_rect(db, word, above);
                const QString at = QStringLiteral("\"%1\" in %2 x %3 at %4,%5: ")
                                       .arg(text)
                                       .arg(box.width())
                                       .arg(box.height())
                                       .arg(box.x())
                                       .arg(box.y());
                if (metrics.horizontalAdvance(text) > box.width() || metrics.height() > box.height() + 0.5) {
                    faults << at + QStringLiteral("needs %1 x %2").arg(metrics.horizontalAdvance(text)).arg(metrics.height());
                }
                // The box must lie wholly inside the meter; anything beyond the widget's edge
                // would not be painted.
                if (!QRectF(meter->rect()).contains(box)) {
                    faults << at + QStringLiteral("leaves the meter of %1 x %2").arg(meter->width()).arg(meter->height());
                }
                // The triangles reach 18 (scaled) beyond the track.
                if (above ? box.bottom() > track.top() - scaled_px(18) : box.top() < track.bottom() + scaled_px(18)) {
                    // An upper label must end at least scaled_px(18) above the track and a lower
                    // one start at least that far beneath it. Touching that limit exactly is
                    // allowed.
                    faults << at + QStringLiteral("runs into its marker");
                }
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // At 900 x 600 each tab of the Link page fits the window's width, whichever RX detection
    // method is chosen: its cards wrap under each other and the tab scrolls down, never
    // sideways; the Manual Test and RX Status cards stay in view.
    void link_page_fits_900x600_data()
    {
        // Gives one row per family and nothing else. Three later tests call this function for
        // their own rows, so a column added here would reach them as well.
        QTest::addColumn<QString>("family");
        int row = 0;
        for (const QString& family : test::desktop_families()) {
            if (test::in_test_shard(row++)) {
                QTest::newRow(qPrintable(family)) << family;
            }
        }
    }

    void link_page_fits_900x600()
    {
        QFETCH(QString, family);
        QVERIFY2(test::use_family(family), qPrintable(family + QStringLiteral(" is not installed")));
        VoiceWindow v;
        TarvexWindow& w = *gateway_window(v, family, QSize(900, 600));
        QTabWidget* tabs = w.gateway_panel->gateway_ui.gateway_tabs;
        QStringList faults;
        // Run after each change of tab or method, with a card that must be in view. A failed
        // QVERIFY in here leaves only this lambda; the test is marked as failed while the calls
        // after it still run.
        const auto check = [&](const QString& name, QWidget* card) {
            test::settle_layouts(&w);
            auto* scroll = qobject_cast<QScrollArea*>(tabs->currentWidget());
            QVERIFY(scroll);
            if (w.size() != QSize(900, 600)) {
                faults << name + QStringLiteral(": the window needs %1 x %2").arg(w.width()).arg(w.height());
            }
            // A scroll bar's maximum is above zero only when the contents are wider than the
            // viewport, and is then the number of pixels they stick out.
            if (scroll->horizontalScrollBar()->maximum() > 0) {
                faults << name + QStringLiteral(": scrolls %1 pixels sideways").arg(scroll->horizontalScrollBar()->maximum());
            }
            // The card's place is worked out relative to the viewport, so it allows for scrolling.
            // QRect's right edge is left + width - 1: in a viewport 600 wide, a card filling it
            // ends at 599 and passes, one ending at 600 does not. Only the horizontal place is
            // compared, as the tab may scroll down.
            const QRect in_view(card->mapTo(scroll->viewport(), QPoint(0, 0)), card->size());
            if (in_view.left() < 0 || in_view.right() >= scroll->viewport()->width()) {
                faults << name + QStringLiteral(": card at %1..%2 of %3")
                                     .arg(in_view.left())
                                     .arg(in_view.right())
                                     .arg(scroll->viewport()->width());
            }
            for (const QString& cut : cut_texts(&w)) {
                faults << name + QStringLiteral(": ") + cut;
            }
        };
        tabs->setCurrentIndex(0);
        check(QStringLiteral("TX"), w.gateway_panel->gateway_ui.gateway_ptt_test);
        tabs->setCurrentIndex(1);
        DetectionMethodSelector* method = w.gateway_panel->gateway_ui.gateway_rx_mode;
        // Each method shows different cards, so each is chosen in turn, and its name goes into the
        // fault text to tell which one did not fit.
        for (int i = 0; i < method->count(); ++i) {
            method->setCurrentIndex(i);
            check(QStringLiteral("RX, ") + method->currentText(), w.gateway_panel->gateway_ui.gateway_rx_state_status);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The Dashboard's tabs stand whole inside their strip's frame, FRIENDS at its right end
    // too, at 900 x 600 and at the default size; where the strip has room they share one width.
    void dashboard_tabs_stand_whole_in_their_strip_data() { link_page_fits_900x600_data(); }

    void dashboard_tabs_stand_whole_in_their_strip()
    {
        QFETCH(QString, family);
        QVERIFY2(test::use_family(family), qPrintable(family + QStringLiteral(" is not installed")));
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        w.setStyleSheet(test::with_font_family(w.styleSheet(), family));
        w.show();
        QAbstractButton* friends = w.dashboard_ui.dashboard_tab_buttons.value(QStringLiteral("FRIENDS"));
        QVERIFY(friends);
        // The strip is found through the button, as its parent. The tabs' geometry is given in the
        // parent's coordinates, which is why it can be compared with the strip's contents
        // rectangle without any mapping.
        auto* strip = qobject_cast<QFrame*>(friends->parentWidget());
        QVERIFY(strip);
        QStringList faults;
        for (const QSize size : {QSize(900, 600), compute_window_sizes(QSize(1280, 1024)).initial}) {
            w.resize(size);
            // FRIENDS is the current tab while the strip is measured, so the one at the right end
            // is checked in its chosen look.
            QTest::mouseClick(friends, Qt::LeftButton);
            const auto* row = qobject_cast<QBoxLayout*>(strip->layout());
            QVERIFY(row);
            test::settle_layouts(&w);
            const QString at = QStringLiteral("%1 x %2: ").arg(size.width()).arg(size.height());
            if (w.size() != size) {
                faults << at + QStringLiteral("the window needs %1 x %2").arg(w.width()).arg(w.height());
            }
            QSet<int> widths;
            for (QAbstractButton* tab : std::as_const(w.dashboard_ui.dashboard_tab_buttons)) {
                widths.insert(tab->width());
                // The contents rectangle leaves out the frame's border, so a tab that overlaps the
                // border counts as a fault even though it is still within the strip.
                if (!strip->contentsRect().contains(tab->geometry())) {
                    faults << at + QStringLiteral("\"%1\" at %2..%3 in a strip of %4..%5")
                                       .arg(tab->text())
                                       .arg(tab->geometry().left())
                                       .arg(tab->geometry().right())
                                       .arg(strip->contentsRect().left())
                                       .arg(strip->contentsRect().right());
                }
            }
            const int count = static_cast<int>(w.dashboard_ui.dashboard_tab_buttons.size());
            // The width left for the tabs once the gaps between them are taken off. With 4 tabs,
            // 400 pixels and a spacing of 4 this is 400 - 3 * 4 = 388, or 97 for each.
            const int room = row->contentsRect().width() - (count - 1) * row->spacing();
            int widest_text = 0;
            for (QAbstractButton* tab : std::as_const(w.dashboard_ui.dashboard_tab_buttons)) {
                // The minimum size hint stands for the least width that holds a tab's text with
                // its padding, and the largest of them decides whether an even share is possible.
                widest_text = std::max(widest_text, tab->minimumSizeHint().width());
            }
            // Where an even share holds the widest text, the tabs share one width (give or take
            // the pixel a division leaves over).
            const auto [narrowest, widest] = std::minmax_element(widths.cbegin(), widths.cend());
            // With 97 pixels each and a widest text of 90, widths of 97 and 98 pass and 95 and 98
            // do not. With a widest text of 110 an even share would cut it, so the tabs may
            // differ. FRIENDS was found above, so the set of widths is not empty.
            if (room / count >= widest_text && *widest - *narrowest > 1) {
                faults << at + QStringLiteral("tabs of %1 to %2 px in a strip with room for %3 each")
                                   .arg(*narrowest)
                                   .arg(*widest)
                                   .arg(room / count);
            }
            for (const QString& cut : cut_texts(strip)) {
                faults << at + cut;
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The channel editor's "Short description" over a 900 x 600 window shows at least two whole
    // lines of a description that fills them, none cut through its letters.
    void channel_editor_description_shows_whole_lines_data() { link_page_fits_900x600_data(); }

    void channel_editor_description_shows_whole_lines()
    {
        QFETCH(QString, family);
        QVERIFY2(test::use_family(family), qPrintable(family + QStringLiteral(" is not installed")));
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        w.setStyleSheet(test::with_font_family(w.styleSheet(), family));
        w.resize(900, 600);
        w.show();
        // Its owner edits it: the Details tab is the one shown.
        CreateChannelDialog dialog(QStringLiteral("K1ABC"), &w, channel_record(QStringLiteral("New England Ragchew")));
        dialog.show();
        // On a 900 x 600 screen a new window gets at most two thirds of its height, and
        // the layout's minimum where that is less.
        dialog.resize(std::min(dialog.sizeHint().width(), 900 * 2 / 3), 600 * 2 / 3);
        QTextEdit* edit = dialog.short_description_input;
        QVERIFY(edit->isVisible());
        // Turns 100 letters into words that can wrap: each run of nine becomes eight letters and a
        // space, so 99 of them give eleven words and one letter is left over. The length stays
        // 100, and the wide letter fills the lines quickly.
        edit->setPlainText(QString(100, QLatin1Char('w')).replace(QRegularExpression(QStringLiteral("w{9}")),
                                                                   QStringLiteral("wwwwwwww ")));
        test::settle_layouts(&dialog);
        const QImage shot = dialog.grab().toImage();
        if (!qEnvironmentVariableIsEmpty("TARVEX_SCREENSHOTS")) {
            shot.save(QStringLiteral("%1/editor-900x600-%2.png").arg(qEnvironmentVariable("TARVEX_SCREENSHOTS"), family));
        }
        QStringList faults;
        const QFontMetrics metrics = edit->fontMetrics();
        const int margin = static_cast<int>(std::ceil(edit->document()->documentMargin()));
        // The document keeps its margin above and below the text, so both are taken off. With a
        // margin of 4 and lines of 15, a viewport of 38 leaves 30 and passes; one of 37 leaves 29
        // and cuts the second line.
        const int room = edit->viewport()->height() - 2 * margin;
        if (room < 2 * metrics.lineSpacing()) {
            faults << QStringLiteral("%1 pixels for lines of %2 in a box %3 high")
                          .arg(room)
                          .arg(metrics.lineSpacing())
                          .arg(edit->height());
        }
        // Its rows kept whole, the dialog still fits that screen under a title bar.
        if (dialog.height() > 600 - 40) {
            // The resize above asked for a height of 400, so anything more was forced by the
            // layout's minimum. Up to 560 is accepted.
            faults << QStringLiteral("the dialog is %1 high").arg(dialog.height());
        }
        for (const QString& cut : cut_texts(dialog.details_tab)) {
            faults << cut;
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The Recordings tab at the window's default size lists a good number of rows and shows
    // its column titles and filter whole.
    void recordings_tab_fits_the_default_window_data() { link_page_fits_900x600_data(); }

    void recordings_tab_fits_the_default_window()
    {
        QFETCH(QString, family);
        QVERIFY2(test::use_family(family), qPrintable(family + QStringLiteral(" is not installed")));
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        w.setStyleSheet(test::with_font_family(w.styleSheet(), family));
        const QSize size = compute_window_sizes(QSize(1280, 1024)).initial;
        w.resize(size);
        w.show();
        w._select_page(PAGE_AUDIO);
        QTableView* table = w.recordings_ui.recordings_table;
        QTabWidget* tabs = nullptr;
        // Climbs from the table to the nearest tab widget around it, so the test does not need a
        // name for that widget. Without one the loop ends at the top of the window with a null
        // pointer, which the check below reports.
        for (QWidget* up = table->parentWidget(); up && !tabs; up = up->parentWidget()) {
            tabs = qobject_cast<QTabWidget*>(up);
        }
        QVERIFY(tabs);
        // Takes the last tab as the one with the recordings; a tab added after it would call for a
        // change here.
        tabs->setCurrentIndex(tabs->count() - 1);
        test::settle_layouts(&w);
        QStringList faults;
        if (w.size() != size) {
            faults << QStringLiteral("the window needs %1 x %2").arg(w.width()).arg(w.height());
        }
        const int row_height = table->verticalHeader()->defaultSectionSize();
        // Counts whole rows only: with rows of 30, a viewport of 180 gives 6 and passes, one of
        // 179 gives 5 and does not. The lower bound of 1 keeps a row height of zero from dividing
        // by zero.
        const int rows = table->viewport()->height() / std::max(1, row_height);
        if (rows < 6) {
            faults << QStringLiteral("%1 rows in view").arg(rows);
        }
        QHeaderView* header = table->horizontalHeader();
        for (int column = 0; column < header->count(); ++column) {
            const QString title = table->model()->headerData(column, Qt::Horizontal).toString();
            const int needed = header->fontMetrics().horizontalAdvance(title);
            // A column that ends past the viewport could be reached only by scrolling sideways, so
            // that is reported first. Its title's width is compared only when the column is in
            // view.
            if (header->sectionViewportPosition(column) + header->sectionSize(column) > header->viewport()->width()) {
                faults << QStringLiteral("column \"%1\" beyond the table's width").arg(title);
            } else if (header->sectionSize(column) < needed) {
                faults << QStringLiteral("column \"%1\" %2 < %3").arg(title).arg(header->sectionSize(column)).arg(needed);
            }
        }
        QComboBox* direction = w.recordings_ui.recording_direction;
        // Each entry is measured, not just the chosen one, as a user may pick the longest. The
        // style is asked for the edit field's rectangle, which leaves out the arrow and the frame
        // that the combo box's own width includes.
        for (int i = 0; i < direction->count(); ++i) {
            QStyleOptionComboBox option;
            option.initFrom(direction);
            const QRect text = direction->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                                  QStyle::SC_ComboBoxEditField, direction);
            if (direction->fontMetrics().horizontalAdvance(direction->itemText(i)) > text.width()) {
                faults << QStringLiteral("\"%1\" in %2").arg(direction->itemText(i)).arg(text.width());
            }
        }
        for (const QString& cut : cut_texts(&w)) {
            faults << cut;
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

private:
    // Operating as the link identity, the window at `size` on its Link page.
    static TarvexWindow* gateway_window(VoiceWindow& v, const QString& family, const QSize& size)
    {
        TarvexWindow& w = *v.window;
        w.setStyleSheet(test::with_font_family(w.styleSheet(), family));
        w.resize(size);
        w.show();
        // The Link page opens only for a link or repeater identity, so the role is set and the
        // window refreshed before the page is selected. The window returned still belongs to the
        // VoiceWindow passed in and must not be used after that is gone.
        w.identity.active_station_role = QStringLiteral("link");
        w._refresh_role_dependent_ui();
        w._select_page(PAGE_GATEWAY);
        return &w;
    }

    double saved_scale_ = 0.75;
};

// The test class is declared in a .cpp file, so the code moc generates for it has to be included
// here at the end, after the class is complete.
TARVEX_TEST_MAIN(TestTextFitStates)
#include "tst_text_fit_states.moc"
