// Busy channels: big events taken by the drain are applied in slices over several ticks
// with the same result as applied at once, and later events wait behind them; counts
// that change no member keep the Online Users rows. The drain runs on a clock that finds
// the same time gone at every look, so what a tick takes on is counted in items: a
// loaded machine would otherwise end a tick after fewer of them than the test expects.

#include "channels/channel_table_model.h"
#include "channels/item_roles.h"
#include "channels/station_list_model.h"
#include "channels/ui/channel_join_toggle.h"
#include "session/clock.h"
#include "support/busy_station_list.h"
#include "support/fake_audio.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/drain_tick.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/server_lines.h"
#include "support/ui/test_window_services.h"
#include "window/ui/tarvex_window.h"

#include <QListView>
#include <QHeaderView>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QtTest>
#include <atomic>

using namespace tarvex;

namespace {

const QString WORLDWIDE = QStringLiteral("chn_worldwide");

// Every look of the drain finds STEP_NS gone, about what an item costs an idle machine.
class CountingClock final : public Clock {
public:
    static constexpr qint64 STEP_NS = 100'000;
    double monotonic() const override { return static_cast<double>(monotonic_ns()) / 1e9; }
    qint64 monotonic_ns() const override { return now_ += STEP_NS; }
    double wall_time() const override { return 1700000000.0; }

private:
    mutable std::atomic<qint64> now_{1'000'000'000};
};

using test::station;
using test::station_list;

// Every row's roles that the painting reads, in row order.
QList<QVariantList> station_rows(TarvexWindow& w)
{
    QList<QVariantList> rows;
    const StationListModel* model = w.dashboard_ui.station_list_model;
    for (int i = 0; i < model->rowCount(); ++i) {
        const StationListModel::Row& row = model->row(i);
        rows << QVariantList{row.value(Qt::DisplayRole),        row.value(STATION_CALLSIGN_ROLE),
                             row.value(STATION_NAME_ROLE),      row.value(STATION_TYPE_ROLE),
                             row.value(STATION_COUNTRY_CODE_ROLE), row.value(STATION_STATUS_ROLE)};
    }
    return rows;
}

QVariantList channel_records(int count)
{
    QVariantList records{QVariantMap{{"channel_id", WORLDWIDE}, {"name", "Worldwide"}}};
    for (int i = 0; i < count; ++i) {
        records << QVariantMap{{"channel_id", QStringLiteral("chn_%1").arg(i)},
                               {"channel_number", 100002 + i},
                               {"name", QStringLiteral("Channel %1").arg(i)}};
    }
    return records;
}

QVariantMap counts(int channels, int round)
{
    QVariantMap counts;
    for (int i = 0; i < channels; ++i) {
        counts.insert(QStringLiteral("chn_%1").arg(i), QVariantMap{{"connected", (i + round) % 9}, {"limit", 50}});
    }
    return counts;
}

// What the channel table shows and holds, row by row: the record behind each row and
// every column's text.
QList<QVariantList> channel_rows(TarvexWindow& w)
{
    QList<QVariantList> rows;
    const ChannelTableModel* model = w.dashboard_ui.channel_table_model;
    for (int row = 0; row < model->rowCount(); ++row) {
        QVariantList cells{model->row_at(row)};
        for (int column = 0; column < model->columnCount(); ++column) {
            cells << model->data(model->index(row, column), Qt::DisplayRole);
        }
        rows << cells;
    }
    return rows;
}

int selected_row(TarvexWindow& w)
{
    const QModelIndexList rows = w.dashboard_ui.dashboard_channels_table->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.first().row() : -1;
}

// Drains until nothing is left of sliced events; returns the number of ticks.
int drain_all(TarvexWindow& w)
{
    int ticks = 0;
    do {
        w._process_network_events();
        ++ticks;
    } while (w._network_events_pending() || !w.events->empty());
    return ticks;
}

// A connected window with `count` Dashboard channels listed and counted, drained.
void list_dashboard_channels(TarvexWindow& w, int count)
{
    w.connection.is_connected = true;
    const QVariantList records = channel_records(count);
    for (const QVariant& record : records) {
        w.channels.dashboard_channel_ids.insert(record.toMap().value("channel_id").toString());
    }
    w.events->put({QStringLiteral("channel_list"), QVariantMap{{"channels", records}}});
    w.events->put({QStringLiteral("channel_counts"), counts(count, 0)});
    drain_all(w);
}

}  // namespace

class TestBusyChannel : public QObject {
    Q_OBJECT

    test::TempSettings temp;
    test::FakePrompts prompts;
    test::FakeAudioBackend audio;
    CountingClock drain_clock;

    std::unique_ptr<TarvexWindow> make_window()
    {
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.audio = &audio;
        services.schedule_first_connection = false;
        auto w = std::make_unique<TarvexWindow>(QVariantMap{{"callsign", "k1abc"}, {"account_id", "42"}},
                                                QStringLiteral("token"), services);
        w->server.event_timer->stop();
        w->server.drain_clock = &drain_clock;
        return w;
    }

