// A station list of 5000 stations read and put into the Online Users model, then 100
// activity changes each reordering it (a talker moves to the top). Each change should
// cost well under one 10 ms drain tick of the dispatcher. The baseline rebuilds the
// model's rows for every change instead of moving them.

#include "channels/item_roles.h"
#include "channels/station_list_model.h"
#include "session/server_records.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using namespace tarvex;

namespace {
// Also the modulus that picks talkers in activity_changes, so the payload read back must hold at
// least this many stations or at() goes out of range.
constexpr int kStations = 5000;

QVariantMap station_list()
{
    QVariantList stations;
    QVariantMap profiles;
    QVariantList order;
    for (int i = 0; i < kStations; ++i) {
        const QString callsign = QStringLiteral("K%1ABC").arg(i);
        stations << callsign;
        profiles.insert(callsign, QVariantMap{{"display_name", QStringLiteral("Operator %1").arg(i)},
                                              {"country", "Canada"},
                                              {"station_type", "mobile"}});
        // The "station:" prefix has to match the one reorder looks up; otherwise every lookup
        // falls back to -1.
        order << QStringLiteral("station:") + callsign;
    }
    return {{"channel_id", "chn_worldwide"}, {"stations", stations}, {"profiles", profiles}, {"activity_order", order}};
}

// A member with no profile gets an empty map here, so its row keeps the display text while
// callsign and name stay invalid variants.
StationListModel::Row row_for(const QString& member, const QVariantMap& profiles)
{
    const QVariantMap profile = profiles.value(station_profile_key(member)).toMap();
    return {{Qt::DisplayRole, member},
            {STATION_CALLSIGN_ROLE, profile.value("callsign")},
            {STATION_NAME_ROLE, profile.value("display_name")}};
}

void fill(StationListModel& model, const StationListPayload& payload, const QVariantMap& profiles)
{
    // Clearing first lets the rebuild case call this repeatedly without piling up rows.
    model.clear();
    for (const QString& member : payload.stations) {
        model.append(row_for(member, profiles));
    }
}

// One activity change: the talker's key drops to 0 and the rows are ordered again.
void reorder(StationListModel& model, const QHash<QString, int>& position, const QString& talker)
{
    // One key per row in the model's current order, which earlier moves may have changed, so key i
    // describes row i at this moment.
    QList<int> keys;
    keys.reserve(model.rowCount());
    for (int i = 0; i < model.rowCount(); ++i) {
        const QString text = model.row(i).value(Qt::DisplayRole).toString();
        // A station absent from the activity order is passed as -1.
        keys << station_order_key(text == talker, false, position.value(QStringLiteral("station:") + text, -1));
    }
    model.apply_order(stable_order(keys));
}

void BM_IngestStationList(benchmark::State& state)
{
    // Built outside the loop, so the timing covers reading the message and profiles plus creating,
    // filling and destroying the model.
    const QVariantMap message = station_list();
    for (auto _ : state) {
        const StationListPayload payload = read_station_list(message);
        const QVariantMap profiles = read_station_profiles(payload.profiles, {});
        StationListModel model;
        fill(model, payload, profiles);
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_IngestStationList)->Unit(benchmark::kMillisecond);

void activity_changes(benchmark::State& state, bool rebuild)
{
    const QVariantMap message = station_list();
    const StationListPayload payload = read_station_list(message);
    const QVariantMap profiles = read_station_profiles(payload.profiles, {});
    QHash<QString, int> position;
    // Maps each key to its index, e.g. "station:K37ABC" to 37. The dereference needs an activity
    // order in the payload; station_list supplies one.
    for (int i = 0; i < payload.activity_order->size(); ++i) {
        position.insert(payload.activity_order->at(i), i);
    }
    StationListModel model;
    fill(model, payload, profiles);
    int change = 0;
    for (auto _ : state) {
        // Steps through stations 0, 37, 74 and so on; 100 changes end at 99 * 37 = 3663, so no
        // talker repeats.
        const QString talker = payload.stations.at((change++ * 37) % kStations);
        if (rebuild) {
            // Puts the rows back in payload order inside the timed loop. Without it, the model
            // keeps the order left by the previous change. In both cases position stays fixed, so
            // an earlier talker is keyed by its original index again.
            fill(model, payload, profiles);
        }
        reorder(model, position, talker);
    }
}

void BM_ActivityChangeMovesRows(benchmark::State& state)
{
    activity_changes(state, false);
}
// A fixed count gives both variants the same sequence of talkers.
BENCHMARK(BM_ActivityChangeMovesRows)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_ActivityChangeRebuildsRows(benchmark::State& state)
{
    activity_changes(state, true);
}
BENCHMARK(BM_ActivityChangeRebuildsRows)->Unit(benchmark::kMillisecond)->Iterations(100);
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Must run before the benchmarks so that command-line flags such as a filter take effect.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
