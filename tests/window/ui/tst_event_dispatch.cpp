// The window's event dispatcher: events are posted straight into the window's queue
// and drained by hand, and once end to end through the loopback voice server.

#include "session/constants.h"
#include "session/session_keys.h"
#include "social/ui/chat_text.h"
#include "social/ui/chat_widgets.h"
#include "support/log_capture.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/harness_window.h"
#include "support/wire_harness.h"
#include "support/ui/chat_driver.h"
#include "support/ui/drain_tick.h"
#include "window/connection_rules.h"
#include "window/ui/tarvex_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QFile>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <thread>

using namespace tarvex;

namespace {

// Leaves "name" out of the record altogether when no name is given: the default QString() is null,
// while an empty but non-null name would be stored. So channel("chn_bare") holds only
// "channel_id", and the combo test relies on that to see a nameless channel listed under its id.
QVariantMap channel(const QString& id, const QString& name = QString())
{
    QVariantMap record{{"channel_id", id}};
    if (!name.isNull()) {
        record.insert("name", name);
    }
    return record;
}

// Tests address these records by position: 0 is the worldwide channel, 1 the audio test, 2
// chn_club. channel_counts() lines its expected values up with them, and
// channel_list_fills_the_combo() renames index 2 and removes index 1. The size counts too, since a
// test that creates one channel expects four and one that creates two expects five.
QVariantList three_channels()
{
    return {channel(WORLDWIDE_CHANNEL_ID, "Worldwide Channel"), channel(AUDIO_TEST_CHANNEL_ID, "Audio Test"),
            channel("chn_club", "Club Net")};
}
}  // namespace

// Each test builds its own window, sets the state it needs straight on the window's parts, posts
// events and checks state, labels, prompts and settings afterwards. Events are applied in one of
// two ways: by calling _process_network_events() directly, which finishes before the next line, or
// by starting event_timer and waiting with QTRY_ checks. Tests that need real logins or join
// requests connect to the loopback server in the harness.
class EventDispatchTest : public QObject {
    Q_OBJECT

private:
    // Created before the harness in init() and released after it in cleanup(). The windows are
    // locals of the test functions, so they are gone before either of them.
    std::unique_ptr<test::TempSettings> temp;
    std::unique_ptr<test::WireHarness> harness;
    // One instance serves the whole run, and the two references below point into it, so it has to
    // be declared before them. Only the prompts are renewed for each test. The clock runs on from
    // test to test, so compare with clock.wall_time() and not with a fixed time.
    test::HarnessWindowServices services;
    test::FakePrompts& prompts = services.prompts;
    test::FakeClock& clock = services.clock;

    // Dereferences the harness, so it works only between init() and cleanup().
    std::unique_ptr<TarvexWindow> make_window() { return test::make_harness_window(services, *harness); }

    // Shown at 1280 x 800, its drain running, connected and joined to chn_club.
    bool shown_and_joined_to_club(TarvexWindow& window)
    {
        // Gives its result as a bool because QVERIFY leaves its function with a plain return,
        // which a function with a result can't contain. Callers wrap the whole call in QVERIFY,
        // and without that a failed connection would go unnoticed.
        window.resize(1280, 800);
        window.show();
        window.server.event_timer->start();
        window._toggle_connection();
        if (!QTest::qWaitFor([&]() { return window.connection.is_connected; }, 5000)) {
            return false;
        }
        // Sent over the socket and not posted, so the client's own translation is part of the
        // path: on the wire the record sits inside "channel", while the events posted by the other
        // tests carry it flat.
        harness->voice.send(QJsonObject{{"type", "channel_joined"}, {"channel", QJsonObject{{"channel_id", "chn_club"}}}});
        return QTest::qWaitFor([&]() { return window.channels.dashboard_joined_channel_ids.contains("chn_club"); });
    }

    // Puts an event at the end of the queue without going through the socket. Nothing is applied
    // until a drain runs. Left out, the data is an invalid QVariant, the form used here for events
    // that carry nothing, such as "disconnected".
    static void post(TarvexWindow& window, const QString& type, const QVariant& data = QVariant())
    {
        window.events->put(ClientEvent{type, data});
    }

    // These two read the labels' text, so the checks cover what the user sees and not only the
    // state behind it.
    static QString sidebar(const TarvexWindow& window) { return window.shell_ui.sidebar_server->text(); }
    static QString latency(const TarvexWindow& window) { return window.shell_ui.sidebar_latency->text(); }

