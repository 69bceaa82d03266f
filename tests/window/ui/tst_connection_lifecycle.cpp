// Connecting, the reconnect back-off, the channel memory, the server profiles and the
// identity switch of the main window. Time runs on a hand-moved clock; the reconnect
// timers are checked by their intervals and fired by calling their slots.

#include "session/constants.h"
#include "session/session_keys.h"
#include "support/log_capture.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/harness_window.h"
#include "support/wire_harness.h"
#include "window/connection_rules.h"
#include "window/ui/nav_button.h"
#include "window/ui/tarvex_window.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

using namespace tarvex;

// Drives a real TarvexWindow through connecting, losing and regaining a server, with fake servers,
// prompts and clock around it. Each test builds its own window, sets state directly or through the
// input fields, calls the window's slots and then reads the sidebar, the timers, the prompts and
// the stored settings. init gives every test fresh settings and servers, while the clock and the
// other services live as long as the class. Client events stay in the window's queue unless a test
// starts the event timer, so most tests see what a call does by itself, before any server answer
// is handled.
class ConnectionLifecycleTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempSettings> temp;
    // Every window talks to these loopback fakes only.
    std::unique_ptr<test::WireHarness> harness;
    // prompts and clock are references into this object, so it has to be declared before them:
    // members are initialised in the order of their declaration.
    test::HarnessWindowServices services;
    test::FakePrompts& prompts = services.prompts;
    test::FakeClock& clock = services.clock;

    std::unique_ptr<TarvexWindow> make_window()
    {
        // The drain belongs to the dispatcher's tests; here the events stay queued.
        return test::make_harness_window(services, *harness);
    }

    static QString sidebar(const TarvexWindow& window) { return window.shell_ui.sidebar_server->text(); }

