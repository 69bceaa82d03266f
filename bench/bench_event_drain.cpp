// One 10 ms tick's worth of work: draining 10000 mixed events (mostly voice and floor
// state) through the window's router with branches that do no widget work, beside a
// bare loop over the same queue with a plain switch on the type.
#include "window/event_router.h"

#include <QByteArray>
#include <QVariantMap>
#include <benchmark/benchmark.h>

namespace {

// Compares the cost of dispatching events through EventRouter with a hand-written loop over the
// same kind of queue. Both benchmarks build the same event list once, refill the queue from it
// with the clock paused, and time only the emptying. Their handlers do little more than add to a
// sink, so the difference between the two is mainly the router's own cost.
constexpr int kEvents = 10000;

// In every ten events, remainders 0 to 7 are voice, 8 is remote_ptt and 9 is latency: 8000, 1000
// and 1000 of the 10000. Latency carries a bare number, the others a map, so handlers must read
// the data by type.
std::vector<tarvex::ClientEvent> mixed_events()
{
    const QVariantMap voice{{"station", "K1ABC"}, {"sequence", 1}, {"codec", "opus"},
                            {"channel_id", "chn_worldwide"}, {"packet", QByteArray(62, 'x')}};
    const QVariantMap ptt{{"station", "K1ABC"}, {"active", true}, {"channel_id", "chn_worldwide"}};
    std::vector<tarvex::ClientEvent> events;
    events.reserve(kEvents);
    for (int i = 0; i < kEvents; ++i) {
        switch (i % 10) {
        case 8: events.push_back({QStringLiteral("remote_ptt"), ptt}); break;
        case 9: events.push_back({QStringLiteral("latency"), 40}); break;
        default: events.push_back({QStringLiteral("voice"), voice}); break;
        }
    }
    return events;
}

// The source list is left unchanged, so it can refill the queue for each iteration.
void fill(tarvex::EventQueue& queue, const std::vector<tarvex::ClientEvent>& events)
{
    for (const tarvex::ClientEvent& event : events) {
        queue.put(event);
    }
}

void BM_RouterDrain(benchmark::State& state)
{
    const auto events = mixed_events();
    tarvex::EventQueue queue;
    tarvex::EventRouter router;
    qint64 sink = 0;
    // Each type in the mix has a route, and the handlers add to sink so that reading the data has
    // a result that is used.
    router.route(QStringLiteral("voice"), [&](const QVariant& data) { sink += data.toMap().size(); });
    router.route(QStringLiteral("remote_ptt"), [&](const QVariant& data) { sink += data.toMap().size(); });
    router.route(QStringLiteral("latency"), [&](const QVariant& data) {
        sink += tarvex::required_whole_number(data, "latency");
    });
    for (auto _ : state) {
        state.PauseTiming();
        fill(queue, events);
        state.ResumeTiming();
        benchmark::DoNotOptimize(router.drain(queue));
    }
    benchmark::DoNotOptimize(sink);
    // The rate counts kEvents per iteration, so it relies on a drain emptying the queue.
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_RouterDrain)->Unit(benchmark::kMicrosecond);

void BM_PlainLoopDrain(benchmark::State& state)
{
    const auto events = mixed_events();
    tarvex::EventQueue queue;
    qint64 sink = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill(queue, events);
        state.ResumeTiming();
        // An empty optional ends the loop once the queue has run out.
        while (std::optional<tarvex::ClientEvent> event = queue.try_take()) {
            if (event->event_type == QLatin1String("latency")) {
                sink += event->data.toLongLong();
            } else {
                // Covers voice and remote_ptt alike. One pass adds 8000 x 5 + 1000 x 3 map entries
                // and 1000 x 40 from latency, 83000 in all.
                sink += event->data.toMap().size();
            }
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_PlainLoopDrain)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