    // Keeps repeats and spans every connection made to this harness. After a reconnect the same
    // channel therefore appears twice, as in {"chn_club", "chn_club"}, and a list with one entry
    // proves that no second request was sent.
    static QStringList join_requests(const test::FakeVoiceServer& voice)
    {
        QStringList ids;
        for (const QJsonObject& message : voice.messages("join_channel")) {
            ids << message.value("channel_id").toString();
        }
        return ids;
    }

private slots:
    // Qt Test runs this before every test function and before every data row, so each row starts
    // with new settings and a new server with no recorded messages.
    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        harness = std::make_unique<test::WireHarness>();
        // Assigned in place so that the reference stays good. It also drops the while_open hook,
        // whose lambdas capture a finished test's locals by reference and would dangle if a later
        // box ran them.
        prompts = test::FakePrompts();
    }
    void cleanup()
    {
        // The reverse of init(): the server goes first, while the settings still exist.
        harness.reset();
        temp.reset();
    }

    // Two checks together make the list exact: routes() shows that each listed type has a branch,
    // and route_count() shows that the router has no branch the list leaves out. A new event type
    // needs an entry here and a higher number in both size checks.
    void every_event_type_has_a_branch()
    {
        auto window = make_window();
        window->_process_network_events();
        const QStringList types = {
            "connecting", "connected", "server_error", "session_replaced", "connection_lost", "connection_failed",
            "disconnected", "channel_list", "channel_joined", "channel_left", "channel_counts", "channel_created",
            "channel_updated", "station_list", "linked_channel_station_list", "latency", "network_role", "ptt_ack",
            "ptt_queued", "ptt_overridden", "ptt_queue_state", "ptt_denied", "tx_timeout", "remote_ptt",
            "echo_test_state", "echo_test_playback_start", "echo_test_playback_end", "voice", "chat", "private_chat",
            "chat_reaction", "system_announcement", "system_announcement_cancelled", "channel_admin_updated",
            "channel_ownership_transferred", "channel_action_error", "action_result", "channel_management_state",
            "verified_account_search_results", "channel_link_request", "channel_link_created",
            "channel_link_updated", "channel_link_action_applied", "manual_channel_link_request",
            "manual_channel_link_updated", "channel_admin_invitation", "channel_admin_invitation_resolved",
            "channel_invitation", "channel_invitation_resolved", "channel_invitation_sent", "moderation_notice",
            "client_preferences", "friend_state", "friend_request", "user_search_results"};
        QCOMPARE(types.size(), 55);
        for (const QString& type : types) {
            QVERIFY2(window->server.event_router->routes(type), qPrintable(type));
        }
        QCOMPARE(window->server.event_router->route_count(), qsizetype(55));
        // A type nobody knows is taken off the queue and ignored.
        post(*window, "from_a_newer_server", 1);
        window->_process_network_events();
        QVERIFY(window->events->empty());
    }

    // With nothing to drain the drain's timer sleeps; an event put from any thread wakes
    // it and is applied at once, by the wake itself and not by a later tick, and it
    // sleeps again after. Stopped, it stays stopped.
    void the_drain_sleeps_while_idle_and_wakes_for_an_event()
    {
        // The timer has two separate states here: isActive() says whether the drain is switched
        // on, asleep() whether it is waiting for an event. An idle drain is both.
        auto window = make_window();
        window->server.event_timer->start();
        EventDrainTimer* timer = window->server.event_timer;
        QTRY_VERIFY(timer->asleep());
        QVERIFY(timer->isActive());  // switched on, asleep
        // Counts timeout signals. It still stands at zero after the first event has reached the
        // label, which tells a wake that applies the event itself from one that merely restarts
        // the ticking.
        QSignalSpy ticks(timer, &QTimer::timeout);
        // join() returns once the put is done, yet this thread has not been back in its event loop
        // since, so the label can only change inside the QTRY_COMPARE that follows.
        std::thread([&window] { post(*window, "latency", 42); }).join();
        QTRY_COMPARE(latency(*window), QString("Latency 42 ms"));
        QCOMPARE(ticks.size(), 0);
        QVERIFY(window->events->empty());
        QVERIFY(timer->asleep());

        // Two at once: both applied, the ticks going on until the queue is empty.
        post(*window, "latency", 43);
        post(*window, "latency", 44);
        QTRY_COMPARE(latency(*window), QString("Latency 44 ms"));

        timer->stop();
        // Put while the drain is switched off: the event has to stay queued and must not switch
        // the timer on again. The fixed wait gives a wrong wake time to show itself, since an
        // absence can't be waited for. start() then has to pick up what was queued in the
        // meantime.
        post(*window, "latency", 45);
        QTest::qWait(50);
        QCOMPARE(latency(*window), QString("Latency 44 ms"));
        QCOMPARE(window->events->size(), 1);
        QVERIFY(!timer->isActive());
        timer->start();
        QTRY_COMPARE(latency(*window), QString("Latency 45 ms"));
    }

    // One connection's whole life against the loopback server: login, join, loss, countdown,
    // reconnect and rejoin. The server's channel answers are posted by hand, while the logins, the
    // losses and the join requests are real.
    void connect_loss_and_reconnect_through_the_server()
    {
        auto window = make_window();
        window->server.event_timer->start();
        window->_toggle_connection();
        QTRY_VERIFY_WITH_TIMEOUT(window->connection.is_connected, 5000);
        QCOMPARE(sidebar(*window), QString("USA Server - Connected"));
        QCOMPARE(window->shell_ui.sidebar_status_card->property("connectionState").toString(), QString("online"));
        QCOMPARE(harness->voice.last("login").value("station").toString(), QString("K1ABC"));

        // The server's list and join answer (their translation is the wire client's).
        window->connection._rejoin_channel_after_reconnect = "chn_club";
        // The list is what spends the rejoin target: the window asks the server for the channel
        // once it knows that the channel exists. Until the answer comes, the channel counts as
        // pending and not as joined.
        post(*window, "channel_list", QVariantMap{{"channels", three_channels()}});
        QTRY_COMPARE(join_requests(harness->voice), QStringList{"chn_club"});
        QVERIFY(window->channels.dashboard_pending_channel_joins.contains("chn_club"));
        post(*window, "channel_joined", channel("chn_club", "Club Net"));
        QTRY_VERIFY(window->channels.dashboard_joined_channel_ids == QSet<QString>{"chn_club"});

        // The server goes away: connection_failed, then disconnected, and one countdown.
        harness->voice.close_client();
        QTRY_COMPARE_WITH_TIMEOUT(window->connection.connection_state, QString("reconnecting"), 5000);
        // Waiting for the worker to end and then a little longer lets both ending events be
        // applied. Only then do the next two checks mean anything: an interval of 1000 and an
        // attempt index of 1 show that the second event did not count as another loss.
        QTRY_VERIFY(!window->client->worker_alive());
        QTest::qWait(50);
        QCOMPARE(window->connection.reconnect_timer->interval(), 1000);
        QCOMPARE(window->connection._reconnect_attempt_index, 1);
        QVERIFY(window->channels.dashboard_joined_channel_ids.isEmpty());
        // The joined set is already empty at this point, so the channel must have been kept as the
        // target before the set was cleared.
        QCOMPARE(window->connection._rejoin_channel_after_reconnect, QString("chn_club"));
        QCOMPARE(sidebar(*window), QString("USA Server - Reconnecting in 1s"));

        // Stopping the timer and making the attempt by hand saves the wait and keeps the countdown
        // from starting a second attempt beside this one.
        window->connection.reconnect_timer->stop();
        window->_attempt_auto_reconnect();
        QTRY_VERIFY_WITH_TIMEOUT(window->connection.is_connected, 5000);
        QCOMPARE(window->connection._reconnect_attempt_index, 0);
        post(*window, "channel_list", QVariantMap{{"channels", three_channels()}});
        // The first entry comes from the connection before the loss, the second from this one.
        QTRY_COMPARE(join_requests(harness->voice), (QStringList{"chn_club", "chn_club"}));
        QVERIFY(window->connection._rejoin_channel_after_reconnect.isEmpty());

        // The good connection reset the back-off: the next loss waits one second again.
        harness->voice.close_client();
        QTRY_COMPARE_WITH_TIMEOUT(window->connection.connection_state, QString("reconnecting"), 5000);
        QCOMPARE(window->connection.reconnect_timer->interval(), 1000);
        // The last loss left a countdown running, which is stopped before the window goes away.
        window->_stop_reconnect_timers();
    }

    void identity_switch_reconnects_under_the_new_callsign_and_rejoins()
    {
        auto window = make_window();
        window->server.event_timer->start();
        window->_toggle_connection();
        QTRY_VERIFY_WITH_TIMEOUT(window->connection.is_connected, 5000);
        // Posted without any join request from the client, which is why the server has seen
        // exactly one request at the end of this test: the one made after the switch.
        post(*window, "channel_joined", channel("chn_club"));
        QTRY_VERIFY(window->channels.dashboard_joined_channel_ids.contains("chn_club"));

        // These checks run before the event loop turns again, so the switch itself must keep the
        // rejoin target, store it and drop the old connection before it returns. The stored key
        // carries k1abc although the station is K1ABC-L from now on.
        window->_switch_station_identity("K1ABC-L");
        QCOMPARE(window->connection._rejoin_channel_after_reconnect, QString("chn_club"));
        QCOMPARE(temp->settings()->value("connection/session/k1abc/joined_channel_id").toString(), QString("chn_club"));
        QVERIFY(!window->connection.is_connected);
        QTRY_COMPARE_WITH_TIMEOUT(harness->voice.count("login"), 2, 5000);
        QCOMPARE(harness->voice.last("login").value("station").toString(), QString("K1ABC-L"));
        QTRY_VERIFY_WITH_TIMEOUT(window->connection.is_connected, 5000);
        QCOMPARE(window->identity.active_station_callsign, QString("K1ABC-L"));
        QCOMPARE(window->identity.active_station_role, QString("link"));
        // The window takes down the connection on purpose here, so the new login must not come
        // from the countdown that follows a loss.
        QVERIFY(!window->connection.reconnect_timer->isActive());
        QCOMPARE(sidebar(*window), QString("USA Server - Connected"));
        post(*window, "channel_list", QVariantMap{{"channels", three_channels()}});
        QTRY_COMPARE(join_requests(harness->voice), QStringList{"chn_club"});
    }

    void profile_switch_while_connected_reconnects_to_the_new_server()
    {
        // DEFAULT_SERVER_PORT is shared by the whole process. The guard puts it back even when a
        // failing check returns early, and it holds the old port by value.
        const int saved_port = DEFAULT_SERVER_PORT;
        const auto restore = qScopeGuard([saved_port] { DEFAULT_SERVER_PORT = saved_port; });
        // With this the local profile leads to the same fake server as the first connection. Both
        // logins and the goodbye are therefore counted on one harness: one "disconnect" and two
        // "login" messages after the switch.
        DEFAULT_SERVER_PORT = harness->voice.port();  // the local profile's port
        auto window = make_window();
        window->server.event_timer->start();
        window->_toggle_connection();
        QTRY_VERIFY_WITH_TIMEOUT(window->connection.is_connected, 5000);
        window->_apply_server_profile("local", true);
        QVERIFY(!window->connection.is_connected);
        // The fake server reads the goodbye when its socket is next served.
        QTRY_COMPARE_WITH_TIMEOUT(harness->voice.count("disconnect"), 1, 5000);
        QCOMPARE(window->settings_ui.server_input->text(), QString("127.0.0.1"));
        QTRY_COMPARE_WITH_TIMEOUT(harness->voice.count("login"), 2, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(window->connection.is_connected, 5000);
        QCOMPARE(sidebar(*window), QString("Local Server - Connected"));
        // Choosing the active profile again leaves the connection alone.
        window->_apply_server_profile("local", true);
        // Time for a needless reconnect to appear. The login count must still be 2 afterwards.
        QTest::qWait(250);
        QVERIFY(window->connection.is_connected);
        QCOMPARE(harness->voice.count("login"), 2);
    }

    void takeover_question_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    void takeover_question()
    {
        QFETCH(bool, answer);
        auto window = make_window();
        // Queued before the drain because the question opens, and is answered, inside
        // _process_network_events().
        prompts.question_answers.enqueue(answer);
        window->connection.is_connected = true;
        // This text turns the failure into a question: no warning box appears and no countdown
        // starts. Whatever the answer, the card reads "Offline" as soon as the drain returns, and
        // a "yes" connects again from there.
        post(*window, "connection_failed", TAKEOVER_OFFER_TEXT);
        window->_process_network_events();
        QCOMPARE(prompts.count("question"), 1);
        QCOMPARE(prompts.last("question")->title, QString("Station already active"));
        QCOMPARE(prompts.last("question")->text,
                 QString("K1ABC is active on another device.\n\nContinuing will disconnect that session. Continue?"));
        QCOMPARE(prompts.count("warning"), 0);
        QVERIFY(!window->connection.is_connected);
        QCOMPARE(sidebar(*window), QString("USA Server - Offline"));
        QVERIFY(!window->connection.reconnect_timer->isActive());
        // A "yes" is kept as a flag for one login only. The next login carries it as
        // takeover_existing_session and the flag is cleared, so a later reconnect does not push
        // another device out unasked.
        QCOMPARE(window->connection._takeover_existing_session_once, answer);
        // A "no" counts as a manual disconnect, which keeps automatic reconnects away. After the
        // wait there must be neither a worker nor a login.
        if (!answer) {
            QVERIFY(window->connection._manual_disconnect_requested);
            QTest::qWait(250);
            QVERIFY(!window->client->worker_alive());
            QCOMPARE(harness->voice.count("login"), 0);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(harness->voice.count("login"), 1, 5000);
        QCOMPARE(harness->voice.last("login").value("takeover_existing_session").toBool(), true);
        QCOMPARE(window->connection._takeover_existing_session_once, false);
        window->client->disconnect(true);
    }

    // "manual_before" is whether the user had already asked to disconnect, "box" whether a warning
    // opens, and "countdown" whether a reconnect is scheduled. In every row exactly one of the
    // last two is true: a failure is either shown in a box or retried.
    void endings_of_a_failed_connection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("manual_before");
        QTest::addColumn<bool>("box");
        QTest::addColumn<bool>("countdown");
        QTest::newRow("already connected") << "Station name already connected" << false << true << false;
        QTest::newRow("name rule") << "Station name must be 3-16 characters" << false << true << false;
        QTest::newRow("login rejected, any case") << "LOGIN REJECTED" << false << true << false;
        QTest::newRow("recoverable") << "Heartbeat timed out" << false << false << true;
        // The same text as the row above with the opposite ending: an earlier manual stop turns a
        // loss that would be retried into one that is only reported.
        QTest::newRow("recoverable after a manual stop") << "Heartbeat timed out" << true << true << false;
        QTest::newRow("empty text") << "" << false << false << true;
    }

    // Runs each failure text through connection_failed and then a "disconnected" after it, the two
    // endings a single loss can bring.
    void endings_of_a_failed_connection()
    {
        QFETCH(QString, text);
        QFETCH(bool, manual_before);
        QFETCH(bool, box);
        QFETCH(bool, countdown);
        auto window = make_window();
        window->connection.is_connected = true;
        window->connection._manual_disconnect_requested = manual_before;
        // The joined channel is what the rejoin target is taken from, so it has to be set before
        // the event.
        window->channels.dashboard_joined_channel_ids = {"chn_club"};
        window->server.current_channel_id = "chn_club";
        // An empty text is replaced by "Connection error" wherever the failure is shown, so the
        // tooltip is not left blank.
        const QString shown = text.isEmpty() ? QString("Connection error") : text;
        post(*window, "connection_failed", text);
        window->_process_network_events();
        QCOMPARE(window->connection.connection_state, countdown ? QString("reconnecting") : QString("error"));
        QCOMPARE(window->shell_ui.sidebar_server->toolTip(), shown);
        QCOMPARE(prompts.count("warning"), box ? 1 : 0);
        if (box) {
            QCOMPARE(prompts.last("warning")->title, QString("Tarvex"));
            QCOMPARE(prompts.last("warning")->text, shown);
            QCOMPARE(sidebar(*window), "USA Server - " + shown);
        }
        QCOMPARE(window->connection.reconnect_timer->isActive(), countdown);
        // The flag ends as the opposite of the countdown. "LOGIN REJECTED" starts with false and
        // ends with true, which blocks retries from then on; "Heartbeat timed out" keeps whichever
        // value it started with.
        QCOMPARE(window->connection._manual_disconnect_requested, !countdown);
        // The rejoin target is kept only when the loss was not asked for.
        QCOMPARE(window->connection._rejoin_channel_after_reconnect,
                 manual_before ? QString() : QString("chn_club"));
        // Refused logins stay refused: a later loss starts no countdown either.
        post(*window, "disconnected");
        // The second ending must change nothing: a running countdown goes on, a refused login gets
        // none, and the attempt index stays at 1 or 0 instead of moving to the next back-off step.
        window->_process_network_events();
        QCOMPARE(window->connection.reconnect_timer->isActive(), countdown);
        QCOMPARE(window->connection._reconnect_attempt_index, countdown ? 1 : 0);
        window->_stop_reconnect_timers();
    }

    void disconnected_card_data()
    {
        QTest::addColumn<bool>("manual");
        QTest::addColumn<bool>("auto_reconnect");
        QTest::addColumn<QString>("state");
        QTest::newRow("asked for") << true << true << "offline";
        QTest::newRow("auto-reconnect off") << false << false << "offline";
        QTest::newRow("lost") << false << true << "reconnecting";
    }

    // Shows that "disconnected" alone chooses between offline and reconnecting: a countdown starts
    // only if the user did not ask for the end and auto-reconnect is switched on.
    void disconnected_card()
    {
        QFETCH(bool, manual);
        QFETCH(bool, auto_reconnect);
        QFETCH(QString, state);
        auto window = make_window();
        window->settings_ui.auto_reconnect_checkbox->setChecked(auto_reconnect);
        post(*window, "connected", QVariantMap{{"station", "K1ABC"}});
        window->_process_network_events();
        QCOMPARE(window->connection.connection_state, QString("online"));
        // Set after the "connected" event has been drained, because that event clears the flag.
        // Set earlier, the "asked for" row would end in "reconnecting".
        window->connection._manual_disconnect_requested = manual;
        post(*window, "disconnected");
        window->_process_network_events();
        QCOMPARE(window->connection.connection_state, state);
        QVERIFY(!window->connection.is_connected);
        QCOMPARE(window->connection.reconnect_timer->isActive(), state == "reconnecting");
        window->_stop_reconnect_timers();
    }

    // The three events that can end a connection must clear the same state, whichever of them
    // arrives first.
    void connection_end_empties_what_belongs_to_it_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("lost") << "connection_lost";
        QTest::newRow("failed") << "connection_failed";
        QTest::newRow("disconnected") << "disconnected";
    }

    // Fills the state that belongs to a connection by hand, ends the connection with one event and
    // checks what is emptied and what is kept.
    void connection_end_empties_what_belongs_to_it()
    {
        QFETCH(QString, type);
        auto window = make_window();
        window->connection.is_connected = true;
        window->server.available_channels = three_channels();
        window->channels.dashboard_joined_channel_ids = {"chn_club"};
        // Differs from the joined channel so that the rejoin check at the end can tell them apart:
        // the target must come from the joined set, not from the pending one.
        window->channels.dashboard_pending_channel_joins = {"chn_other"};
        window->channels.linked_channel_tx_active = {"chn_club"};
        window->ptt._ptt_overlay_states_by_channel.insert("chn_club", QVariantMap{{"active_station", "W2X"}});
        window->channels.station_lists_by_channel.insert("chn_club", {"K1ABC", "W2X"});
        window->ptt.remote_transmitter = "W2X";
        window->channels.echo_test_enabled = true;
        window->shell_ui.sidebar_latency->setText("Latency 40 ms");
        // "disconnected" carries no data, while the other two bring the text of the failure.
        post(*window, type, type == "disconnected" ? QVariant() : QVariant("Heartbeat timed out"));
        window->_process_network_events();
        QVERIFY(!window->connection.is_connected);
        QVERIFY(window->channels.dashboard_joined_channel_ids.isEmpty());
        QVERIFY(window->channels.dashboard_pending_channel_joins.isEmpty());
        QVERIFY(window->channels.linked_channel_tx_active.isEmpty());
        QVERIFY(window->ptt._ptt_overlay_states_by_channel.isEmpty());
        // Emptying the visible list leaves at most an empty entry for the current channel.
        for (const QStringList& members : std::as_const(window->channels.station_lists_by_channel)) {
            QVERIFY(members.isEmpty());
        }
        QVERIFY(window->ptt.remote_transmitter.isEmpty());
        QVERIFY(!window->channels.echo_test_enabled);
        QCOMPARE(latency(*window), QString("Latency \u2014"));
        // The channel list survives for the table shown while offline.
        QCOMPARE(window->server.available_channels.size(), 3);
        QCOMPARE(window->connection._rejoin_channel_after_reconnect, QString("chn_club"));
        window->_stop_reconnect_timers();
    }

    void connected_confirms_the_identity_data()
    {
        QTest::addColumn<QVariantMap>("login");
        QTest::addColumn<QString>("callsign");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("display_name");
        QTest::addColumn<QString>("network_role");
        // Shows what is normalised: " k1abc-l " is trimmed and put in upper case, "LINK" and
        // "Moderator" are put in lower case, and the display name is taken as it is.
        QTest::newRow("the link, server's role and name")
            << QVariantMap{{"station", " k1abc-l "}, {"station_role", "LINK"}, {"display_name", "Club Link"},
                           {"network_role", "Moderator"}}
            << "K1ABC-L" << "link" << "Club Link" << "moderator";
        // Only the station is given. Role and display name then come from the window's own entry
        // for K1ABC-L, and the network role falls back to "user".
        QTest::newRow("identity's own role and name")
            << QVariantMap{{"station", "K1ABC-L"}} << "K1ABC-L" << "link" << "Ann Link" << "user";
        // A station that is not among the window's identities is not taken over, and the role sent
        // with it is dropped too. The window stays K1ABC with the role "user".
        QTest::newRow("not one of the identities")
            << QVariantMap{{"station", "W9XYZ"}, {"station_role", "repeater"}} << "K1ABC" << "user" << "Ann"
            << "user";
        // The empty map is only a marker for this row. The test posts a plain string in its place,
        // which still has to count as a connection while leaving the identity alone.
        QTest::newRow("not a record") << QVariantMap() << "K1ABC" << "user" << "Ann" << "user";
    }

    // The manual flag and the attempt index start with leftover values, so the checks show that
    // "connected" resets them and not that they happened to be unset.
    void connected_confirms_the_identity()
    {
        QFETCH(QVariantMap, login);
        QFETCH(QString, callsign);
        QFETCH(QString, role);
        QFETCH(QString, display_name);
        QFETCH(QString, network_role);
        auto window = make_window();
        window->identity.active_station_display_name = "Ann";
        window->connection._manual_disconnect_requested = true;
        window->connection._reconnect_attempt_index = 3;
        post(*window, "connected", login.isEmpty() ? QVariant("not a record") : QVariant(login));
        window->_process_network_events();
        QCOMPARE(window->identity.active_station_callsign, callsign);
        QCOMPARE(window->identity.active_station_role, role);
        QCOMPARE(window->identity.active_station_display_name, display_name);
        QCOMPARE(window->server.network_role, network_role);
        QVERIFY(window->connection.is_connected);
        QVERIFY(!window->connection._manual_disconnect_requested);
        QCOMPARE(window->connection._reconnect_attempt_index, 0);
        QCOMPARE(sidebar(*window), QString("USA Server - Connected"));
        QCOMPARE(window->dashboard_ui.transmitter_detail->text(), QString("Hold PTT to transmit"));
    }

    // A channel the user chose while offline wins over the one remembered from before the loss. It
    // is requested as soon as the login succeeds, without waiting for a channel list, and both
    // remembered targets are dropped.
    void connected_requests_joins_chosen_while_offline()
    {
        auto window = make_window();
        window->server.event_timer->start();
        window->channels.dashboard_pending_channel_joins = {"chn_club"};
        window->connection._rejoin_channel_after_reconnect = "chn_other";
        window->connection._reconnect_active_channel_id = "chn_other";
        window->_toggle_connection();
        QTRY_COMPARE_WITH_TIMEOUT(join_requests(harness->voice), QStringList{"chn_club"}, 5000);
        QVERIFY(window->connection._rejoin_channel_after_reconnect.isEmpty());
        QVERIFY(window->connection._reconnect_active_channel_id.isEmpty());
        // The list is the usual trigger for a rejoin. The targets are already spent, so it must
        // not bring a second request, and the short wait leaves time for one to show up.
        post(*window, "channel_list", QVariantMap{{"channels", three_channels()}});
        QTest::qWait(100);
        QCOMPARE(join_requests(harness->voice), QStringList{"chn_club"});
    }

    // "target" is the channel remembered from a loss, "stored" the one saved in the settings,
    // "busy" whether another channel is already joined or pending. The target is tried first, then
    // the stored channel, and the stored one only when nothing else is joined or pending.
    void channel_list_rejoin_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("busy");  // "joined", "pending" or empty
        QTest::addColumn<QString>("requested");
        QTest::newRow("listed target") << true << "chn_club" << "" << "" << "chn_club";
        QTest::newRow("target beats stored") << true << "chn_club" << "chn_worldwide" << "" << "chn_club";
        QTest::newRow("target not listed") << true << "chn_gone" << "" << "" << "";
        // This channel is in the posted list, so it is passed over for being the audio test and
        // not for being unknown, unlike chn_gone in the row above.
        QTest::newRow("audio test target") << true << AUDIO_TEST_CHANNEL_ID << "" << "" << "";
        QTest::newRow("stored channel") << true << "" << "chn_club" << "" << "chn_club";
        QTest::newRow("stored, one joined") << true << "" << "chn_club" << "joined" << "";
        QTest::newRow("stored, one pending") << true << "" << "chn_club" << "pending" << "";
        QTest::newRow("offline") << false << "chn_club" << "" << "" << "";
    }

    // The window is only marked as connected, with no server behind it, so a request is recognised
    // by the channel being added to the pending set.
    void channel_list_rejoin()
    {
        QFETCH(bool, connected);
        QFETCH(QString, target);
        QFETCH(QString, stored);
        QFETCH(QString, busy);
        QFETCH(QString, requested);
        auto window = make_window();
        window->connection.is_connected = connected;
        window->connection._rejoin_channel_after_reconnect = target;
        window->connection._reconnect_active_channel_id = target;
        temp->settings()->setValue("connection/session/k1abc/joined_channel_id", stored);
        if (busy == "joined") {
            window->channels.dashboard_joined_channel_ids = {"chn_worldwide"};
        } else if (busy == "pending") {
            window->channels.dashboard_pending_channel_joins = {"chn_worldwide"};
        }
        const QSet<QString> pending_before = window->channels.dashboard_pending_channel_joins;
        post(*window, "channel_list", QVariantMap{{"channels", three_channels()}});
        window->_process_network_events();
        // What was pending before must remain. In the "stored, one pending" row the set is
        // {chn_worldwide} before and after, which shows that chn_club was not added beside it.
        QSet<QString> expected = pending_before;
        if (!requested.isEmpty()) {
            expected.insert(requested);
        }
        QCOMPARE(window->channels.dashboard_pending_channel_joins, expected);
        // A target is used up once a list arrives while connected, joined or not.
        QCOMPARE(window->connection._rejoin_channel_after_reconnect, connected ? QString() : target);
        QCOMPARE(window->connection._reconnect_active_channel_id, connected ? QString() : target);
    }

    // The order of choice: the current channel if it is still listed, else the one the server
    // names if that is listed, else the worldwide channel.
    void channel_list_fills_the_combo_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("server_choice");
        QTest::addColumn<QString>("selected");
        QTest::newRow("current kept") << "chn_club" << "chn_worldwide" << "chn_club";
        QTest::newRow("server's choice") << "chn_gone" << "chn_club" << "chn_club";
        QTest::newRow("default") << "chn_gone" << "chn_nowhere" << WORLDWIDE_CHANNEL_ID;
    }

    // The list is posted four times: with odd entries, empty, with one channel renamed and with
    // one removed. After each, the combo has to follow without announcing a change of selection.
    void channel_list_fills_the_combo()
    {
        QFETCH(QString, current);
        QFETCH(QString, server_choice);
        QFETCH(QString, selected);
        auto window = make_window();
        window->server.current_channel_id = current;
        // Must stay at zero throughout, also in the rows where the selection really moves. A
        // refill that emitted the signal would look like the user choosing a channel.
        QSignalSpy changes(window->settings_ui.channel_combo, &QComboBox::currentIndexChanged);
        QVariantList list = three_channels();
        // Three odd entries: an empty id, a missing name and a value that is no record. The window
        // keeps all six as received, but the combo shows four: the first and the last are left
        // out, and chn_bare appears under its id.
        list << channel("", "No id") << channel("chn_bare") << QVariant("not a record");
        post(*window, "channel_list", QVariantMap{{"channels", list}, {"current_channel_id", server_choice}});
        window->_process_network_events();
        QCOMPARE(window->server.available_channels, list);
        QComboBox* combo = window->settings_ui.channel_combo;
        QStringList names;
        for (int i = 0; i < combo->count(); ++i) {
            names << combo->itemText(i) + "=" + combo->itemData(i).toString();
        }
        QCOMPARE(names, (QStringList{"Worldwide Channel=chn_worldwide", "Audio Test=chn_audio_test",
                                     "Club Net=chn_club", "chn_bare=chn_bare"}));
        QCOMPARE(combo->currentData().toString(), selected);
        // The choice has to reach the combo, the window's state and the client alike, since each
        // keeps a current channel of its own.
        QCOMPARE(window->server.current_channel_id, selected);
        QCOMPARE(window->client->current_channel_id(), selected);
        QCOMPARE(changes.count(), 0);

        // An empty list changes nothing.
        post(*window, "channel_list", QVariantMap{{"channels", QVariantList()}});
        window->_process_network_events();
        QCOMPARE(window->server.available_channels, list);
        QCOMPARE(combo->count(), 4);

        // The same channels again, one renamed; then one fewer.
        const auto shown = [combo]() {
            QStringList items;
            for (int i = 0; i < combo->count(); ++i) {
                items << combo->itemText(i) + "=" + combo->itemData(i).toString();
            }
            return items;
        };
        QVariantList renamed = list;
        // In the first two rows this is the selected item, so its text changes under the selection
        // while the id, and with it the selection, must stay.
        renamed[2] = channel("chn_club", "Club Net Evening");
        post(*window, "channel_list", QVariantMap{{"channels", renamed}, {"current_channel_id", server_choice}});
        window->_process_network_events();
        QCOMPARE(shown(), (QStringList{"Worldwide Channel=chn_worldwide", "Audio Test=chn_audio_test",
                                       "Club Net Evening=chn_club", "chn_bare=chn_bare"}));
        QCOMPARE(combo->currentData().toString(), selected);
        QCOMPARE(window->server.current_channel_id, selected);
        QVariantList fewer = renamed;
        // Taking out the audio test moves chn_club from combo index 2 to 1. The selection
        // therefore has to follow the id: one kept by index would land on chn_bare.
        fewer.removeAt(1);
        post(*window, "channel_list", QVariantMap{{"channels", fewer}, {"current_channel_id", server_choice}});
        window->_process_network_events();
        QCOMPARE(shown(), (QStringList{"Worldwide Channel=chn_worldwide", "Club Net Evening=chn_club", "chn_bare=chn_bare"}));
        QCOMPARE(combo->currentData().toString(), selected);
        QCOMPARE(changes.count(), 0);
    }

    void channel_joined_and_left()
    {
        auto window = make_window();
        post(*window, "channel_list", QVariantMap{{"channels", three_channels()}});
        window->channels.dashboard_pending_channel_joins = {"chn_club"};
        // The spaces around the text are there on purpose: the welcome message must be kept
        // exactly as it was sent.
        post(*window, "channel_joined", QVariantMap{{"channel_id", "chn_club"}, {"welcome_message", " Hi "}});
        window->_process_network_events();
        QCOMPARE(window->server.current_channel_id, QString("chn_club"));
        QCOMPARE(window->client->current_channel_id(), QString("chn_club"));
        QCOMPARE(window->channels.dashboard_joined_channel_ids, QSet<QString>{"chn_club"});
        QVERIFY(window->channels.dashboard_pending_channel_joins.isEmpty());
        QCOMPARE(window->settings_ui.channel_combo->currentData().toString(), QString("chn_club"));
        QCOMPARE(window->server.channel_welcome_session.value("chn_club").value("welcome_message").toString(),
                 QString(" Hi "));
        QCOMPARE(temp->settings()->value(keys::PRESENCE_LAST_JOINED_CHANNEL_ID).toString(), QString("chn_club"));

        // At most one joined channel; the audio test channel is never remembered.
        post(*window, "channel_joined", channel(AUDIO_TEST_CHANNEL_ID));
        window->_process_network_events();
        // The new join replaces chn_club in the set although no channel_left was posted. The
        // remembered channel stays chn_club, so a sound check does not change where the next
        // session starts.
        QCOMPARE(window->channels.dashboard_joined_channel_ids, QSet<QString>{AUDIO_TEST_CHANNEL_ID});
        QCOMPARE(temp->settings()->value(keys::PRESENCE_LAST_JOINED_CHANNEL_ID).toString(), QString("chn_club"));
        QVERIFY(!window->server.channel_welcome_session.contains(AUDIO_TEST_CHANNEL_ID));

        post(*window, "channel_joined", channel("chn_club"));
        // The data is the bare id here, not a record as for a join. Leaving removes the remembered
        // key altogether and leaves the session's stored channel empty, so a channel left on
        // purpose is not joined again later.
        post(*window, "channel_left", "chn_club");
        window->_process_network_events();
        QVERIFY(window->channels.dashboard_joined_channel_ids.isEmpty());
        QVERIFY(!temp->settings()->contains(keys::PRESENCE_LAST_JOINED_CHANNEL_ID));
        QCOMPARE(temp->settings()->value("connection/session/k1abc/joined_channel_id").toString(), QString());

        // A join without a record counts as the worldwide channel.
        post(*window, "channel_joined", QVariant());
        window->_process_network_events();
        QCOMPARE(window->channels.dashboard_joined_channel_ids, QSet<QString>{WORLDWIDE_CHANNEL_ID});
    }

    // A join applied in a tick leaves the store's write to a turn of its own: the file
    // still has it by the next turns, and when the window closes before any turn.
    void join_in_a_tick_is_written_to_the_file()
    {
        // Reads the file itself because the settings object would already answer with the new
        // value before anything was written. A file that can't be opened gives an empty text,
        // which the waiting check simply tries again.
        const auto file_text = [this]() {
            QFile file(temp->settings()->fileName());
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        const QString written = QStringLiteral("last_joined_channel_id=chn_club");
        // The first pass lets the event loop run until the write has happened. The second destroys
        // the window with no turn in between, so closing it has to write what is still waiting.
        for (const bool close_at_once : {false, true}) {
            auto window = make_window();
            post(*window, "channel_list", QVariantMap{{"channels", three_channels()}});
            post(*window, "channel_joined", channel("chn_club"));
            window->_process_network_events();
            QCOMPARE(window->server.current_channel_id, QString("chn_club"));
            if (close_at_once) {
                window.reset();
                QVERIFY2(file_text().contains(written), qPrintable(file_text()));
            } else {
                QTRY_VERIFY2(file_text().contains(written), qPrintable(file_text()));
                window.reset();
            }
            // Without this the second pass would find the first one's line in the file and pass
            // without a write.
            temp->clear();
            QVERIFY(!file_text().contains(written));
        }
    }

    // The operating station is added at the end of the list only if it is missing. " k1abc"
    // already counts as K1ABC, so the comparison looks past spaces and case, and the entry is
    // returned as it was cached.
    void own_row_is_the_operating_station_data()
    {
        QTest::addColumn<QString>("operating");
        QTest::addColumn<QStringList>("cached");
        QTest::addColumn<QStringList>("members");
        QTest::newRow("personal, missing") << "K1ABC" << QStringList{"W2X"} << QStringList{"W2X", "K1ABC"};
        QTest::newRow("personal, listed in other case") << "K1ABC" << QStringList{" k1abc"} << QStringList{" k1abc"};
        QTest::newRow("link, listed") << "K1ABC-L" << QStringList{"K1ABC-L", "W2X"} << QStringList{"K1ABC-L", "W2X"};
        // The personal station on another device is a station of its own.
        QTest::newRow("link beside the personal station")
            << "K1ABC-L" << QStringList{"K1ABC"} << QStringList{"K1ABC", "K1ABC-L"};
    }

    // Asks for the member list directly, with no event involved: only the operating callsign and
    // the cached list decide the result.
    void own_row_is_the_operating_station()
    {
        QFETCH(QString, operating);
        QFETCH(QStringList, cached);
        QFETCH(QStringList, members);
        auto window = make_window();
        window->identity.active_station_callsign = operating;
        window->channels.station_lists_by_channel.insert("chn_club", cached);
        QCOMPARE(window->_joined_channel_members("chn_club"), members);
    }

    void channel_counts_data()
    {
        QTest::addColumn<QVariantMap>("counts");
        QTest::addColumn<QVariantList>("expected");  // (connected, limit) per channel, null: unchanged
        // The count may arrive as text: "3" becomes 3. chn_club gives no limit and gets 50, and
        // the audio test, missing from the counts, falls to 0 of 50.
        QTest::newRow("given")
            << QVariantMap{{"chn_worldwide", QVariantMap{{"connected", 7}, {"limit", 500}}},
                           {"chn_club", QVariantMap{{"connected", "3"}}}}
            << QVariantList{QVariantList{7, 500}, QVariantList{0, 50}, QVariantList{3, 50}};
        // Shows the limits used when the server gives none: 100 for the worldwide channel and 50
        // for the other two.
        QTest::newRow("omitted channels show none")
            << QVariantMap{} << QVariantList{QVariantList{0, 100}, QVariantList{0, 50}, QVariantList{0, 50}};
        // A bad entry is not the same as a missing one: chn_club keeps its record as it was, while
        // the two channels left out are set to zero.
        QTest::newRow("an entry that is not a record")
            << QVariantMap{{"chn_club", "full"}}
            << QVariantList{QVariantList{0, 100}, QVariantList{0, 50}, QVariant()};
    }

    void channel_counts()
    {
        QFETCH(QVariantMap, counts);
        QFETCH(QVariantList, expected);
        auto window = make_window();
        window->server.available_channels = three_channels();
        post(*window, "channel_counts", counts);
        window->_process_network_events();
        for (int i = 0; i < expected.size(); ++i) {
            const QVariantMap record = window->server.available_channels.at(i).toMap();
            // An invalid expected value means the record must be untouched. The records start
            // without a count, so the key must still be missing.
            if (!expected.at(i).isValid()) {
                QVERIFY(!record.contains("connected_count"));
                continue;
            }
            const QVariantList pair = expected.at(i).toList();
            QCOMPARE(record.value("connected_count").toLongLong(), pair.at(0).toLongLong());
            QCOMPARE(record.value("connection_limit").toLongLong(), pair.at(1).toLongLong());
        }
    }

    // Three events in one drain: an update, a creation and a creation without an id. The last adds
    // no channel, so the list ends with four, but it still opens its box, which makes three.
    void channel_created_and_updated()
    {
        auto window = make_window();
        window->server.available_channels = three_channels();
        // The padded id has to match chn_club at index 2. Without trimming, the update would miss
        // the record it is meant for.
        post(*window, "channel_updated", QVariantMap{{"channel_id", " chn_club "}, {"name", "Club Net 2"}});
        post(*window, "channel_created", QVariantMap{{"channel_id", "chn_new"}, {"name", "New"}});
        post(*window, "channel_created", QVariantMap{{"name", "No id"}});
        window->_process_network_events();
        const QVariantList& list = window->server.available_channels;
        QCOMPARE(list.size(), 4);
        QCOMPARE(list.at(2).toMap().value("name").toString(), QString("Club Net 2"));
        QCOMPARE(list.at(3).toMap().value("channel_id").toString(), QString("chn_new"));
        QCOMPARE(prompts.count("information"), 3);
        QCOMPARE(prompts.calls.at(0).text, QString("Channel changes were saved."));
        QCOMPARE(prompts.calls.at(1).text, QString("Your Public Beta channel was created."));
        QCOMPARE(prompts.calls.at(1).title, QString("Tarvex"));
        // The combo waits for the next channel list.
        QCOMPARE(window->settings_ui.channel_combo->findData("chn_new"), -1);
        QVERIFY(window->channels.dashboard_pending_channel_joins.isEmpty());
    }

    void server_errors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("acted");
        QTest::addColumn<QString>("state");
        // The phrase stands in the middle of the text and in mixed case, so it has to be
        // recognised in any position and any case. Such an error changes nothing but the log.
        QTest::newRow("unsupported, ignored") << "Error: Unsupported Message Type foo" << false << "offline";
        QTest::newRow("while not connected") << "Channel is full" << true << "error";
        QTest::newRow("empty text") << "" << true << "error";
    }

    // An error that is acted on clears the pending joins, sets the card to "error" and puts the
    // text in the tooltip. An ignored one leaves all three alone, and the two are logged with
    // different words.
    void server_errors()
    {
        QFETCH(QString, text);
        QFETCH(bool, acted);
        QFETCH(QString, state);
        auto window = make_window();
        window->channels.dashboard_pending_channel_joins = {"chn_club"};
        // Created before the drain because the line it looks for is logged while the event is
        // handled.
        test::LogCapture log;
        post(*window, "server_error", text);
        window->_process_network_events();
        QCOMPARE(window->channels.dashboard_pending_channel_joins.isEmpty(), acted);
        QCOMPARE(window->connection.connection_state, state);
        const QString shown = text.isEmpty() ? QString("Connection error") : text;
        QCOMPARE(window->shell_ui.sidebar_server->toolTip(), acted ? shown : QString());
        QCOMPARE(test::log_contains(log, acted ? "Nonfatal server error: " + shown
                                               : "Ignoring unsupported-message error: " + shown),
                 true);
    }

    // The boxes nest like this: the drain takes chn_a and opens a box, the drain inside it takes
    // chn_b and opens another, and the one inside that takes the update and opens a third. The
    // innermost drain applies the latency and empties the queue. That gives three boxes, a depth
    // of 3 and 3 + 2 channels, with nothing handled twice as the levels return.
    void nested_box_handles_each_later_event_once()
    {
        auto window = make_window();
        window->server.available_channels = three_channels();
        int depth = 0;
        int deepest = 0;
        prompts.while_open = [&](const test::FakePrompts::Call&) {
            // A box's own event loop: the 10 ms drain keeps going inside it.
            ++depth;
            deepest = std::max(deepest, depth);
            window->_process_network_events();
            --depth;
        };
        post(*window, "channel_created", channel("chn_a"));
        post(*window, "channel_created", channel("chn_b"));
        post(*window, "channel_updated", channel("chn_a", "A again"));
        post(*window, "latency", 41);
        window->_process_network_events();
        QCOMPARE(prompts.count("information"), 3);
        QCOMPARE(deepest, 3);
        QCOMPARE(window->server.available_channels.size(), 5);
        QCOMPARE(window->server.available_channels.at(3).toMap().value("name").toString(), QString("A again"));
        QCOMPARE(latency(*window), QString("Latency 41 ms"));
        QVERIFY(window->events->empty());
    }

    void session_replaced_stops_every_drain_level()
    {
        auto window = make_window();
        // The first update's box drains again and meets session_replaced, whose own box drains
        // once more. That innermost drain and both outer ones must then stop, so the latency and
        // the last update stay in the queue: two events.
        prompts.while_open = [&](const test::FakePrompts::Call&) { window->_process_network_events(); };
        post(*window, "channel_updated", channel("chn_club"));
        post(*window, "session_replaced", "This account signed in on another computer.");
        post(*window, "latency", 12);
        post(*window, "channel_updated", channel("chn_other"));
        window->_process_network_events();
        // The channel's box and the log-out's own.
        QCOMPARE(prompts.count("information"), 2);
        QCOMPARE(prompts.last("information")->title, QString("Tarvex"));
        QCOMPARE(latency(*window), QString("Latency \u2014"));
        QCOMPARE(window->events->size(), qsizetype(2));
        // Later ticks take nothing either.
        window->_process_network_events();
        QCOMPARE(window->events->size(), qsizetype(2));
    }

    // Two events here hold a value that can't be converted, "fast" and "many". Each costs one
    // warning, and the drain goes on with the next event.
    void a_wrong_typed_value_ends_only_its_event()
    {
        auto window = make_window();
        window->server.available_channels = three_channels();
        test::LogCapture log;
        post(*window, "latency", "fast");
        post(*window, "channel_counts",
             QVariantMap{{"chn_worldwide", QVariantMap{{"connected", 5}}},
                         {"chn_audio_test", QVariantMap{{"connected", "many"}}},
                         {"chn_club", QVariantMap{{"connected", 2}}}});
        post(*window, "latency", 12);
        window->_process_network_events();
        QCOMPARE(latency(*window), QString("Latency 12 ms"));
        QCOMPARE(log.count(QtWarningMsg, "Handling of the"), 2);
        // What the branch did before the bad value stays; the rest is not done.
        QCOMPARE(window->server.available_channels.at(0).toMap().value("connected_count").toInt(), 5);
        QVERIFY(!window->server.available_channels.at(1).toMap().contains("connected_count"));
        QVERIFY(!window->server.available_channels.at(2).toMap().contains("connected_count"));
    }

    // A flood from the server is taken a few milliseconds a tick and the ticks after go on
    // with it: nothing is lost or reordered, and the chat panel never holds more than its
    // 200 bubbles alive, dropped ones included.
    void a_flood_is_taken_over_several_ticks_in_order()
    {
        auto window = make_window();
        EventDrainTimer* timer = window->server.event_timer;
        QVERIFY(shown_and_joined_to_club(*window));
        QCOMPARE(test::ChatDriver(*window).shown_channel(), QString("chn_club"));
        // With the drain stopped the whole flood can pile up in the queue first. How much one tick
        // takes can then be measured against a known amount.
        timer->stop();

        // Group lines, and every tenth line a private one.
        constexpr int lines = 3000;
        QByteArray flood;
        QStringList group;
        QStringList direct;
        for (int i = 0; i < lines; ++i) {
            // Of the 3000 lines, 300 are private (9, 19 up to 2999) and 2700 go to the channel.
            // Ids start with p or m to match, which the reaction check at the end relies on.
            if (i % 10 == 9) {
                direct << QString("private %1").arg(i);
                flood += test::FakeVoiceServer::line(QJsonObject{
                    {"type", "private_chat"}, {"station", "W1AW"}, {"text", direct.last()}, {"message_id", QString("p%1").arg(i)}});
            } else {
                group << QString("line %1").arg(i);
                flood += test::FakeVoiceServer::line(QJsonObject{{"type", "chat"}, {"station", "W9XYZ"}, {"text", group.last()},
                                                                 {"channel_id", "chn_club"}, {"message_id", QString("m%1").arg(i)}});
            }
        }
        harness->voice.send_raw(flood);
        // At least, not exactly: the server connection may have queued other events besides the
        // chat lines.
        QTRY_VERIFY_WITH_TIMEOUT(window->events->size() >= lines, 10000);

        QWidget* panel = test::ChatDriver(*window).container();
        // Searches the whole panel and not just the lines on show, so bubbles that were taken out
        // but not yet deleted are counted as well.
        const auto alive = [panel]() { return panel->findChildren<ChatBubble*>().size(); };
        const qsizetype queued = window->events->size();
        qsizetype left = queued;
        qsizetype alive_after_tick = 0;
        // The numbers are taken in the callback, right after the tick, before later turns can add
        // or delete bubbles.
        QVERIFY(test::take_one_drain_tick(*window, [&]() {
            left = window->events->size();
            alive_after_tick = alive();
        }));
        // One tick took some of it, not all.
        QVERIFY2(left < queued, qPrintable(QString::number(left)));
        QVERIFY2(left > 0, "one tick took the whole flood");
        QVERIFY2(alive_after_tick <= CHAT_HISTORY_LIMIT, qPrintable(QString::number(alive_after_tick)));

        // The timer goes on with the rest, tick by tick.
        qsizetype most_alive = std::max(alive_after_tick, alive());
        int ticks = 1;
        // The context object of the connection. It is declared after the counters, so it is
        // destroyed first, also when a check returns early, and the lambda can't run with
        // references to locals that are gone.
        QObject counter;
        connect(timer, &QTimer::timeout, &counter, [&]() {
            ++ticks;
            most_alive = std::max(most_alive, alive());
        });
        timer->start();
        QTRY_VERIFY_WITH_TIMEOUT(window->events->empty(), 60000);
        QVERIFY(ticks > 2);

        QStringList history;
        for (const QVariant& entry : test::ChatDriver(*window).history("chn_club")) {
            history << entry.toMap().value("text").toString();
        }
        QCOMPARE(history, group.mid(group.size() - CHAT_HISTORY_LIMIT));
        const auto shown = [&window]() {
            QStringList out;
            // The panel's lines can be other widgets than bubbles, and the cast skips those.
            for (QWidget* widget : test::ChatDriver(*window).lines()) {
                if (auto* bubble = qobject_cast<ChatBubble*>(widget)) {
                    out << bubble->body_label()->text();
                }
            }
            return out;
        };
        // The last lines' bubbles may come a few turns after the last tick (seconds of
        // them in a sanitizer build on a busy machine).
        QTRY_COMPARE_WITH_TIMEOUT(shown(), history, 60000);
        most_alive = std::max(most_alive, alive());
        // Equal and not merely below: the panel did fill up to its limit, and no sample went over
        // it.
        QCOMPARE(most_alive, qsizetype(CHAT_HISTORY_LIMIT));
        QStringList conversation;
        for (const QVariant& entry : test::ChatDriver(*window).conversation("W1AW")) {
            conversation << entry.toMap().value("text").toString();
        }
        QCOMPARE(conversation, direct.mid(direct.size() - CHAT_HISTORY_LIMIT));
        // The conversation keeps its last 200 lines, but the unread number counts all 300 private
        // lines that came in.
        QCOMPARE(test::ChatDriver(*window).unread("W1AW"), direct.size());
        // Every line was seen: each has its reaction route.
        for (int i = 0; i < lines; ++i) {
            // Includes lines that were dropped from the history long ago, such as m0, so a
            // reaction can still be traced to its message after its bubble is gone.
            QVERIFY(test::ChatDriver(*window).routes_reaction(QString(i % 10 == 9 ? "p%1" : "m%1").arg(i)));
        }
        timer->stop();
    }

    // A chat flood's lines are taken by the drain tick and get their bubbles after it, in
    // turns of their own: the window answers between the tick and the panel's work. At
    // every turn the panel shows lines in the order they came, never more than its 200,
    // and it ends with exactly the last 200.
    void a_chat_flood_gets_its_bubbles_after_the_tick()
    {
        auto window = make_window();
        EventDrainTimer* timer = window->server.event_timer;
        QVERIFY(shown_and_joined_to_club(*window));
        // Whatever connecting and joining brought is applied first, and the wait below gives its
        // widgets time to settle. What the panel shows after the tick then depends on the flood
        // alone.
        QTRY_VERIFY(window->events->empty());
        timer->stop();
        QTest::qWait(50);

        constexpr int lines = 2000;
        QByteArray flood;
        QStringList sent;
        for (int i = 0; i < lines; ++i) {
            sent << QString("line %1").arg(i);
            flood += test::FakeVoiceServer::line(QJsonObject{{"type", "chat"}, {"station", "W9XYZ"}, {"text", sent.last()},
                                                             {"channel_id", "chn_club"}, {"message_id", QString("m%1").arg(i)}});
        }
        harness->voice.send_raw(flood);
        QTRY_VERIFY_WITH_TIMEOUT(window->events->size() >= lines, 10000);

        const auto shown = [&window]() {
            QList<int> out;
            for (QWidget* widget : test::ChatDriver(*window).lines()) {
                if (auto* bubble = qobject_cast<ChatBubble*>(widget)) {
                    out << bubble->body_label()->text().mid(5).toInt();
                }
            }
            return out;
        };
        const qsizetype queued = window->events->size();
        qsizetype taken = 0;
        // The starting values would fail the checks below if the callback did not run: -1 is no
        // possible size, and a list holding -1 is not empty.
        qsizetype history_after_tick = -1;
        QList<int> shown_after_tick{-1};
        QVERIFY(test::take_one_drain_tick(*window, [&]() {
            taken = queued - window->events->size();
            history_after_tick = test::ChatDriver(*window).history("chn_club").size();
            shown_after_tick = shown();
        }));
        QVERIFY2(taken > 1, qPrintable(QString::number(taken)));
        // The history is filled within the tick itself but never beyond its limit: 350 lines taken
        // would leave 200, and 120 would leave 120.
        QCOMPARE(history_after_tick, std::min<qsizetype>(taken, CHAT_HISTORY_LIMIT));
        QVERIFY2(shown_after_tick.isEmpty(), "the tick made bubbles in its own turn");

        // Every turn from here on, the drain's ticks included.
        QString wrong;
        int turns = 0;
        // With an interval of 0 the timer fires on each pass of the event loop, so the panel is
        // looked at between the ticks and the turns that make bubbles. It is declared after the
        // values its lambda writes, so it is destroyed before them.
        QTimer each_turn;
        each_turn.setInterval(0);
        connect(&each_turn, &QTimer::timeout, &each_turn, [&]() {
            ++turns;
            const QList<int> now = shown();
            if (now.size() > CHAT_HISTORY_LIMIT) {
                // Noted here and checked once the flood is over, since a failing QVERIFY would
                // only return from the lambda and let the test go on.
                wrong = QString("%1 bubbles").arg(now.size());
            }
            // is_sorted accepts equal neighbours, so adjacent_find looks for a line shown twice.
            // Together they demand strictly rising numbers. Gaps are allowed, because lines may be
            // dropped before they ever get a bubble.
            if (!std::is_sorted(now.begin(), now.end()) || std::adjacent_find(now.begin(), now.end()) != now.end()) {
                wrong = "out of order";
            }
        });
        each_turn.start();
        timer->start();
        // The order of the conditions matters: constLast() needs a list that is not empty, and it
        // is reached only once the size equals the limit. An empty queue alone would be too early,
        // as the bubbles come after the last tick.
        QTRY_VERIFY_WITH_TIMEOUT(window->events->empty() && shown().size() == CHAT_HISTORY_LIMIT
                                     && shown().constLast() == lines - 1,
                                 60000);
        each_turn.stop();
        timer->stop();
        QVERIFY(turns > 2);
        QCOMPARE(wrong, QString());
        QList<int> last;
        // From 1800 to 1999 with the limit of 200.
        for (int i = lines - CHAT_HISTORY_LIMIT; i < lines; ++i) {
            last << i;
        }
        QCOMPARE(shown(), last);
    }

    // Steps the fake clock around the age at which a latency value stops being shown, with no real
    // waiting.
    void latency_and_its_staleness()
    {
        auto window = make_window();
        post(*window, "latency", 38);
        window->_process_network_events();
        QCOMPARE(latency(*window), QString("Latency 38 ms"));
        // The stored time must come from the fake clock, otherwise the steps below would have no
        // effect on the value's age.
        QCOMPARE(temp->settings()->value(keys::LAST_LATENCY_UPDATE).toDouble(), clock.wall_time());
        clock.advance(11);
        window->_mark_latency_stale();
        QCOMPARE(latency(*window), QString("Latency 38 ms"));  // not connected: left alone
        window->connection.is_connected = true;
        // The clock goes back to 9 after the update, where the value still counts as fresh. The
        // step of 3 below makes it 12, which is too old. The limit therefore lies between those
        // two, and the test does not pin it closer.
        clock.advance(-2);
        window->_mark_latency_stale();
        QCOMPARE(latency(*window), QString("Latency 38 ms"));
        clock.advance(3);
        window->_mark_latency_stale();
        QCOMPARE(latency(*window), QString("Latency checking\u2026"));
        // The role is stored in lower case whatever case the server sends, as it is on login.
        post(*window, "network_role", "MODERATOR");
        window->_process_network_events();
        QCOMPARE(window->server.network_role, QString("moderator"));
    }
};

// The .moc include has to follow because the class with Q_OBJECT is defined in this source file
// and not in a header.
TARVEX_TEST_MAIN(EventDispatchTest)
#include "tst_event_dispatch.moc"
