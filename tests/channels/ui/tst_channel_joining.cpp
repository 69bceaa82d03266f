/*
 * Drives the Dashboard's channel switches and station list in a real window, with a fake voice
 * server recording what the client sends. open() prepares four channels, three of them on the
 * Dashboard; tests then set the joined or pending state by hand and click, select or feed in a
 * station list. A click on a switch updates the window's channel state and, when online, sends
 * messages, which channel_lines() reduces to a short ordered list. Station lists go through
 * _update_station_lists(), which decides what is cached and what the model shows. A channel stays
 * pending until the server confirms the join, and the tests mostly look at that state.
 */
#include "channels/channel_table_model.h"
#include "channels/item_roles.h"
#include "channels/station_list_model.h"
#include "channels/ui/channel_join_toggle.h"
#include "session/identity.h"
#include "support/test_main.h"
#include "support/ui/channel_window_fixture.h"
#include "support/wire_harness.h"
#include "window/ui/tarvex_window.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using namespace tarvex;

namespace {
// The row has no limit and no owner, so the "0/50" and "3/100" cells seen later come from the
// window's defaults.
QVariantMap channel(const QString& id, const QString& name)
{
    return QVariantMap{{"channel_id", id}, {"name", name}};
}

// The types of the channel messages the fake server received, in order.
QStringList channel_lines(const test::FakeVoiceServer& server)
{
    QStringList out;
    for (const QByteArray& line : server.lines()) {
        const QJsonObject message = QJsonDocument::fromJson(line).object();
        const QString type = message.value("type").toString();
        // Everything else is dropped, such as whatever is sent at login, so tests can compare the
        // whole list exactly. The channel id is added only if the message has one: "join_channel
        // chn_b", but plain "echo_test_disable".
        if (type == "join_channel" || type == "leave_channel" || type.startsWith("echo_test") || type == "ptt_stop") {
            out << type + (message.contains("channel_id") ? " " + message.value("channel_id").toString() : QString());
        }
    }
    return out;
}
}  // namespace

class ChannelJoiningTest : public QObject, private test::ChannelWindowFixture {
    Q_OBJECT

private:
    // A window with channels A and B on its Dashboard, the client swapped for one
    // logged in to the fake server when `online`.
    void open(bool online)
    {
        make_window(QVariantMap{{"callsign", "k1abc"}}, {.stop_event_timer = false});
        window->server.available_channels = {channel("chn_worldwide", "Worldwide Channel"),
                                             channel("chn_audio_test", "Audio Test"), channel("chn_a", "Alpha"),
                                             channel("chn_b", "Bravo")};
        QComboBox* combo = window->settings_ui.channel_combo;
        {
            // Filling a combo box changes its current index. Unblocked, that would act as the user
            // selecting a channel and could send a join before the test begins.
            const QSignalBlocker blocker(combo);
            combo->clear();
            for (const QVariant& item : window->server.available_channels) {
                combo->addItem(item.toMap().value("name").toString(), item.toMap().value("channel_id"));
            }
        }
        // This order fixes the table rows that tests address by number: 0 is Worldwide, 1 is Alpha
        // and 2 is Bravo. Audio Test is left out, so toggle_of() finds no switch for it.
        window->channels.dashboard_channel_ids = {"chn_worldwide", "chn_a", "chn_b"};
        if (online) {
            QVERIFY(go_online());
        }
        window->_populate_phase1_dashboard_tables();
    }

    // Sets up a selection without its effects: signals are blocked so no join goes out, and the
    // window's current channel is then set by hand to agree with the combo box.
    void select_in_combo(const QString& id)
    {
        QComboBox* combo = window->settings_ui.channel_combo;
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(combo->findData(id));
        window->server.current_channel_id = id;
    }

    // The switch is a widget placed in column 4 of the table and is found by its channel_id
    // property. Returns null for a channel without a row, and callers use the result unchecked, so
    // ask only for ids listed in dashboard_channel_ids.
    ChannelJoinToggle* toggle_of(const QString& id)
    {
        QTableView* table = window->dashboard_ui.dashboard_channels_table;
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            auto* toggle = qobject_cast<ChannelJoinToggle*>(table->indexWidget(table->model()->index(row, 4)));
            if (toggle && toggle->property("channel_id").toString() == id) {
                return toggle;
            }
        }
        return nullptr;
    }

    // The entries in the order shown, with linked channels written as "linked-channel:" and their
    // id.
    QStringList listed()
    {
        return window->dashboard_ui.station_list_model->texts();
    }

