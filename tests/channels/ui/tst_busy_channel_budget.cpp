// Busy channels on a slow machine: a big event's slices stop taking on items when the
// drain tick's time is spent, not only between slices, and a tick counts what its turn
// of the event loop spent before it. The drain runs on a clock that finds a millisecond
// gone at every look, as if each item took that long: what a tick does is then counted
// in items, whatever the machine's load. Applied that finely, each event still ends as
// it does applied at once.

#include "channels/channel_table_model.h"
#include "channels/item_roles.h"
#include "channels/station_list_model.h"
#include "session/clock.h"
#include "support/busy_station_list.h"
#include "support/fake_audio.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/drain_tick.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/server_lines.h"
#include "support/ui/test_window_services.h"
#include "window/event_loop_turn.h"
#include "window/ui/tarvex_window.h"

#include <QComboBox>
#include <QStandardItemModel>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <ctime>

using namespace tarvex;

namespace {

const QString WORLDWIDE = QStringLiteral("chn_worldwide");
constexpr qint64 STEP_NS = 1'000'000;
// The drain's budget, and what a tick may run past it: the item under way, the drain's
// own look after the slice and the first events it always takes.
constexpr qint64 TICK_BUDGET_NS = 6'000'000;
constexpr qint64 TICK_OVERRUN_NS = 3 * STEP_NS;

// Every look finds STEP_NS gone; `peek` reads it without moving it.
class SlowMachineClock final : public Clock {
public:
    double monotonic() const override { return static_cast<double>(monotonic_ns()) / 1e9; }
    qint64 monotonic_ns() const override { return now_ += STEP_NS; }
    double wall_time() const override { return 1700000000.0; }
    qint64 peek() const { return now_; }

private:
    mutable std::atomic<qint64> now_{1'000'000'000};
};

using test::station;
using test::station_list;

QVariantList channel_records(int count, const QString& renamed = {})
{
    QVariantList records{QVariantMap{{"channel_id", WORLDWIDE}, {"name", "Worldwide"}}};
    for (int i = 0; i < count; ++i) {
        records << QVariantMap{{"channel_id", QStringLiteral("chn_%1").arg(i)},
                               {"channel_number", 100002 + i},
                               {"name", i == 5 && !renamed.isEmpty() ? renamed : QStringLiteral("Channel %1").arg(i)}};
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

// What the window shows and holds after an event: the Online Users rows, the channel
// table's cells, the channel box's items, and the state behind them.
QVariantList shown(TarvexWindow& w)
{
    QVariantList rows;
    const StationListModel* stations = w.dashboard_ui.station_list_model;
    for (int i = 0; i < stations->rowCount(); ++i) {
        const StationListModel::Row& row = stations->row(i);
        rows << QVariantList{row.value(Qt::DisplayRole), row.value(STATION_CALLSIGN_ROLE), row.value(STATION_NAME_ROLE),
                             row.value(STATION_TYPE_ROLE), row.value(STATION_COUNTRY_CODE_ROLE)};
    }
    QVariantList table;
    const ChannelTableModel* model = w.dashboard_ui.channel_table_model;
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            table << model->data(model->index(row, column), Qt::DisplayRole);
        }
    }
    QVariantList box;
    const QComboBox* combo = w.settings_ui.channel_combo;
    for (int i = 0; i < combo->count(); ++i) {
        box << combo->itemText(i) << combo->itemData(i);
    }
    const StationOrderRows& order = w._station_order_rows();
    return {rows,
            table,
            box,
            combo->currentData(),
            w.server.current_channel_id,
            w.server.available_channels,
            w.channels.connected_stations,
            QVariant::fromValue(order.slot_positions),
            QVariant::fromValue(order.row_slots)};
}

struct Drained {
    int ticks = 0;
    qint64 longest_ns = 0;  // the longest tick on the drain's clock
};

Drained drain_all(TarvexWindow& w, const SlowMachineClock& clock)
{
    Drained d;
    do {
        const qint64 before = clock.peek();
        w._process_network_events();
        d.longest_ns = std::max(d.longest_ns, clock.peek() - before);
        ++d.ticks;
    } while (w._network_events_pending() || !w.events->empty());
    return d;
}

double thread_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

}  // namespace

class TestBusyChannelBudget : public QObject {
    Q_OBJECT

    test::TempSettings temp;
    test::FakePrompts prompts;
    test::FakeAudioBackend audio;