    // Joined to Worldwide; the own station is its first member.
    std::unique_ptr<TarvexWindow> joined_window()
    {
        auto w = make_window();
        w->server.available_channels = channel_records(3);
        test::server_must_send(*w, "channel_joined", {{"channel", QVariantMap{{"channel_id", WORLDWIDE}}}});
        return w;
    }

private slots:
    // A joined channel saved by one test would be rejoined by the next one's window.
    void init() { temp.clear(); }

    void a_sliced_station_list_ends_as_one_applied_at_once()
    {
        const QVariantMap list = station_list(3500);
        auto at_once = joined_window();
        QVERIFY(test::server_sends(*at_once, "station_list", list));

        auto sliced = joined_window();
        sliced->events->put({QStringLiteral("station_list"), list});
        sliced->_process_network_events();
        QVERIFY(sliced->_network_events_pending());
        // Nothing of it shows before it is complete.
        QCOMPARE(sliced->dashboard_ui.station_list_model->rowCount(), 1);
        QVERIFY(drain_all(*sliced) > 1);

        QCOMPARE(sliced->dashboard_ui.station_list_model->rowCount(), 3500);
        QCOMPARE(station_rows(*sliced), station_rows(*at_once));
        QCOMPARE(sliced->channels.station_profiles.keys().size(), at_once->channels.station_profiles.keys().size());
        QCOMPARE(sliced->channels.station_profiles.value("k14abc"), at_once->channels.station_profiles.value("k14abc"));
        // What the list held is freed over the next turns of the event loop; the profiles stay.
        QTest::qWait(50);
        QCOMPARE(sliced->channels.station_profiles, at_once->channels.station_profiles);
        QCOMPARE(sliced->channels.connected_stations, at_once->channels.connected_stations);
        QCOMPARE(sliced->channels._activity_order_by_channel.value(WORLDWIDE),
                 at_once->channels._activity_order_by_channel.value(WORLDWIDE));
        // The rows read for the activity order as they were built are those a fresh read gives.
        const StationOrderRows built = sliced->_station_order_rows();
        sliced->channels._station_order_rows = StationOrderRows();
        const StationOrderRows read = sliced->_station_order_rows();
        QCOMPARE(built.texts, read.texts);
        QCOMPARE(built.name_hashes, read.name_hashes);
        QCOMPARE(built.linked, read.linked);
        QCOMPARE(built.row_slots, read.row_slots);
        QCOMPARE(built.slot_of_key, read.slot_of_key);
        QCOMPARE(built.slot_positions, read.slot_positions);
        QCOMPARE(built.base_rank, read.base_rank);
    }

    void mid_sized_station_lists_are_sliced_and_their_members_known_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("sliced");
        QTest::newRow("150 stations, at once") << 150 << false;
        QTest::newRow("600 stations") << 600 << true;
        QTest::newRow("1000 stations") << 1000 << true;
    }

    // A list of a few hundred stations is applied over several ticks too (a thousand rows
    // built in one tick held the window for 20-40 ms); sliced or not, a photo retry finds
    // the members of the list shown last, also when the same members are sent again.
    void mid_sized_station_lists_are_sliced_and_their_members_known()
    {
        QFETCH(int, count);
        QFETCH(bool, sliced);
        auto w = joined_window();
        w->events->put({QStringLiteral("station_list"), station_list(count)});
        QCOMPARE(drain_all(*w) > 1, sliced);
        QCOMPARE(w->dashboard_ui.station_list_model->rowCount(), count);
        for (const int i : {0, count / 2, count - 1}) {
            QVERIFY(w->_is_member_identity(station(i)));
            QVERIFY(w->_is_member_identity(station(i).toLower()));
        }
        QVERIFY(!w->_is_member_identity(station(count)));

        // Other stations, half of them new.
        w->events->put({QStringLiteral("station_list"), station_list(count, count / 2)});
        drain_all(*w);
        QVERIFY(!w->_is_member_identity(station(0)));
        QVERIFY(w->_is_member_identity(station(count / 2)));
        QVERIFY(w->_is_member_identity(station(count + count / 2 - 1)));
        // The same members again, and an activity change reordering the rows.
        w->events->put({QStringLiteral("station_list"), station_list(count, count / 2)});
        w->events->put({QStringLiteral("remote_ptt"),
                        QVariantMap{{"station", station(count)}, {"active", true}, {"channel_id", WORLDWIDE}}});
        drain_all(*w);
        QCOMPARE(w->dashboard_ui.station_list_model->row(0).value(Qt::DisplayRole).toString(), station(count));
        QVERIFY(!w->_is_member_identity(station(count / 2 - 1)));
        QVERIFY(w->_is_member_identity(station(count)));
        QVERIFY(w->_is_member_identity(station(count + count / 2 - 1)));
    }

