// Twenty receivers and one talker on one channel of the development server on loopback,
// 30 s by default (TARVEX_RELAY_BENCH_SECONDS changes it): per-packet relay-to-receive
// latency (median, 99th percentile, and whether the median is under one 20 ms frame) and
// the receivers' CPU per packet, with the count of packets dropped, which must stay 0.
// One iteration each; the figures are its counters.
// The same run with bare-socket receivers is the baseline for the client's own cost.
#include "support/relay_fanout.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

void run(benchmark::State& state, bool bare)
{
    tarvex::test::FanoutOptions options;
    options.receivers = static_cast<int>(state.range(0));
    options.bare_receivers = bare;
    options.seconds = tarvex::test::seconds_from_environment("TARVEX_RELAY_BENCH_SECONDS", 30.0);
    tarvex::test::FanoutResult result;
    for (auto _ : state) {
        result = tarvex::test::run_relay_fanout(options);
    }
    if (!result.error.isEmpty()) {
        state.SkipWithError(qPrintable(result.error));
        return;
    }
    state.counters["median_ms"] = result.median_ms;
    state.counters["p99_ms"] = result.p99_ms;
    state.counters["max_ms"] = result.max_ms;
    state.counters["rx_cpu_us_per_pkt"] = result.receiver_cpu_us_per_packet;
    state.counters["wire_cpu_us_per_pkt"] = result.wire_cpu_us_per_packet;
    state.counters["dropped"] = static_cast<double>(result.dropped());
    state.counters["out_of_order"] = static_cast<double>(result.out_of_order);
    std::fprintf(stderr, "%s\n", qPrintable(result.summary()));
    // Loopback with an idle server: a packet that takes longer than a frame to arrive
    // would already be heard as a late one.
    constexpr double goal_ms = 20.0;
    state.counters["median_within_a_frame"] = result.median_ms < goal_ms ? 1.0 : 0.0;
    std::fprintf(stderr, "median relay-to-receive %.2f ms, goal under %.0f ms (one frame): %s\n", result.median_ms,
                 goal_ms, result.median_ms < goal_ms ? "met" : "missed");
    if (result.dropped() != 0 || result.out_of_order != 0) {
        state.SkipWithError("packets were dropped or reordered");
    }
}
// Receivers are TarvexClients whose events a thread takes and decodes.
void BM_RelayFanout(benchmark::State& state)
{
    run(state, false);
}
BENCHMARK(BM_RelayFanout)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Baseline: bare sockets that only split, parse (QJsonDocument) and decode.
void BM_RelayFanoutBareReceivers(benchmark::State& state)
{
    run(state, true);
}
BENCHMARK(BM_RelayFanoutBareReceivers)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // The loopback servers and the clients' web API calls run event loops.
    QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "Tarvex*.info=false");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