    // Joined to Worldwide, with `channels` Dashboard channels listed and counted.
    std::unique_ptr<TarvexWindow> joined_window(int channels)
    {
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.audio = &audio;
        services.schedule_first_connection = false;
        auto w = std::make_unique<TarvexWindow>(QVariantMap{{"callsign", "k1abc"}, {"account_id", "42"}},
                                                QStringLiteral("token"), services);
        w->server.event_timer->stop();
        w->connection.is_connected = true;
        const QVariantList records = channel_records(channels);
        for (const QVariant& record : records) {
            w->channels.dashboard_channel_ids.insert(record.toMap().value("channel_id").toString());
        }
        test::server_must_send(*w, "channel_list", {{"channels", records}});
        test::server_must_send(*w, "channel_counts", {{"counts", counts(channels, 0)}});
        test::server_must_send(*w, "channel_joined", {{"channel", QVariantMap{{"channel_id", WORLDWIDE}}}});
        return w;
    }

private slots:
    void init() { temp.clear(); }

    void a_big_event_takes_no_more_of_a_tick_than_its_time_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<QVariantList>("before");  // events applied first, at once
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("event");
        QTest::addColumn<int>("min_ticks");  // what the event's items need at 6 a tick, about
        QTest::newRow("first station list") << 10 << QVariantList{} << "station_list"
                                            << QVariant(station_list(1200)) << 600;
        QTest::newRow("station list replacing one")
            << 10 << QVariantList{station_list(1200)} << "station_list" << QVariant(station_list(1200, 600)) << 600;
        QTest::newRow("channel list") << 10 << QVariantList{} << "channel_list"
                                      << QVariant(QVariantMap{{"channels", channel_records(3000)}}) << 500;
        QTest::newRow("channel list re-sent")
            << 3000 << QVariantList{} << "channel_list"
            << QVariant(QVariantMap{{"channels", channel_records(3000, "Renamed")}}) << 250;
        QTest::newRow("channel counts") << 3000 << QVariantList{} << "channel_counts" << QVariant(counts(3000, 1))
                                        << 25;
    }

    // Each item of a slice is looked at against the tick's time: at a millisecond an item
    // no tick runs past its budget by more than one, and the event ends as at once.
    void a_big_event_takes_no_more_of_a_tick_than_its_time()
    {
        QFETCH(int, channels);
        QFETCH(QVariantList, before);
        QFETCH(QString, type);
        QFETCH(QVariant, event);
        QFETCH(int, min_ticks);
        const auto prepare = [&]() {
            auto w = joined_window(channels);
            for (const QVariant& list : before) {
                test::server_must_send(*w, "station_list", list.toMap());
            }
            return w;
        };
        // Outside a drain nothing is sliced.
        auto at_once = prepare();
        if (type == QLatin1String("station_list")) {
            QVERIFY(test::server_sends(*at_once, "station_list", event.toMap()));
        } else if (type == QLatin1String("channel_list")) {
            QVERIFY(test::server_sends(*at_once, "channel_list", event.toMap()));
        } else {
            QVERIFY(test::server_sends(*at_once, "channel_counts", {{"counts", event}}));
        }

        auto sliced = prepare();
        SlowMachineClock clock;
        sliced->server.drain_clock = &clock;
        sliced->events->put({type, event});
        const Drained drained = drain_all(*sliced, clock);
        QVERIFY2(drained.ticks >= min_ticks, qPrintable(QStringLiteral("%1 ticks").arg(drained.ticks)));
        QVERIFY2(drained.longest_ns <= TICK_BUDGET_NS + TICK_OVERRUN_NS,
                 qPrintable(QStringLiteral("a tick of %1 ms").arg(drained.longest_ns / 1e6)));
        QCOMPARE(shown(*sliced), shown(*at_once));
        // What the replaced rows and records held goes over the next turns; the rest stays.
        QTest::qWait(50);
        QCOMPARE(sliced->channels.station_profiles, at_once->channels.station_profiles);
        QCOMPARE(sliced->channels._activity_order_by_channel, at_once->channels._activity_order_by_channel);
    }

    // Back to a big channel whose members are known: the join fills their rows over the
    // next ticks. Meanwhile the other channel's rows stay as they were (not sorted by the
    // channel just joined), and the rows end sorted as a join applied at once leaves them.
    void a_switch_back_keeps_the_other_rows_until_its_own_are_in()
    {
        const QVariantMap worldwide = station_list(1200);
        QVariantMap other = station_list(1200);
        other.insert(QStringLiteral("channel_id"), QStringLiteral("chn_1"));
        QStringList front_to_back = other.value(QStringLiteral("activity_order")).toStringList();
        std::reverse(front_to_back.begin(), front_to_back.end());
        other.insert(QStringLiteral("activity_order"), front_to_back);
        const QVariantMap back{{"channel_id", WORLDWIDE}};
        const auto prepare = [&]() {
            auto w = joined_window(10);
            test::server_must_send(*w, "station_list", worldwide);
            test::server_must_send(*w, "channel_joined", {{"channel", QVariantMap{{"channel_id", "chn_1"}}}});
            test::server_must_send(*w, "station_list", other);
            return w;
        };
        auto at_once = prepare();
        QVERIFY(test::server_sends(*at_once, "channel_joined", {{"channel", back}}));

        auto sliced = prepare();
        const QVariantList before = shown(*sliced).first().toList();
        SlowMachineClock clock;
        sliced->server.drain_clock = &clock;
        sliced->events->put({QStringLiteral("channel_joined"), back});
        sliced->_process_network_events();
        QVERIFY(sliced->_network_events_pending());
        QCOMPARE(shown(*sliced).first().toList(), before);
        drain_all(*sliced, clock);
        QCOMPARE(shown(*sliced), shown(*at_once));
        QVERIFY(shown(*sliced).first().toList() != before);
    }