    void a_replacing_station_list_ends_as_a_fresh_fill_data()
    {
        QTest::addColumn<int>("first_count");
        QTest::addColumn<int>("first_from");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("from");
        QTest::newRow("the same list re-sent") << 3000 << 0 << 3000 << 0;
        QTest::newRow("other stations") << 3000 << 0 << 2500 << 5000;
        QTest::newRow("half of them kept") << 3000 << 0 << 3000 << 1500;
        QTest::newRow("a small list after a big one") << 3000 << 0 << 40 << 10;
    }

    void a_switch_from_a_long_list_data()
    {
        QTest::addColumn<int>("shown");        // rows of Worldwide shown before the switch
        QTest::addColumn<bool>("tick_alone");  // the join's tick leaves the next list to the next tick
        QTest::newRow("long list") << 2000 << true;
        QTest::newRow("short list") << 40 << false;
    }

    // A join that replaces a long list has its tick to itself (the old rows' reset and the
    // repaint it asks for); the list of the channel joined still ends as a fresh fill.
    void a_switch_from_a_long_list()
    {
        QFETCH(int, shown);
        QFETCH(bool, tick_alone);
        const QString other = QStringLiteral("chn_1");
        QVariantMap list = station_list(1500, 5000);
        list.insert(QStringLiteral("channel_id"), other);
        const auto switch_to_other = [&](TarvexWindow& w) {
            w.events->put({QStringLiteral("channel_joined"), QVariantMap{{"channel_id", other}}});
            w.events->put({QStringLiteral("station_list"), list});
        };
        auto fresh = joined_window();
        switch_to_other(*fresh);
        drain_all(*fresh);

        auto w = joined_window();
        w->events->put({QStringLiteral("station_list"), station_list(shown)});
        drain_all(*w);
        QCOMPARE(w->dashboard_ui.station_list_model->rowCount(), shown);
        switch_to_other(*w);
        w->_process_network_events();
        QCOMPARE(w->server.current_channel_id, other);
        QCOMPARE(w->events->empty(), !tick_alone);
        drain_all(*w);
        QCOMPARE(w->dashboard_ui.station_list_model->rowCount(), 1500);
        QCOMPARE(station_rows(*w), station_rows(*fresh));
        QCOMPARE(w->channels.connected_stations, fresh->channels.connected_stations);
    }

    // The rows and records a big list replaces are freed over the next turns: what is
    // shown, and the rows read for the live order, are those a fresh window shows.
    void a_replacing_station_list_ends_as_a_fresh_fill()
    {
        QFETCH(int, first_count);
        QFETCH(int, first_from);
        QFETCH(int, count);
        QFETCH(int, from);
        const QVariantMap list = station_list(count, from);
        auto fresh = joined_window();
        fresh->events->put({QStringLiteral("station_list"), list});
        drain_all(*fresh);

        auto replaced = joined_window();
        replaced->events->put({QStringLiteral("station_list"), station_list(first_count, first_from)});
        drain_all(*replaced);
        QCOMPARE(replaced->dashboard_ui.station_list_model->rowCount(), first_count);
        replaced->events->put({QStringLiteral("station_list"), list});
        drain_all(*replaced);

        QCOMPARE(station_rows(*replaced).size(), count);
        QCOMPARE(station_rows(*replaced), station_rows(*fresh));
        QCOMPARE(replaced->channels.connected_stations, fresh->channels.connected_stations);
        QVERIFY(replaced->_station_rows_built_from(replaced->channels.connected_stations, {}));
        const StationOrderRows& kept = replaced->_station_order_rows();
        const StationOrderRows& read = fresh->_station_order_rows();
        QCOMPARE(kept.texts, read.texts);
        QCOMPARE(kept.row_slots, read.row_slots);
        QCOMPARE(kept.slot_of_key, read.slot_of_key);
        QCOMPARE(kept.slot_positions, read.slot_positions);
        QCOMPARE(kept.base_rank, read.base_rank);
        // Once what was replaced is gone, a talker moves the same rows in both.
        QTest::qWait(50);
        for (TarvexWindow* w : {fresh.get(), replaced.get()}) {
            w->_update_transmitter(station(from + count / 2), true, WORLDWIDE);
        }
        QCOMPARE(station_rows(*replaced), station_rows(*fresh));
        QCOMPARE(station_rows(*replaced).value(0).value(0).toString(), station(from + count / 2));
    }

    // A talker's ptt_state and a smaller list right behind a big list: each applies after
    // it, in order, as if the big one had been applied at once.
    void events_behind_a_sliced_one_wait_and_apply_in_order()
    {
        auto w = joined_window();
        w->events->put({QStringLiteral("station_list"), station_list(3000)});
        w->events->put({QStringLiteral("remote_ptt"),
                        QVariantMap{{"station", station(1500)}, {"active", true}, {"channel_id", WORLDWIDE}}});
        w->_process_network_events();
        QVERIFY(w->_network_events_pending());
        QVERIFY(w->ptt.remote_transmitter.isEmpty());
        QCOMPARE(w->events->size(), 1);
        drain_all(*w);
        QCOMPARE(w->ptt.remote_transmitter, station(1500));
        QCOMPARE(w->dashboard_ui.station_list_model->row(0).value(Qt::DisplayRole).toString(), station(1500));

        w->events->put({QStringLiteral("station_list"), station_list(5000, 10000)});
        w->events->put({QStringLiteral("station_list"), station_list(3, 20000)});
        drain_all(*w);
        QCOMPARE(w->dashboard_ui.station_list_model->rowCount(), 3);
        QCOMPARE(w->channels.connected_stations, (QStringList{station(20000), station(20001), station(20002)}));
    }