private slots:
    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        harness = std::make_unique<test::WireHarness>();
        // Assigns into the existing object, so the prompts reference stays valid and only the
        // recorded calls start afresh. The clock is not set back here; tests may rely on how far
        // they advance it, not on its absolute time.
        prompts = test::FakePrompts();
    }
    void cleanup()
    {
        // Goes in the reverse order of init. The window is a local of the test function and is
        // already destroyed here, also when a failed check returned early, so it never outlives
        // the servers it talks to.
        harness.reset();
        temp.reset();
    }

    void rules_of_the_back_off_and_the_countdown()
    {
        // The index runs past the table on purpose: from the fifth attempt on the delay stays at
        // 30 seconds, and a larger index must not read beyond the end.
        const QList<int> expected = {1000, 2000, 5000, 10000, 30000, 30000, 30000};
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(reconnect_delay_ms(i), expected.at(i));
        }
        // Deadline first, then the current time. The rest is rounded up, so 1.8 seconds show as 2
        // and exactly 1.0 as 1; a deadline already passed gives 0, not a negative number.
        QCOMPARE(countdown_seconds(10.0, 8.2), 2);
        QCOMPARE(countdown_seconds(10.0, 9.0), 1);
        QCOMPARE(countdown_seconds(10.0, 10.5), 0);
        // The result becomes one part of a settings key. Trimming and lower case make different
        // spellings share one memory, and a blank name gets "default" so that this part of the key
        // is not empty.
        QCOMPARE(channel_session_station("  K1abc-L "), QString("k1abc-l"));
        QCOMPARE(channel_session_station("  "), QString("default"));
    }

    void port_field_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("usable");
        QTest::newRow("plain") << "8765" << true;
        QTest::newRow("blanks around") << " 8765 " << true;
        QTest::newRow("lowest") << "1" << true;
        QTest::newRow("highest") << "65535" << true;
        QTest::newRow("zero") << "0" << false;
        // A 16-bit port would turn this into 4464 and connect somewhere else.
        QTest::newRow("wraps in 16 bits") << "70000" << false;
        // Too long even for the 64-bit result of port_number, unlike 70000, which fits there and
        // has to be caught by the range check.
        QTest::newRow("huge") << "99999999999999999999999" << false;
        QTest::newRow("negative") << "-80" << false;
        QTest::newRow("fraction") << "80.5" << false;
        QTest::newRow("words") << "port" << false;
        QTest::newRow("empty") << "" << false;
    }

    void port_field()
    {
        QFETCH(QString, text);
        QFETCH(bool, usable);
        const std::optional<qint64> port = port_number(text);
        // A text may be refused by the parser or by the range check; the rows only fix the joint
        // result. The order matters, because an empty optional must not be dereferenced.
        QCOMPARE(port.has_value() && port_in_range(*port), usable);
    }

    void permanent_login_texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("permanent");
        QTest::newRow("already connected") << "Station name already connected" << true;
        // The phrase is found inside a longer text and without regard to case, so a prefix from
        // the server or a different spelling does not turn a permanent refusal into a retry.
        QTest::newRow("rule, any case") << "Login failed: STATION NAME MUST BE 3-16 chars" << true;
        QTest::newRow("rejected") << "login Rejected by server" << true;
        QTest::newRow("heartbeat") << "Heartbeat timed out" << false;
        QTest::newRow("closed") << "Server closed the connection" << false;
        QTest::newRow("takeover") << TAKEOVER_OFFER_TEXT << false;
    }

    void permanent_login_texts()
    {
        QFETCH(QString, text);
        QFETCH(bool, permanent);
        QCOMPARE(is_permanent_login_error(text), permanent);
    }

    // Walks through six failed attempts. Each pass starts the countdown, checks the sidebar near
    // the end of the wait, calls the attempt slot as the timer would, and ends the client's worker
    // so that the next pass starts clean. The event loop is not run by the test, so the real
    // timers do not interfere with the hand-moved clock.
    void countdown_grows_and_shows_whole_seconds()
    {
        auto window = make_window();
        // Nothing listens there: every attempt fails at once.
        window->settings_ui.port_input->setText("9");
        QTimer* attempt = window->connection.reconnect_timer;
        QTimer* countdown = window->connection.reconnect_countdown_timer;
        const QList<int> delays = {1000, 2000, 5000, 10000, 30000, 30000};
        for (int delay : delays) {
            window->_start_auto_reconnect_countdown();
            QVERIFY(attempt->isActive());
            QVERIFY(attempt->isSingleShot());
            QCOMPARE(attempt->interval(), delay);
            QVERIFY(countdown->isActive());
            QCOMPARE(window->connection.connection_state, QString("reconnecting"));
            QCOMPARE(sidebar(*window), QString("USA Server - Reconnecting in %1s").arg(delay / 1000));
            QCOMPARE(window->shell_ui.sidebar_status_card->property("connectionState").toString(), QString("offline"));
            // Leaves 0.3 seconds, which round up to 1. For the 5000 ms delay the clock moves 4.7
            // seconds here and the last 0.3 below, so the attempt falls exactly on its deadline.
            clock.advance(delay / 1000.0 - 0.3);
            window->_update_reconnect_countdown();
            QCOMPARE(sidebar(*window), QString("USA Server - Reconnecting in 1s"));
            clock.advance(0.3);
            window->_attempt_auto_reconnect();
            QVERIFY(!countdown->isActive());
            QCOMPARE(sidebar(*window), QString("USA Server - Reconnecting"));
            // The attempt fails so fast that its worker may be gone already. Either a living
            // worker or an event it left in the queue proves that the attempt was really started.
            QVERIFY(window->client->worker_alive() || !window->events->empty());
            window->client->disconnect(true);
        }
        // Starting a connection by hand begins the back-off again.
        window->_toggle_connection();
        // Ends the attempt at the client, not through the window, so the manual-disconnect flag
        // stays unset. With that flag the next countdown would be refused and the interval would
        // still be the old 30000.
        window->client->disconnect(true);
        window->_start_auto_reconnect_countdown();
        QCOMPARE(attempt->interval(), 1000);
    }

    void no_countdown_without_a_reason_to_reconnect_data()
    {
        // Each row has exactly one reason against reconnecting and leaves the other two conditions
        // favourable, so dropping one of the checks makes its own row fail.
        QTest::addColumn<bool>("manual");
        QTest::addColumn<bool>("auto_reconnect");
        QTest::addColumn<bool>("connected");
        QTest::newRow("manual disconnect") << true << true << false;
        QTest::newRow("auto-reconnect off") << false << false << false;
        QTest::newRow("still connected") << false << true << true;
    }

    void no_countdown_without_a_reason_to_reconnect()
    {
        QFETCH(bool, manual);
        QFETCH(bool, auto_reconnect);
        QFETCH(bool, connected);
        auto window = make_window();
        window->settings_ui.auto_reconnect_checkbox->setChecked(auto_reconnect);
        window->connection._manual_disconnect_requested = manual;
        window->connection.is_connected = connected;
        window->_start_auto_reconnect_countdown();
        QVERIFY(!window->connection.reconnect_timer->isActive());
        QVERIFY(!window->connection.reconnect_countdown_timer->isActive());
        // A refused start must not use up a step of the back-off; otherwise the next genuine loss
        // would wait longer than 1000 ms.
        QCOMPARE(window->connection._reconnect_attempt_index, 0);
    }

    void switching_auto_reconnect_off_stops_the_countdown_and_drops_the_target()
    {
        auto window = make_window();
        window->connection._rejoin_channel_after_reconnect = "chn_x";
        window->connection._reconnect_active_channel_id = "chn_x";
        window->_start_auto_reconnect_countdown();
        // setChecked signals only a real change, so the box has to be on before this line for its
        // handler to run. The handler works at once: the timers, both channel ids and the stored
        // setting can be checked without an event loop.
        window->settings_ui.auto_reconnect_checkbox->setChecked(false);
        QVERIFY(!window->connection.reconnect_timer->isActive());
        QVERIFY(!window->connection.reconnect_countdown_timer->isActive());
        QVERIFY(window->connection._rejoin_channel_after_reconnect.isEmpty());
        QVERIFY(window->connection._reconnect_active_channel_id.isEmpty());
        QCOMPARE(temp->settings()->value(keys::AUTO_RECONNECT).toBool(), false);
        // With the box off a later loss must not bring the countdown back, so stopping the running
        // timers alone would not be enough.
        window->_start_auto_reconnect_countdown();
        QVERIFY(!window->connection.reconnect_timer->isActive());
    }

    void refused_inputs_data()
    {
        // Each row spoils one field and keeps the other two valid, so the expected warning can
        // come from that field only. A host of blanks counts as no host, and the 17-character name
        // is one past the limit of 16.
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("warning");
        const QString port_text = "Enter a valid numeric port.";
        QTest::newRow("port not a number") << "127.0.0.1" << "80a" << "K1ABC" << port_text;
        QTest::newRow("port past 65535") << "127.0.0.1" << "70000" << "K1ABC" << port_text;
        QTest::newRow("port zero") << "127.0.0.1" << "0" << "K1ABC" << port_text;
        QTest::newRow("no host") << "  " << "8765" << "K1ABC" << "Enter the server IP or hostname.";
        QTest::newRow("17 characters") << "127.0.0.1" << "8765" << "K1ABCDEFGHIJKLMNO" << STATION_NAME_RULE_TEXT;
        QTest::newRow("blank inside") << "127.0.0.1" << "8765" << "K1 ABC" << STATION_NAME_RULE_TEXT;
    }

    void refused_inputs()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, station);
        QFETCH(QString, warning);
        auto window = make_window();
        window->settings_ui.server_input->setText(host);
        window->settings_ui.port_input->setText(port);
        // The name used for a login comes from the active identity, so it is planted there and not
        // typed into a field.
        window->identity.active_station_callsign = station;
        window->_toggle_connection();
        QCOMPARE(prompts.count("warning"), 1);
        QCOMPARE(prompts.last("warning")->title, QString("Tarvex"));
        QCOMPARE(prompts.last("warning")->text, warning);
        QVERIFY(!window->client->worker_alive());
        QCOMPARE(window->connection.connection_state, QString("offline"));
        // The checks come before anything starts: no worker, no change of state and no event, so a
        // refused input leaves nothing to clean up.
        QVERIFY(window->events->empty());

        // An automatic attempt stops silently on the same inputs.
        window->_attempt_auto_reconnect();
        // The count is still the 1 from the manual try. A warning on each automatic attempt would
        // put up a new dialog at every step of the back-off.
        QCOMPARE(prompts.count("warning"), 1);
        QVERIFY(!window->client->worker_alive());
        QVERIFY(window->events->empty());
    }

    void manual_disconnect_stops_reconnecting()
    {
        auto window = make_window();
        // Set by hand so that the toggle takes its disconnect branch without a real login. The
        // timers and the channel id are planted for the same reason: each needs something to stop
        // or to clear.
        window->connection.is_connected = true;
        window->connection._rejoin_channel_after_reconnect = "chn_x";
        window->connection.reconnect_timer->start();
        window->connection.reconnect_countdown_timer->start();
        window->_toggle_connection();
        QVERIFY(window->connection._manual_disconnect_requested);
        QVERIFY(window->connection._rejoin_channel_after_reconnect.isEmpty());
        QVERIFY(!window->connection.reconnect_timer->isActive());
        QVERIFY(!window->connection.reconnect_countdown_timer->isActive());
        // The flag outlasts the disconnect itself. A loss reported afterwards must not start a
        // countdown against the user's wish.
        window->_start_auto_reconnect_countdown();
        QVERIFY(!window->connection.reconnect_timer->isActive());
    }

    void sidebar_card_texts_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("card");
        // The shown text is the profile's label, a dash and the state's text. "online" has a fixed
        // text, the other states show the one passed in and fall back to a default of their own
        // when it is empty. An unknown profile is shown as the USA server.
        QTest::newRow("online ignores its text") << "usa" << "online" << "whatever" << "USA Server - Connected"
                                                 << "online";
        QTest::newRow("state is normalised") << "local" << " ONLINE " << "" << "Local Server - Connected" << "online";
        QTest::newRow("reconnecting default") << "usa" << "reconnecting" << "" << "USA Server - Reconnecting"
                                              << "offline";
        QTest::newRow("error text") << "usa" << "error" << "Heartbeat timed out" << "USA Server - Heartbeat timed out"
                                    << "offline";
        QTest::newRow("empty state") << "usa" << "" << "" << "USA Server - Offline" << "offline";
        QTest::newRow("markup stays text") << "usa" << "error" << "<b>x</b>" << "USA Server - <b>x</b>" << "offline";
        QTest::newRow("unknown profile") << "mars" << "connecting" << "Connecting" << "USA Server - Connecting"
                                         << "offline";
    }

    void sidebar_card_texts()
    {
        QFETCH(QString, profile);
        QFETCH(QString, state);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(QString, card);
        auto window = make_window();
        window->connection.server_profile = profile;
        // Planted so that the last check can tell a cleared tooltip from one that was never set.
        window->shell_ui.sidebar_server->setToolTip("earlier error");
        window->_set_connection_state(state, text);
        QCOMPARE(sidebar(*window), shown);
        // A QLabel left at its default guesses the format and would render <b>x</b> as bold. The
        // text can carry an error message, so it has to be shown literally.
        QCOMPARE(window->shell_ui.sidebar_server->textFormat(), Qt::PlainText);
        // The card knows fewer states than the connection: in these rows "connecting",
        // "reconnecting" and "error" all end as "offline".
        QCOMPARE(window->shell_ui.sidebar_status_card->property("connectionState").toString(), card);
        // An error tooltip stays until the next "online".
        QCOMPARE(window->shell_ui.sidebar_server->toolTip().isEmpty(), card == "online");
    }

    // Capture and storage are two steps. Capture fills the ids in the connection state for the
    // next reconnect, persist writes them to the settings for a later start. The audio test
    // channel is left out of both, as if nothing had been joined.
    void channel_memory_per_identity_data()
    {
        QTest::addColumn<QString>("joined");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("captured");
        QTest::newRow("a channel") << "chn_club" << "chn_club" << true;
        QTest::newRow("audio test") << AUDIO_TEST_CHANNEL_ID << "" << false;
        QTest::newRow("nothing joined") << "" << "" << false;
    }

    void channel_memory_per_identity()
    {
        QFETCH(QString, joined);
        QFETCH(QString, stored);
        QFETCH(bool, captured);
        auto window = make_window();
        // A value from earlier, to show that persisting overwrites this shared entry only when
        // there is a real channel to store. The entries of the identity are emptied instead.
        temp->settings()->setValue(keys::PRESENCE_LAST_JOINED_CHANNEL_ID, "chn_before");
        // Without this guard the last row would put one empty id into the list of joined channels,
        // which is not the same as having joined none.
        if (!joined.isEmpty()) {
            window->channels.dashboard_joined_channel_ids = {joined};
            window->server.current_channel_id = joined;
        }
        window->_capture_channel_session_for_reconnect();
        QCOMPARE(window->connection._rejoin_channel_after_reconnect, captured ? joined : QString());
        QCOMPARE(window->connection._reconnect_active_channel_id, captured ? joined : QString());

        window->_persist_channel_session_state();
        const auto store = temp->settings();
        // The key holds the callsign in lower case, K1ABC as k1abc, so every identity remembers
        // its own channel and the spelling of its name does not matter.
        QCOMPARE(window->_channel_session_settings_key("joined_channel_id"),
                 QString("connection/session/k1abc/joined_channel_id"));
        QCOMPARE(store->value("connection/session/k1abc/joined_channel_id").toString(), stored);
        QCOMPARE(store->value("connection/session/k1abc/active_channel_id").toString(), stored);
        QCOMPARE(store->value(keys::PRESENCE_LAST_JOINED_CHANNEL_ID).toString(),
                 stored.isEmpty() ? QString("chn_before") : stored);
        QCOMPARE(window->_persisted_rejoin_channel_id(), stored);
    }

    void stored_rejoin_channel_is_trimmed_and_never_the_audio_test()
    {
        auto window = make_window();
        const QString key = window->_channel_session_settings_key("joined_channel_id");
        temp->settings()->setValue(key, "  chn_club ");
        QCOMPARE(window->_persisted_rejoin_channel_id(), QString("chn_club"));
        // Filtered on reading too, so a stored audio test id is not rejoined even though
        // persisting would not have written it.
        temp->settings()->setValue(key, AUDIO_TEST_CHANNEL_ID);
        QCOMPARE(window->_persisted_rejoin_channel_id(), QString());
        // Capture keeps nothing while auto-reconnect is off.
        window->settings_ui.auto_reconnect_checkbox->setChecked(false);
        window->channels.dashboard_joined_channel_ids = {"chn_club"};
        window->_capture_channel_session_for_reconnect();
        QVERIFY(window->connection._rejoin_channel_after_reconnect.isEmpty());
    }

    void profile_switch_while_offline_only_prepares_the_next_connection()
    {
        auto window = make_window();
        // While offline a profile switch fills in the host and port, marks the button and stores
        // the choice, but neither starts a worker nor schedules a connection. The sidebar then
        // shows the bare label without a state.
        window->_apply_server_profile("local", true);
        QCOMPARE(window->connection.server_profile, QString("local"));
        QCOMPARE(window->settings_ui.server_input->text(), QString("127.0.0.1"));
        QCOMPARE(window->settings_ui.port_input->text(), QString::number(DEFAULT_SERVER_PORT));
        QCOMPARE(sidebar(*window), QString("Local Server"));
        QVERIFY(window->settings_ui.server_profile_buttons.value("local")->isChecked());
        QCOMPARE(temp->settings()->value(keys::SERVER_PROFILE).toString(), QString("local"));
        QVERIFY(!window->client->worker_alive());
        QVERIFY(window->findChildren<QTimer*>("profile_switch_connection").isEmpty());

        // An unknown name falls back to the USA profile; it does not keep the local one that was
        // active until now.
        window->_apply_server_profile("nowhere");
        QCOMPARE(window->connection.server_profile, QString("usa"));
        QCOMPARE(window->settings_ui.server_input->text(), DEFAULT_PUBLIC_SERVER);
    }

    void identity_switch_refusals_data()
    {
        QTest::addColumn<QString>("callsign");
        QTest::addColumn<QString>("busy");
        QTest::addColumn<QString>("warning");
        // A callsign outside the known identities is refused with a warning. The PTT rows use a
        // valid one and raise a single flag each, so each flag must be enough to refuse. Choosing
        // the active identity again, in any case, is no error and stays silent.
        QTest::newRow("unknown") << "W9XYZ" << "" << "That identity is no longer available.";
        QTest::newRow("transmitting") << "K1ABC-L" << "is_transmitting" << "Release PTT before switching identities.";
        QTest::newRow("requested") << "K1ABC-L" << "ptt_request_active" << "Release PTT before switching identities.";
        QTest::newRow("waiting") << "K1ABC-L" << "ptt_waiting" << "Release PTT before switching identities.";
        QTest::newRow("the same one") << "k1abc" << "" << "";
    }

    void identity_switch_refusals()
    {
        QFETCH(QString, callsign);
        QFETCH(QString, busy);
        QFETCH(QString, warning);
        auto window = make_window();
        window->ptt.is_transmitting = busy == "is_transmitting";
        window->ptt.ptt_request_active = busy == "ptt_request_active";
        window->ptt.ptt_waiting = busy == "ptt_waiting";
        window->_switch_station_identity(callsign);
        QCOMPARE(window->identity.active_station_callsign, QString("K1ABC"));
        QCOMPARE(window->identity.active_station_role, QString("user"));
        // A successful switch sets this flag even while offline, so finding it unset shows that
        // the refusal came before the switch touched the connection.
        QVERIFY(!window->connection._manual_disconnect_requested);
        if (warning.isEmpty()) {
            QCOMPARE(prompts.count("warning"), 0);
        } else {
            QCOMPARE(prompts.count("warning"), 1);
            QCOMPARE(prompts.last("warning")->title, QString("Operating identity"));
            QCOMPARE(prompts.last("warning")->text, warning);
        }
    }

    void identity_switch_while_offline_starts_nothing()
    {
        auto window = make_window();
        // Blanks and case are ignored in the search, but the window takes over the callsign as the
        // identity spells it, together with its role and display name.
        window->_switch_station_identity(" k1abc-r ");
        QCOMPARE(window->identity.active_station_callsign, QString("K1ABC-R"));
        QCOMPARE(window->identity.active_station_role, QString("repeater"));
        QCOMPARE(window->identity.active_station_display_name, QString("Ann Repeater"));
        QCOMPARE(window->_current_station_name(), QString("K1ABC-R"));
        QCOMPARE(temp->settings()->value(keys::IDENTITY_ACTIVE_ROLE).toString(), QString("repeater"));
        // This flag also blocks the automatic countdown, so a switch made offline stays offline
        // until the user connects.
        QVERIFY(window->connection._manual_disconnect_requested);
        QVERIFY(window->findChildren<QTimer*>("identity_switch_connection").isEmpty());
        QVERIFY(!window->client->worker_alive());
        QCOMPARE(window->_channel_session_settings_key("joined_channel_id"),
                 QString("connection/session/k1abc-r/joined_channel_id"));
    }

    // Signed in and idle, the window gets a latency answer for every ping: the settings
    // file is left as it is, and the time of the last answer reaches it at shutdown.
    void idle_connection_leaves_the_settings_file_alone()
    {
        auto window = make_window();
        // Copied now because on_disk reads the file once more after the window and its settings
        // object are gone.
        const QString file_name = window->settings->fileName();
        const auto on_disk = [&file_name]() {
            QFile file(file_name);
            const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            // The time and the contents are compared together: a rewrite with identical bytes
            // would slip past a comparison of the text alone.
            return std::make_pair(QFileInfo(file_name).lastModified(), text);
        };
        harness->voice.answer_pings(true);
        // Here the events must be handled: without the timer the login answer would stay in the
        // queue and is_connected would never become true.
        window->server.event_timer->start();
        window->_toggle_connection();
        QTRY_VERIFY_WITH_TIMEOUT(window->connection.is_connected, 5000);
        QTRY_VERIFY(window->shell_ui.sidebar_latency->text().endsWith(" ms"));
        // What connecting changed is written in a quiet turn of its own: wait until the
        // file has stood still for two seconds.
        auto settled = on_disk();
        // Eight equal readings 250 ms apart make the two seconds, and any change starts the count
        // again. The limit of 60 rounds ends the wait after about 15 seconds even if the file
        // keeps changing; the comparison further down then decides.
        for (int still = 0, i = 0; still < 8 && i < 60; ++i) {
            QTest::qWait(250);
            const auto now = on_disk();
            still = now == settled ? still + 1 : 0;
            settled = now;
        }
        const int pings = harness->voice.count("ping");
        for (int i = 0; i < 12; ++i) {
            // Moving the clock gives each round a time of its own, so the value can match only
            // after an answer was handled in this round. It is read through the window's settings
            // object, which must know the new time although the file does not change.
            clock.advance(0.5);
            const double answered = clock.wall_time();
            QTRY_COMPARE(window->settings->value(keys::LAST_LATENCY_UPDATE).toDouble(), answered);
            QTest::qWait(100);
        }
        QVERIFY(harness->voice.count("ping") >= pings + 12);
        QVERIFY(window->connection.is_connected);
        QVERIFY2(on_disk() == settled, on_disk().second.constData());

        // Has to be read before the reset, which destroys the window and thereby stands for the
        // shutdown. The file is then searched as text and the number compared as a double, so its
        // written form does not matter.
        const double last = window->settings->value(keys::LAST_LATENCY_UPDATE).toDouble();
        window.reset();
        const QString text = QString::fromUtf8(on_disk().second);
        const QRegularExpressionMatch written = QRegularExpression("last_latency_update=(\\S+)").match(text);
        QVERIFY2(written.hasMatch(), qPrintable(text));
        QCOMPARE(written.captured(1).toDouble(), last);
    }

    void leaving_a_gateway_identity_leaves_the_gateway_page()
    {
        auto window = make_window();
        window->_switch_station_identity("K1ABC-L");
        window->_select_page(PAGE_GATEWAY);
        QCOMPARE(window->shell_ui.pages->currentIndex(), int(PAGE_GATEWAY));
        QCOMPARE(window->shell_ui.gateway_nav_button->property("gatewayUnavailable").toBool(), false);
        window->_switch_station_identity("K1ABC");
        QCOMPARE(window->shell_ui.pages->currentIndex(), int(PAGE_DASHBOARD));
        QCOMPARE(window->shell_ui.gateway_nav_button->property("gatewayUnavailable").toBool(), true);
        // The button stays in place and is only marked unavailable. isVisibleTo asks whether it
        // would show if the window did, so the check also holds for a window that is not on
        // screen.
        QVERIFY(window->shell_ui.gateway_nav_button->isVisibleTo(window.get()));
        // The return to the dashboard belongs to the switch and happens silently, without a dialog
        // about the page.
        QCOMPARE(prompts.count("information"), 0);
    }

    void identity_switch_during_a_slow_ticket_connects_under_the_new_callsign()
    {
        // Hides the member of the same name, so the test can use the object directly instead of
        // going through the pointer.
        test::WireHarness& harness = *this->harness;
        // Longer than the disconnect's wait for the worker: without cutting the ticket
        // call short the old attempt would still be alive when the new one is due.
        harness.route_ticket(
            test::FakeWebApi::Response::json(200, QVariantMap{{"login_ticket", test::WireHarness::TICKET}}).delayed(2600));
        auto window = make_window();
        window->_toggle_connection();
        QCOMPARE(sidebar(*window), QString("USA Server - Connecting"));
        // The first request has to be under way before the route changes. Otherwise the old
        // attempt could get the quick answer and log in, and there would be no slow call to cut
        // short.
        QVERIFY(harness.wait_for_ticket_requests(1));
        harness.route_ticket(
            test::FakeWebApi::Response::json(200, QVariantMap{{"login_ticket", test::WireHarness::TICKET}}));

        // Begins after the first connection was started, so the log searched at the end covers
        // only the switch and what follows it.
        test::LogCapture log;
        window->_switch_station_identity("K1ABC-L");
        QCOMPARE(window->identity.active_station_callsign, QString("K1ABC-L"));
        // The switch's reconnect and its retries run on this thread's event loop.
        QTRY_COMPARE_WITH_TIMEOUT(harness.voice.count("login"), 1, 8000);
        QCOMPARE(harness.voice.last("login").value("station").toString(), QString("K1ABC-L"));
        // Asks the client, not the window: the window learns of the login from queued events,
        // which this test does not drain.
        QTRY_VERIFY_WITH_TIMEOUT(window->client->connected(), 5000);
        // Counted again once connected. A second login would mean that the old attempt under K1ABC
        // had survived the switch, and a connect still pending would mean another one was about to
        // follow.
        QCOMPARE(harness.voice.count("login"), 1);
        QVERIFY(!window->connection._pending_connect.has_value());
        // The switch's disconnect abandoned the old ticket call: the new attempt did not
        // have to wait for the old worker.
        QVERIFY(!test::log_contains(log, "waits for the previous connection to end"));
        // Ends the live connection while the window and the fake servers still exist.
        window->client->disconnect(true);
    }
};

TARVEX_TEST_MAIN(ConnectionLifecycleTest)
#include "tst_connection_lifecycle.moc"