    void an_order_changed_during_a_fill_places_its_rows_data()
    {
        QTest::addColumn<double>("when");        // how far into the list's ticks
        QTest::addColumn<bool>("list_order_wins");  // changed before the list's own order is taken
        QTest::newRow("while reading") << 0.05 << true;
        QTest::newRow("while building rows") << 0.5 << false;
        QTest::newRow("while placing") << 0.9 << false;
    }

    // The fill finds its rows' places in the activity order before the rows go in; an
    // order changed meanwhile places them by the new one, as a fresh read of the rows
    // (one changed before the list is applied gives way to the list's own).
    void an_order_changed_during_a_fill_places_its_rows()
    {
        QFETCH(double, when);
        QFETCH(bool, list_order_wins);
        const QVariantMap list = station_list(1000);
        QStringList reordered;
        for (int i = 0; i < 1000; i += 2) {
            reordered << QStringLiteral("station:") + station(i);
        }
        SlowMachineClock clock;
        auto counted = joined_window(10);
        counted->server.drain_clock = &clock;
        counted->events->put({QStringLiteral("station_list"), list});
        const int ticks = drain_all(*counted, clock).ticks;

        auto w = joined_window(10);
        w->server.drain_clock = &clock;
        w->events->put({QStringLiteral("station_list"), list});
        for (int tick = 0; tick < static_cast<int>(ticks * when); ++tick) {
            w->_process_network_events();
        }
        QVERIFY(w->_network_events_pending());
        w->channels._activity_order_by_channel.insert(WORLDWIDE, reordered);
        drain_all(*w, clock);
        QCOMPARE(w->dashboard_ui.station_list_model->rowCount(), 1000);
        const StationOrderRows placed = w->_station_order_rows();
        w->channels._station_order_rows = StationOrderRows();
        const StationOrderRows& read = w->_station_order_rows();
        QCOMPARE(placed.order, list_order_wins ? list.value("activity_order").toStringList() : reordered);
        QCOMPARE(placed.slot_positions, read.slot_positions);
        QCOMPARE(placed.order_slots, read.order_slots);
        QCOMPARE(placed.row_slots, read.row_slots);
        // A talker then moves the rows as in a window that read them afresh.
        w->_update_transmitter(station(501), true, WORLDWIDE);
        QCOMPARE(w->dashboard_ui.station_list_model->row(0).value(Qt::DisplayRole).toString(), station(501));
    }

    // The drain timer's tick shares its turn of the event loop with what ran before it in
    // the same turn (a piece of freeing, another timer): it does that much less.
    void a_tick_counts_what_its_turn_spent_before_it()
    {
        auto w = joined_window(10);
        SlowMachineClock clock;
        w->server.drain_clock = &clock;
        w->events->put({QStringLiteral("station_list"), station_list(1500)});
        w->_process_network_events();
        w->server.event_timer->stop();
        loop_turn_cpu_ns();  // the turns are watched from here on
        const auto tick_ns = [&](double busy_ms) {
            qint64 before = 0;
            qint64 after = 0;
            // The timer's turn is busy before its tick.
            const bool ticked = test::take_one_drain_tick(
                *w, [&]() { after = clock.peek(); },
                [&]() {
                    const double start = thread_cpu_ms();
                    while (thread_cpu_ms() - start < busy_ms) {
                    }
                    before = clock.peek();
                });
            return ticked ? after - before : -1;
        };
        const qint64 busy = tick_ns(8.0);
        // The best of three: the turn before a tick may also have freed a piece or taken a
        // photo download's failure, which under the sanitizers costs a few milliseconds.
        const qint64 quiet = std::max({tick_ns(0.0), tick_ns(0.0), tick_ns(0.0)});
        QVERIFY(busy >= 0);
        QVERIFY(w->_network_events_pending());
        QVERIFY2(busy <= 3 * STEP_NS, qPrintable(QStringLiteral("%1 ms after a busy turn").arg(busy / 1e6)));
        QVERIFY2(quiet >= 4 * STEP_NS, qPrintable(QStringLiteral("%1 ms after a quiet one").arg(quiet / 1e6)));
    }
};

TARVEX_TEST_MAIN(TestBusyChannelBudget)
#include "tst_busy_channel_budget.moc"