    // A direct change while a list is still being applied comes after the list.
    void a_direct_change_finishes_the_sliced_list_first()
    {
        auto w = joined_window();
        w->events->put({QStringLiteral("station_list"), station_list(3000)});
        w->_process_network_events();
        QVERIFY(w->_network_events_pending());
        w->_update_station_lists(QStringList{"W1AAA", "W2BBB"}, WORLDWIDE);
        QCOMPARE(w->dashboard_ui.station_list_model->texts(), (QStringList{"W1AAA", "W2BBB"}));
        QVERIFY(w->channels.station_profiles.contains("k2999abc"));
        drain_all(*w);
        QCOMPARE(w->dashboard_ui.station_list_model->texts(), (QStringList{"W1AAA", "W2BBB"}));
    }

    // Counts change no member: the rows stay (no reset), in the order a refill gives.
    void counts_keep_the_rows_in_the_order_a_refill_gives()
    {
        auto kept = joined_window();
        QVERIFY(test::server_sends(*kept, "station_list", station_list(400)));
        QVERIFY(test::server_sends(
            *kept, "ptt_state", QVariantMap{{"station", station(200)}, {"active", true}, {"channel_id", WORLDWIDE}}));
        QSignalSpy resets(kept->dashboard_ui.station_list_model, &QAbstractItemModel::modelReset);
        QVERIFY(test::server_sends(*kept, "channel_counts", {{"counts", counts(3, 1)}}));
        QCOMPARE(resets.count(), 0);

        auto rebuilt = joined_window();
        QVERIFY(test::server_sends(*rebuilt, "station_list", station_list(400)));
        QVERIFY(
            test::server_sends(*rebuilt, "ptt_state",
                               QVariantMap{{"station", station(200)}, {"active", true}, {"channel_id", WORLDWIDE}}));
        rebuilt->_show_channel_members(rebuilt->channels.connected_stations, {});
        QCOMPARE(kept->dashboard_ui.station_list_model->texts(), rebuilt->dashboard_ui.station_list_model->texts());
        QCOMPARE(kept->dashboard_ui.station_list_model->texts().first(), station(200));
        QCOMPARE(station_rows(*kept), station_rows(*rebuilt));

        // Members that changed are built again.
        kept->channels.station_lists_by_channel.insert(WORLDWIDE, {"W9NEW"});
        QVERIFY(test::server_sends(*kept, "channel_counts", {{"counts", counts(3, 2)}}));
        QCOMPARE(kept->dashboard_ui.station_list_model->texts(), QStringList{"W9NEW"});
    }

    void activity_changes_reorder_as_before_data()
    {
        QTest::addColumn<QString>("talker");
        QTest::addColumn<bool>("with_order");
        QTest::newRow("talker, order kept") << station(30) << false;
        QTest::newRow("talker, new order") << station(30) << true;
        QTest::newRow("lower-case talker") << station(30).toLower() << false;
    }

    // The live order after a change equals the one a refill makes (stations the order
    // does not list keep their present order among themselves, so only the talker's
    // start is compared after a new order).
    void activity_changes_reorder_as_before()
    {
        QFETCH(QString, talker);
        QFETCH(bool, with_order);
        auto w = joined_window();
        QVERIFY(test::server_sends(*w, "station_list", station_list(60)));
        QVariantMap change{{"station", talker}, {"active", true}, {"channel_id", WORLDWIDE}};
        // A change that keeps the order carries a non-list one (null): one left out reaches
        // the window as an empty order, which replaces it.
        change.insert("activity_order", with_order
                                            ? QVariant(QVariantList{"station:" + station(5), "station:" + station(6)})
                                            : QVariant::fromValue(nullptr));
        QVERIFY(test::server_sends(*w, "ptt_state", change));
        const QStringList live = w->dashboard_ui.station_list_model->texts();
        QCOMPARE(live.first(), station(30));
        w->_show_channel_members(w->channels.connected_stations, {});
        QCOMPARE(w->dashboard_ui.station_list_model->texts(), live);
        if (with_order) {
            return;
        }
        change.insert("active", false);
        QVERIFY(test::server_sends(*w, "ptt_state", change));
        const QStringList after = w->dashboard_ui.station_list_model->texts();
        w->_show_channel_members(w->channels.connected_stations, {});
        QCOMPARE(w->dashboard_ui.station_list_model->texts(), after);
    }

