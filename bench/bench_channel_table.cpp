// The channel table's refill with 1000 channels, and a channel_counts for all of them
// applied to the same table. The in-place refill (rows unchanged, data updated) is
// measured beside a full model reset of the same rows. Without a view a reset is
// cheap; what the in-place path saves is the table's row widgets, which stay, so the
// ratio here shows only what the comparison of rows costs.

#include "channels/channel_table_model.h"
#include "channels/dashboard_rows.h"
#include "session/server_records.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using namespace tarvex;

namespace {
constexpr int kChannels = 1000;

QVariantList channel_records()
{
    QVariantList records;
    for (int i = 0; i < kChannels; ++i) {
        records << QVariantMap{{"channel_id", QStringLiteral("chn_%1").arg(i)},
                               {"channel_number", 100002 + i},
                               {"name", QStringLiteral("Channel %1").arg(i)},
                               {"location_scope", "local"},
                               {"city", "Austin"},
                               {"country_code", "US"},
                               {"owner_callsign", i % 10 == 0 ? "K1ABC" : "W9XYZ"}};
    }
    return records;
}

QVariantMap counts_for_all(int round)
{
    QVariantMap counts;
    for (int i = 0; i < kChannels; ++i) {
        counts.insert(QStringLiteral("chn_%1").arg(i), QVariantMap{{"connected", (i + round) % 40}, {"limit", 50}});
    }
    return counts;
}

DashboardInputs inputs_for(const QVariantList& records)
{
    DashboardInputs inputs;
    inputs.signed_in_username = "K1ABC";
    for (const QVariant& record : records) {
        inputs.channel_rows << channel_display_row(record.toMap(), 0, {});
        inputs.dashboard_ids.insert(record.toMap().value("channel_id").toString());
    }
    return inputs;
}

// What one channel_counts costs the table: counts applied, rows made, model refilled.
void refill(ChannelTableModel& model, QVariantList& records, int round, bool reset)
{
    records = *apply_channel_counts(records, counts_for_all(round));
    const QVariantList rows = dashboard_rows_for_tab(TAB_CHANNEL, inputs_for(records));
    if (reset) {
        model.set_rows({}, true, {});
    }
    model.set_rows(rows, false, dashboard_tab(TAB_CHANNEL).headers);
}

void BM_ChannelCountsInPlace(benchmark::State& state)
{
    ChannelTableModel model;
    QVariantList records = channel_records();
    refill(model, records, 0, false);
    int round = 1;
    for (auto _ : state) {
        refill(model, records, round++, false);
    }
}
BENCHMARK(BM_ChannelCountsInPlace)->Unit(benchmark::kMillisecond);

void BM_ChannelCountsWithReset(benchmark::State& state)
{
    ChannelTableModel model;
    QVariantList records = channel_records();
    refill(model, records, 0, false);
    int round = 1;
    for (auto _ : state) {
        refill(model, records, round++, true);
    }
}
BENCHMARK(BM_ChannelCountsWithReset)->Unit(benchmark::kMillisecond);

void BM_FirstFill(benchmark::State& state)
{
    const QVariantList records = channel_records();
    for (auto _ : state) {
        ChannelTableModel model;
        model.set_rows(dashboard_rows_for_tab(TAB_CHANNEL, inputs_for(records)), false,
                       dashboard_tab(TAB_CHANNEL).headers);
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_FirstFill)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