private slots:
    void init() { set_up(); }
    void cleanup() { tear_down(); }

    void joining_leaves_the_other_channel_first()
    {
        open(true);
        select_in_combo("chn_a");
        // Makes the window believe it is already in Alpha, so joining Bravo has something to
        // leave.
        window->channels.dashboard_joined_channel_ids = {"chn_a"};
        window->channels.station_lists_by_channel.insert("chn_a", {"K1ABC", "W2XYZ"});
        window->_refresh_channel_join_buttons();
        window->_dashboard_channel_join_clicked("Bravo", "chn_b", true);
        QVERIFY(wire->voice.wait_for_message("join_channel"));
        // The leave must come before the join. Waiting for the join is enough, because both travel
        // in order over the same connection.
        QCOMPARE(channel_lines(wire->voice), QStringList({"leave_channel chn_a", "join_channel chn_b"}));
        QVERIFY(window->channels.dashboard_joined_channel_ids.isEmpty());
        // Joining Bravo only makes it pending: the joined set is already empty and stays so until
        // the server answers. Alpha's cached list is dropped at once.
        QCOMPARE(window->channels.dashboard_pending_channel_joins, QSet<QString>({"chn_b"}));
        QVERIFY(!window->channels.station_lists_by_channel.contains("chn_a"));
        QCOMPARE(window->server.current_channel_id, QString("chn_b"));
        QCOMPARE(window->client->current_channel_id(), QString("chn_b"));
        // The choice is also written to the settings, so it is not held in the window alone.
        QCOMPARE(temp->settings()->value("channel_id").toString(), QString("chn_b"));
        QVERIFY(!toggle_of("chn_a")->isChecked());
        QVERIFY(toggle_of("chn_b")->isChecked());
        QCOMPARE(QString(toggle_of("chn_b")->colours().track), QString("#22c55e"));
    }

    // In both rows the combo box can't announce the change: either Bravo is already current, or it
    // is not in the list and can't be selected. The click then has to send the join itself.
    void join_is_sent_directly_when_the_selection_does_not_send_it_data()
    {
        QTest::addColumn<bool>("in_combo");
        QTest::newRow("already selected") << true;
        QTest::newRow("missing from the channel list") << false;
    }

    void join_is_sent_directly_when_the_selection_does_not_send_it()
    {
        QFETCH(bool, in_combo);
        open(true);
        select_in_combo("chn_b");
        if (!in_combo) {
            QComboBox* combo = window->settings_ui.channel_combo;
            const QSignalBlocker blocker(combo);
            combo->removeItem(combo->findData("chn_b"));
            // Removing Bravo leaves the selection to the combo box, so Worldwide is set explicitly
            // as the starting point, both there and in the window.
            select_in_combo("chn_worldwide");
        }
        window->_dashboard_channel_join_clicked("Bravo", "chn_b", true);
        QVERIFY(wire->voice.wait_for_message("join_channel"));
        // Leaves time for a second join to arrive, so the comparison below also rules out a
        // duplicate. Nothing was joined beforehand, so no leave is expected.
        QTest::qWait(50);
        QCOMPARE(channel_lines(wire->voice), QStringList({"join_channel chn_b"}));
        // A second click on a pending channel sends nothing more.
        window->_dashboard_channel_join_clicked("Bravo", "chn_b", true);
        // A message that should not come can't be waited for, so a short fixed wait is used before
        // counting.
        QTest::qWait(50);
        QCOMPARE(channel_lines(wire->voice).size(), 1);
    }

    void offline_join_waits_pending()
    {
        open(false);
        window->_dashboard_channel_join_clicked("Alpha", "chn_a", true);
        QCOMPARE(window->channels.dashboard_pending_channel_joins, QSet<QString>({"chn_a"}));
        QCOMPARE(window->server.current_channel_id, QString("chn_a"));
        ChannelJoinToggle* toggle = toggle_of("chn_a");
        QVERIFY(toggle->isChecked());
        // Offline, a pending channel's switch is on but pale blue; with a connection the pending
        // one in joining_leaves_the_other_channel_first is green.
        QCOMPARE(QString(toggle->colours().track), QString("#a7d3ff"));
        QCOMPARE(QString(toggle->colours().knob), QString("#1d4ed8"));
    }

    void leaving_keeps_the_current_channel_and_empties_the_list()
    {
        open(true);
        select_in_combo("chn_a");
        window->channels.dashboard_joined_channel_ids = {"chn_a"};
        // Alpha is both current and joined, which is what lets this list be shown. Without the
        // joined entry it would not be kept at all.
        window->_update_station_lists(QStringList{"K1ABC", "W2XYZ"}, "chn_a");
        QCOMPARE(listed(), QStringList({"K1ABC", "W2XYZ"}));
        window->_dashboard_channel_join_clicked("Alpha", "chn_a", false);
        QVERIFY(wire->voice.wait_for_message("leave_channel"));
        // Leaving does not move the selection: Alpha stays current with an empty list, talking is
        // disabled, and its row counts 0 of 50.
        QCOMPARE(window->server.current_channel_id, QString("chn_a"));
        QVERIFY(listed().isEmpty());
        QVERIFY(!window->dashboard_ui.ptt_button->isEnabled());
        QVERIFY(!toggle_of("chn_a")->isChecked());
        QCOMPARE(window->dashboard_ui.channel_table_model->cell_text(1, 1), QString("Alpha"));
        QCOMPARE(window->dashboard_ui.channel_table_model->cell_text(1, 3), QString("0/50"));
    }

    void audio_test_context_and_leaving_it()
    {
        open(true);
        select_in_combo("chn_audio_test");
        window->channels.dashboard_joined_channel_ids = {"chn_audio_test"};
        window->_apply_channel_context();
        QCOMPARE(window->dashboard_ui.ptt_button->text(), QString("HOLD TO TEST"));
        QCOMPARE(window->dashboard_ui.transmitter_label->text(), QString("Audio Test channel ready"));
        QCOMPARE(window->dashboard_ui.transmitter_detail->text(), QString("Connected to \"Audio Test\""));
        QVERIFY(window->dashboard_ui.ptt_button->isEnabled());

        window->channels.echo_test_enabled = true;
        // Signals are not blocked this time, so this takes the path of a user choosing another
        // channel.
        window->settings_ui.channel_combo->setCurrentIndex(window->settings_ui.channel_combo->findData("chn_worldwide"));
        QVERIFY(wire->voice.wait_for_message("join_channel"));
        // The echo test is switched off before the join. No leave_channel line precedes the join,
        // unlike when a Dashboard switch moves from one channel to another.
        QCOMPARE(channel_lines(wire->voice), QStringList({"echo_test_disable", "join_channel chn_worldwide"}));
        QVERIFY(!window->channels.echo_test_enabled);
        // The new channel is only pending until the server confirms it.
        QCOMPARE(window->dashboard_ui.ptt_button->text(), QString("PTT UNAVAILABLE"));
        QCOMPARE(window->dashboard_ui.transmitter_detail->text(), QString("Connected to \"Worldwide Channel\""));
    }

    void selection_of_an_unknown_channel_is_ignored()
    {
        open(false);
        QComboBox* combo = window->settings_ui.channel_combo;
        {
            const QSignalBlocker blocker(combo);
            combo->addItem("Ghost", "chn_ghost");
        }
        // Ghost is in the combo box but not in available_channels, and the handler is called
        // directly. An id without a known channel must leave the current one unchanged.
        window->_channel_selection_changed(combo->findData("chn_ghost"));
        QCOMPARE(window->server.current_channel_id, QString("chn_worldwide"));
    }

    void station_list_ingestion()
    {
        open(false);
        select_in_combo("chn_a");
        window->channels.dashboard_joined_channel_ids = {"chn_a"};
        window->channels.dashboard_pending_channel_joins = {"chn_b"};
        // Profiles are stored under lower-case callsigns, so the incoming "W2XYZ" record meets
        // this one. Its empty display name must not wipe out "Old Name".
        window->channels.station_profiles.insert("w2xyz", QVariantMap{{"callsign", "W2XYZ"}, {"display_name", "Old Name"}});
        // Besides two usable records with keys in mixed case, the map has a blank key and a value
        // that is no record. Both must be skipped without spoiling the rest.
        const QVariantMap profiles{
            {"W2XYZ", QVariantMap{{"display_name", ""}, {"country", "USA"}, {"status", "BUSY"}, {"channel_role", " Owner "}}},
            {"k3new-l", QVariantMap{{"display_name", QString(40, QChar('x'))}, {"station_type", "link"}}},
            {"  ", QVariantMap{{"display_name", "blank key"}}},
            {"N0TREC", "not a record"},
        };
        // A pending channel's list is cached and not shown.
        window->_update_station_lists(QVariantMap{{"channel_id", "chn_b"}, {"stations", QVariantList{"Z9ZZZ"}}});
        QCOMPARE(window->channels.station_lists_by_channel.value("chn_b"), QStringList({"Z9ZZZ"}));
        QVERIFY(listed().isEmpty());
        // A channel neither joined nor pending keeps nothing.
        window->_update_station_lists(QVariantMap{{"channel_id", "chn_worldwide"}, {"stations", QVariantList{"Q1"}},
                                                  {"linked_channels", QVariantList{QVariantMap{{"channel_id", "x"}}}}});
        QVERIFY(window->channels.station_lists_by_channel.value("chn_worldwide").isEmpty());
        QVERIFY(window->channels.linked_channels_by_channel.value("chn_worldwide").isEmpty());

        // Alpha is joined and current, so this list is cached and shown. The "junk" entry among
        // the linked channels is ignored, while every station is listed, however odd its name.
        window->_update_station_lists(QVariantMap{
            {"channel_id", "chn_a"},
            {"stations", QVariantList{"W2XYZ", "K3NEW-L", "ab c_1", "%%"}},
            {"profiles", profiles},
            {"linked_channels", QVariantList{QVariantMap{{"channel_id", "chn_far"}, {"name", "Far"}}, "junk"}}});
        QCOMPARE(listed(), QStringList({"W2XYZ", "K3NEW-L", "ab c_1", "%%", "linked-channel:chn_far"}));
        StationListModel* model = window->dashboard_ui.station_list_model;
        QCOMPARE(model->row(0).value(STATION_NAME_ROLE).toString(), QString("Old Name"));  // kept from before
        // Status and role are normalised: "BUSY" becomes "busy" and " Owner " becomes "owner". The
        // country "USA" is shown by its code.
        QCOMPARE(model->row(0).value(STATION_STATUS_ROLE).toString(), QString("busy"));
        QCOMPARE(model->row(0).value(STATION_COUNTRY_CODE_ROLE).toString(), QString("US"));
        QCOMPARE(model->row(0).value(STATION_CHANNEL_ROLE).toString(), QString("owner"));
        // The 40-character display name is cut to 35. The station type "link" is shown as
        // "gateway".
        QCOMPARE(model->row(1).value(STATION_NAME_ROLE).toString(), QString(35, QChar('x')));
        QCOMPARE(model->row(1).value(STATION_TYPE_ROLE).toString(), QString("gateway"));
        // Members outside the callsign alphabet show as written, marked: "ab c_1" with its
        // blank dropped would read as the station ABC_1.
        QCOMPARE(model->row(2).value(STATION_CALLSIGN_ROLE).toString(), NOT_A_CALLSIGN_MARK + "ab[U+0020]c_1");
        QCOMPARE(model->row(2).value(STATION_NAME_ROLE).toString(), NOT_A_CALLSIGN_MARK + "ab[U+0020]c_1");
        QCOMPARE(model->row(3).value(STATION_CALLSIGN_ROLE).toString(), NOT_A_CALLSIGN_MARK + "%%");
        QVERIFY(model->row(4).value(LINKED_CHANNEL_ROLE).toBool());
        QVERIFY(!window->channels.station_profiles.contains(""));
        QVERIFY(!window->channels.station_profiles.contains("n0trec"));
        // Four members and one linked channel over the default limit.
        QCOMPARE(window->dashboard_ui.channel_table_model->cell_text(1, 3), QString("5/50"));
        // Linked channels count in the table cell, 4 + 1 = 5, but not among the connected
        // stations.
        QCOMPARE(window->channels.connected_stations.size(), 4);
    }

    void locally_muted_base_callsign_marks_its_link_identity()
    {
        open(false);
        window->channels.dashboard_joined_channel_ids = {"chn_worldwide"};
        window->channels.locally_muted_stations = {"W2XYZ"};
        // A plain list without a channel id is taken for the current channel, here Worldwide.
        window->_update_station_lists(QStringList{"W2XYZ", "w2xyz-L", "K1ABC"});
        StationListModel* model = window->dashboard_ui.station_list_model;
        QVERIFY(model->row(0).value(STATION_TRANSMIT_MUTED_ROLE).toBool());
        // Muting W2XYZ also covers its "-L" identity, and letter case makes no difference.
        QVERIFY(model->row(1).value(STATION_TRANSMIT_MUTED_ROLE).toBool());
        QVERIFY(!model->row(2).value(STATION_TRANSMIT_MUTED_ROLE).toBool());
        // Worldwide counts against a limit of 100, while the other channels show 50.
        QCOMPARE(window->dashboard_ui.channel_table_model->cell_text(0, 3), QString("3/100"));
    }

    void live_order_follows_activity()
    {
        open(false);
        window->channels.dashboard_joined_channel_ids = {"chn_worldwide"};
        window->_update_station_lists(QVariantMap{{"stations", QVariantList{"A", "B", "C", "D"}},
                                                  {"activity_order", QVariantList{"station:B", "station:A"}}});
        QCOMPARE(listed(), QStringList({"A", "B", "C", "D"}));  // the server's order until asked
        StationListModel* model = window->dashboard_ui.station_list_model;
        QSignalSpy layouts(model, &QAbstractItemModel::layoutChanged);
        window->_refresh_station_activity_rows();
        // Stations named in the activity order come first in that order, B then A. C and D are not
        // named and keep their places behind them.
        QCOMPARE(listed(), QStringList({"B", "A", "C", "D"}));
        window->_refresh_station_activity_rows();
        QCOMPARE(layouts.count(), 1);  // nothing moved the second time

        // The transmitter is given in lower case and still has to match the station "C", which
        // then goes ahead of all others.
        window->ptt.remote_transmitter = "c";
        window->_refresh_station_activity_rows();
        QCOMPARE(listed(), QStringList({"C", "B", "A", "D"}));
        // Queued stations keep their present order, not their queue positions.
        window->ptt.remote_transmitter.clear();
        // The queue holds both forms an entry can take, a record with a station and a bare
        // callsign. It says D then A, but the list before it was C, B, A, D, so A stays ahead of
        // D. The rest follow: B by activity, then C.
        window->ptt._ptt_overlay_states_by_channel.insert(
            "chn_worldwide", QVariantMap{{"waiting", QVariantList{QVariantMap{{"station", "D"}}, "A"}}});
        window->_refresh_station_activity_rows();
        QCOMPARE(listed(), QStringList({"A", "D", "B", "C"}));
        // The card's refill puts talkers and queued stations first as well.
        window->_show_dashboard_channel_details(QVariantMap{{"channel_id", "chn_worldwide"}});
        QCOMPARE(listed(), QStringList({"A", "D", "B", "C"}));
    }

    void linked_channel_speaker_state()
    {
        open(false);
        window->channels.dashboard_joined_channel_ids = {"chn_worldwide"};
        window->_update_station_lists(QVariantMap{
            {"stations", QVariantList{"A"}},
            {"linked_channels", QVariantList{QVariantMap{{"channel_id", "chn_far"}}, QVariantMap{{"channel_id", "chn_near"}}}},
            {"activity_order", QVariantList{"station:A", "channel:chn_far", "channel:chn_near"}}});
        window->channels.linked_channel_tx_active = {"chn_near"};
        window->_set_linked_channel_speaker_active("chn_near", true, "W5TALK", "Talker");
        window->_refresh_station_activity_rows();
        // The activity order alone would give A, far, near. A linked channel with a speaker moves
        // to the front like a transmitting station, and the others keep their order.
        QCOMPARE(listed(), QStringList({"linked-channel:chn_near", "A", "linked-channel:chn_far"}));
        const QVariantMap data =
            window->dashboard_ui.station_list_model->row(0).value(LINKED_CHANNEL_DATA_ROLE).toMap();
        QVERIFY(data.value("speaker_active").toBool());
        // The talker's callsign travels in the row's data, so the entry for the linked channel can
        // tell who is speaking there.
        QCOMPARE(data.value("active_station").toString(), QString("W5TALK"));
    }

    // Names, common short forms and two-letter codes all lead to an upper-case code. "uk" needs
    // its own rule, because the ISO code is GB. Text that matches nothing gives an empty string
    // and not a guess.
    void country_codes_data()
    {
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("code");
        QTest::newRow("usa") << "USA" << "US";
        QTest::newRow("uk") << " uk " << "GB";
        QTest::newRow("two letters") << "de" << "DE";
        QTest::newRow("full name") << "United States of America" << "US";
        QTest::newRow("nothing matches") << "Atlantis" << "";
        QTest::newRow("empty") << "" << "";
    }

    void country_codes()
    {
        QFETCH(QString, country);
        QFETCH(QString, code);
        // A static function that depends only on its argument, so this test opens no window.
        QCOMPARE(TarvexWindow::_profile_country_code(country), code);
    }
};

TARVEX_TEST_MAIN(ChannelJoiningTest)
#include "tst_channel_joining.moc"