    // Each change brings the whole order; places found next to the old ones (a talker moved
    // to the front, back again, one entry gone, a name twice, unknown entries) give the
    // live order a window gets from the last order alone.
    void successive_orders_end_as_the_last_one_alone()
    {
        const auto order_of = [](const QList<int>& stations, const QStringList& extra) {
            QVariantList order;
            for (int i : stations) {
                order << QStringLiteral("station:") + station(i);
            }
            for (const QString& entry : extra) {
                order << entry;
            }
            return order;
        };
        QList<int> all;
        for (int i = 0; i < 60; ++i) {
            all << i;
        }
        QList<int> front = all;
        front.move(30, 0);
        QList<int> back = front;
        back.move(0, 59);
        QList<int> gone = back;
        gone.removeAt(10);
        QList<int> twice = gone;
        twice.insert(3, 45);
        const QList<QVariantList> orders{
            order_of(front, {}),
            order_of(back, {"channel:chn_none"}),
            order_of(gone, {"station:NOBODY"}),
            order_of(twice, {}),
            order_of(front, {"station:" + station(10)}),
        };
        auto w = joined_window();
        QVERIFY(test::server_sends(*w, "station_list", station_list(60)));
        for (const QVariantList& order : orders) {
            for (const bool active : {true, false}) {
                QVERIFY(test::server_sends(*w, "ptt_state",
                                           QVariantMap{{"station", station(30)},
                                                       {"active", active},
                                                       {"channel_id", WORLDWIDE},
                                                       {"activity_order", order}}));
            }
            auto fresh = joined_window();
            QVERIFY(test::server_sends(*fresh, "station_list", station_list(60)));
            for (const bool active : {true, false}) {
                QVERIFY(test::server_sends(*fresh, "ptt_state",
                                           QVariantMap{{"station", station(30)},
                                                       {"active", active},
                                                       {"channel_id", WORLDWIDE},
                                                       {"activity_order", order}}));
            }
            QCOMPARE(w->dashboard_ui.station_list_model->texts(), fresh->dashboard_ui.station_list_model->texts());
        }
    }

    // Counts patch the channel table in place: the same rows a full refill gives, with
    // the row switches and the selection kept, whether joined or not and after a station
    // list changed the members every row carries.
    void counts_patch_the_rows_a_refill_would_give_data()
    {
        QTest::addColumn<bool>("joined");
        QTest::addColumn<bool>("members_changed");
        QTest::addColumn<int>("channel_count");
        QTest::newRow("not joined") << false << false << 40;
        QTest::newRow("joined") << true << false << 40;
        QTest::newRow("joined, members changed") << true << true << 40;
        // Through the drain a long table takes its counts in slices.
        QTest::newRow("sliced") << true << true << 700;
    }

    void counts_patch_the_rows_a_refill_would_give()
    {
        QFETCH(bool, joined);
        QFETCH(bool, members_changed);
        QFETCH(int, channel_count);
        auto prepare = [&](TarvexWindow& w) {
            list_dashboard_channels(w, channel_count);
            if (joined) {
                QVERIFY(test::server_sends(w, "channel_joined", {{"channel", QVariantMap{{"channel_id", WORLDWIDE}}}}));
                QVERIFY(test::server_sends(w, "station_list", station_list(300)));
            } else {
                w.dashboard_ui.dashboard_channels_table->selectRow(7);
            }
            if (members_changed) {
                QVERIFY(test::server_sends(w, "station_list", station_list(250, 40)));
            }
        };
        auto patched = make_window();
        prepare(*patched);
        auto refilled = make_window();
        prepare(*refilled);

        const int before = selected_row(*patched);
        QVERIFY(before >= 0);
        QTableView* table = patched->dashboard_ui.dashboard_channels_table;
        QWidget* toggle = table->indexWidget(patched->dashboard_ui.channel_table_model->index(12, 4));
        QVERIFY(toggle);
        QSignalSpy resets(patched->dashboard_ui.channel_table_model, &QAbstractItemModel::modelReset);
        QSignalSpy station_resets(patched->dashboard_ui.station_list_model, &QAbstractItemModel::modelReset);
        if (channel_count > 100) {
            patched->events->put({QStringLiteral("channel_counts"), counts(channel_count, 4)});
            drain_all(*patched);
        } else {
            QVERIFY(test::server_sends(*patched, "channel_counts", {{"counts", counts(channel_count, 4)}}));
        }
        QCOMPARE(resets.count(), 0);
        QCOMPARE(station_resets.count(), 0);
        QCOMPARE(table->indexWidget(patched->dashboard_ui.channel_table_model->index(12, 4)), toggle);
        QCOMPARE(selected_row(*patched), before);

        QVERIFY(test::server_sends(*refilled, "channel_counts", {{"counts", counts(channel_count, 4)}}));
        refilled->_populate_phase1_dashboard_tables();
        QCOMPARE(channel_rows(*patched), channel_rows(*refilled));
        QCOMPARE(selected_row(*patched), selected_row(*refilled));
        QCOMPARE(station_rows(*patched), station_rows(*refilled));
        const QString users = patched->dashboard_ui.channel_table_model->data(
            patched->dashboard_ui.channel_table_model->index(5, 3)).toString();
        QCOMPARE(users, QStringLiteral("8/50"));  // row 5 is chn_4: (4 + 4) % 9
    }

    // Rows built from what has changed since (a channel added without a refill) are not
    // patched but built again.
    void counts_refill_rows_whose_inputs_changed()
    {
        auto w = make_window();
        w->connection.is_connected = true;
        const QVariantList records = channel_records(10);
        for (const QVariant& record : records) {
            w->channels.dashboard_channel_ids.insert(record.toMap().value("channel_id").toString());
        }
        w->events->put({QStringLiteral("channel_list"), QVariantMap{{"channels", records}}});
        w->events->put({QStringLiteral("channel_counts"), counts(10, 0)});
        drain_all(*w);
        QCOMPARE(w->dashboard_ui.channel_table_model->rowCount(), 11);
        w->server.available_channels << QVariantMap{{"channel_id", "chn_new"}, {"name", "New"}};
        w->channels.dashboard_channel_ids.insert("chn_new");
        QVERIFY(test::server_sends(*w, "channel_counts", {{"counts", counts(10, 1)}}));
        QCOMPARE(w->dashboard_ui.channel_table_model->rowCount(), 12);
        QCOMPARE(w->dashboard_ui.channel_table_model->row_at(11).value("channel_id").toString(), QStringLiteral("chn_new"));
    }

    // A tick run from inside a handler's prompt (the outer tick still running) is not
    // held back by a big event that ended the tick before it.
    void a_tick_inside_a_prompt_goes_on_after_a_big_event()
    {
        auto w = make_window();
        w->server._draining_events = true;
        w->events->put({QStringLiteral("channel_list"), QVariantMap{{"channels", channel_records(150)}}});
        w->events->put({QStringLiteral("channel_counts"), counts(150, 0)});
        w->_process_network_events();
        QCOMPARE(w->events->size(), 1);
        w->_process_network_events();
        QVERIFY(w->events->empty());
        w->server._draining_events = false;
    }

    // A long list's refill in the drain builds its rows over several ticks and fills the
    // table in a tick of its own: the same rows as a refill at once, the old rows shown
    // until then, and an event behind it applied after it.
    void a_long_refill_is_built_in_slices()
    {
        const QVariantList records = channel_records(900);
        const auto prepare = [&](TarvexWindow& w) {
            for (const QVariant& record : records) {
                w.channels.dashboard_channel_ids.insert(record.toMap().value("channel_id").toString());
            }
            w.server.available_channels = records;
        };
        auto at_once = make_window();
        prepare(*at_once);
        QVERIFY(test::server_sends(*at_once, "channel_counts", {{"counts", counts(900, 0)}}));
        QVERIFY(test::server_sends(*at_once, "channel_updated",
                                   {{"channel", QVariantMap{{"channel_id", "chn_3"}, {"name", "Renamed"}}}}));

        auto sliced = make_window();
        prepare(*sliced);
        const QList<QVariantList> before = channel_rows(*sliced);
        sliced->events->put({QStringLiteral("channel_counts"), counts(900, 0)});
        sliced->events->put({QStringLiteral("channel_updated"), QVariantMap{{"channel_id", "chn_3"}, {"name", "Renamed"}}});
        sliced->_process_network_events();
        QVERIFY(sliced->_network_events_pending());
        QCOMPARE(channel_rows(*sliced), before);
        QCOMPARE(sliced->events->size(), 1);
        QVERIFY(drain_all(*sliced) >= 2);
        QCOMPARE(channel_rows(*sliced), channel_rows(*at_once));
        QCOMPARE(sliced->dashboard_ui.channel_table_model->cell_text(4, 1), QString("Renamed"));

        // A refill made at once while a build is under way (a tab clicked) overtakes it.
        // (One channel fewer on the Dashboard: the counts refill rather than patch.)
        sliced->channels.dashboard_channel_ids.remove("chn_10");
        sliced->events->put({QStringLiteral("channel_counts"), counts(900, 5)});
        sliced->_process_network_events();
        QVERIFY(sliced->_network_events_pending());
        sliced->_set_dashboard_tab("FAVORITES");
        drain_all(*sliced);
        QCOMPARE(sliced->channels.dashboard_active_tab, QString("FAVORITES"));
        QCOMPARE(sliced->dashboard_ui.channel_table_model->rowCount(), at_once->_dashboard_rows_from({}).size());
    }

    // A long list's counts in the drain are counted over several ticks and put in place
    // at once: until then the records and the table are as before and an event behind
    // them waits; then both are what counting at once gives.
    void long_list_counts_are_counted_in_slices()
    {
        const int channel_count = 2500;
        const auto prepare = [&](TarvexWindow& w) {
            list_dashboard_channels(w, channel_count);
            QVERIFY(test::server_sends(w, "channel_joined", {{"channel", QVariantMap{{"channel_id", WORLDWIDE}}}}));
            QVERIFY(test::server_sends(w, "station_list", station_list(300)));
        };
        const QVariantMap renamed{{"channel_id", "chn_3"}, {"name", "Renamed"}};
        auto at_once = make_window();
        prepare(*at_once);
        QVERIFY(test::server_sends(*at_once, "channel_counts", {{"counts", counts(channel_count, 4)}}));
        QVERIFY(test::server_sends(*at_once, "channel_updated", {{"channel", renamed}}));

        auto sliced = make_window();
        prepare(*sliced);
        const QVariantList records_before = sliced->server.available_channels;
        const QList<QVariantList> rows_before = channel_rows(*sliced);
        sliced->events->put({QStringLiteral("channel_counts"), counts(channel_count, 4)});
        sliced->events->put({QStringLiteral("channel_updated"), renamed});
        sliced->_process_network_events();
        QVERIFY(sliced->_network_events_pending());
        QVERIFY(sliced->server.available_channels == records_before);
        QCOMPARE(channel_rows(*sliced), rows_before);
        QCOMPARE(sliced->events->size(), 1);
        QVERIFY(drain_all(*sliced) >= 3);

        QVERIFY(sliced->server.available_channels == at_once->server.available_channels);
        QCOMPARE(channel_rows(*sliced), channel_rows(*at_once));
        const ChannelTableModel* model = sliced->dashboard_ui.channel_table_model;
        QCOMPARE(model->cell_text(4, 1), QString("Renamed"));
        QCOMPARE(model->cell_text(5, 3), QString("8/50"));  // chn_4: (4 + 4) % 9
    }

    // A long table changed by a tick is painted just after it, in a turn of the event
    // loop of its own; the tick due in that same turn leaves its work to the next one.
    void a_long_table_is_painted_after_its_tick()
    {
        auto w = make_window();
        w->resize(1200, 800);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QVariantList records = channel_records(200);
        for (const QVariant& record : records) {
            w->channels.dashboard_channel_ids.insert(record.toMap().value("channel_id").toString());
        }
        w->server.available_channels = records;
        QWidget* viewport = w->dashboard_ui.dashboard_channels_table->viewport();
        struct PaintCount : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                paints += event->type() == QEvent::Paint ? 1 : 0;
                return false;
            }
        } counter;
        viewport->installEventFilter(&counter);
        w->events->put({QStringLiteral("channel_counts"), counts(200, 0)});
        int rows = 0;
        bool held = false;
        QVERIFY(test::take_one_drain_tick(
            *w,
            [&]() {
                rows = w->dashboard_ui.channel_table_model->rowCount();
                held = !viewport->updatesEnabled();
            },
            [&]() { counter.paints = 0; }));  // what the turns before the tick painted
        QCOMPARE(rows, 201);
        QVERIFY(held);
        QCoreApplication::processEvents();  // the tick's own turn ends without the table's paint
        QCOMPARE(counter.paints, 0);
        QTRY_VERIFY(viewport->updatesEnabled());
        QVERIFY(counter.paints > 0);

        // The tick right after a step of the held paint takes nothing; the next one does.
        drain_all(*w);
        // Until the held paint has no step left and the next tick is not in a step's turn
        // (a loaded machine runs the 1 ms step timer late).
        QTRY_VERIFY(w->server._held_paint.isEmpty() && !w->server._held_paint_release_queued);
        QTRY_VERIFY(!w->_held_paint_step_just_done());
        w->events->put({QStringLiteral("channel_counts"), counts(200, 1)});
        QVERIFY(test::take_one_drain_tick(*w, [&]() { held = !viewport->updatesEnabled(); }));
        QVERIFY(held);
        w->_release_view_paint();
        w->events->put({QStringLiteral("channel_updated"), QVariantMap{{"channel_id", "chn_3"}, {"name", "Later"}}});
        QVERIFY(test::take_one_drain_tick(*w));
        QCOMPARE(w->events->size(), 1);
        // A later tick takes it (on a slow machine the window's own timers may run a step
        // of their own first).
        QVERIFY(test::drain_until(*w, [&]() { return w->events->empty(); }));
        viewport->removeEventFilter(&counter);
    }

    // The channel number and switch columns fit their header and the rows in view once the
    // rows and their switches are there, and a channel_counts measures none of their cells
    // again (each change of a cell made the header measure them).
    void counts_do_not_measure_the_fitted_columns_again()
    {
        auto w = make_window();
        w->connection.is_connected = true;
        w->resize(1200, 800);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTableView* table = w->dashboard_ui.dashboard_channels_table;
        struct MeasureCount : QStyledItemDelegate {
            mutable int measured = 0;
            QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
            {
                measured += index.column() == 0 || index.column() == 4 ? 1 : 0;
                return QStyledItemDelegate::sizeHint(option, index);
            }
        } delegate;
        QAbstractItemDelegate* original = table->itemDelegate();
        table->setItemDelegate(&delegate);
        const auto restore = qScopeGuard([&]() { table->setItemDelegate(original); });
        const QVariantList records = channel_records(300);
        for (const QVariant& record : records) {
            w->channels.dashboard_channel_ids.insert(record.toMap().value("channel_id").toString());
        }
        w->events->put({QStringLiteral("channel_list"), QVariantMap{{"channels", records}}});
        w->events->put({QStringLiteral("channel_counts"), counts(300, 0)});
        drain_all(*w);
        QTest::qWait(50);
        QVERIFY(table->indexWidget(w->dashboard_ui.channel_table_model->index(3, 4)));
        QHeaderView* header = table->horizontalHeader();
        const QAbstractItemView* view = table;
        for (const int column : {0, 4}) {
            QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column), qPrintable(QString::number(column)));
            QVERIFY2(header->sectionSize(column) >= view->sizeHintForColumn(column), qPrintable(QString::number(column)));
        }

        delegate.measured = 0;
        w->events->put({QStringLiteral("channel_counts"), counts(300, 1)});
        drain_all(*w);
        QTest::qWait(50);
        QCOMPARE(w->dashboard_ui.channel_table_model->cell_text(5, 3), QString("5/50"));  // chn_4: (4 + 1) % 9
        QCOMPARE(delegate.measured, 0);
    }

    // A long table refilled by the drain gets the switches of the rows in view (and a
    // margin) in the tick after the fill; the other rows get theirs when scrolled to.
    // Each switch shows its channel's joined state.
    void a_long_table_gets_its_switches_as_rows_come_into_view()
    {
        auto w = make_window();
        w->connection.is_connected = true;
        const QVariantList records = channel_records(450);
        for (const QVariant& record : records) {
            w->channels.dashboard_channel_ids.insert(record.toMap().value("channel_id").toString());
        }
        w->channels.dashboard_joined_channel_ids = {"chn_7"};
        w->server.current_channel_id = "chn_7";
        w->events->put({QStringLiteral("channel_list"), QVariantMap{{"channels", records}}});
        w->events->put({QStringLiteral("channel_counts"), counts(450, 0)});
        // The long list takes its tick alone; the counts that fill the table come next,
        // their rows built over the ticks after and the table filled in a tick of its own.
        w->_process_network_events();
        QCOMPARE(w->events->size(), 1);
        QCOMPARE(w->dashboard_ui.channel_table_model->rowCount(), 0);
        w->_process_network_events();
        int ticks = 1;
        while (w->dashboard_ui.channel_table_model->rowCount() == 0 && ticks < 20) {
            QVERIFY(w->_network_events_pending());
            w->_process_network_events();
            ++ticks;
        }
        QVERIFY(ticks > 1);
        QVERIFY(w->_network_events_pending());
        QCOMPARE(w->dashboard_ui.channel_table_model->rowCount(), 451);
        QVERIFY(!w->dashboard_ui.dashboard_channels_table->indexWidget(w->dashboard_ui.channel_table_model->index(450, 4)));
        QTableView* table = w->dashboard_ui.dashboard_channels_table;
        const ChannelTableModel* model = w->dashboard_ui.channel_table_model;
        QVERIFY(!table->indexWidget(model->index(0, 4)));
        drain_all(*w);
        QCOMPARE(model->rowCount(), 451);
        const auto toggle_at = [&](int row) {
            return qobject_cast<ChannelJoinToggle*>(table->indexWidget(model->index(row, 4)));
        };
        const auto check_toggles = [&](int first, int last) {
            int joined = 0;
            for (int row = first; row <= last; ++row) {
                ChannelJoinToggle* toggle = toggle_at(row);
                if (!toggle) {
                    return QStringLiteral("no switch on row %1").arg(row);
                }
                if (toggle->property("channel_id").toString() != model->row_at(row).value("channel_id").toString()) {
                    return QStringLiteral("row %1 has the switch of another channel").arg(row);
                }
                joined += toggle->isChecked() ? 1 : 0;
                if (toggle->isChecked() != (model->row_at(row).value("channel_id") == "chn_7")) {
                    return QStringLiteral("row %1 is in the wrong state").arg(row);
                }
            }
            return QString();
        };
        const int last_in_view = std::max(0, table->rowAt(table->viewport()->height() - 1));
        QCOMPARE(check_toggles(0, last_in_view + 30), QString());
        QVERIFY(!toggle_at(450));
        QVERIFY(!toggle_at(last_in_view + 31));

        // Scrolled to the end: the last rows get theirs, the first keep theirs.
        QWidget* first = toggle_at(0);
        table->scrollToBottom();
        QCOMPARE(check_toggles(420, 450), QString());
        QCOMPARE(toggle_at(0), first);
        // The joined channel left: the switches made later follow it like the others.
        w->channels.dashboard_joined_channel_ids.clear();
        w->_refresh_channel_join_buttons();
        QVERIFY(!toggle_at(450)->isChecked());
    }
};

TARVEX_TEST_MAIN(TestBusyChannel)
#include "tst_busy_channel.moc"
