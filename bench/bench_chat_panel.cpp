// The chat panel of a real window offscreen, with the window's style sheet: an incoming
// line and a reaction report on a full 200-line panel (target: within one 16 ms frame),
// and a full render of 200 lines beside 200 bare labels built in the same run.

#include "session/constants.h"
#include "social/chat_model.h"
#include "support/fake_audio.h"
#include "support/fake_clock.h"
#include "support/temp_settings.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/chat_driver.h"
#include "window/ui/tarvex_window.h"
#include "window_bench_main.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <memory>

using namespace tarvex;

namespace {
// Drives one offscreen window through ChatDriver and times chat work on it. The Fixture
// constructor joins a channel and fills its history to CHAT_HISTORY_LIMIT, so the first timed line
// already meets a full panel. Each timed step ends in settle(), which puts widget deletion and
// layout inside the measured time. The label baseline empties the visible chat before it starts,
// so it is registered after the benchmarks that need the bubbles.
const QString kChannel = QStringLiteral("chn_bench");

struct Fixture {
    // The window is handed pointers to the fakes below, so it is declared after them and destroyed
    // before them.
    test::TempSettings temp;
    test::FakePrompts prompts;
    test::FakeAudioBackend audio;
    test::FakeClock clock;
    std::unique_ptr<TarvexWindow> window;

    Fixture()
    {
        WindowServices services;
        services.prompts = &prompts;
        services.audio = &audio;
        services.clock = &clock;
        services.schedule_first_connection = false;
        window = std::make_unique<TarvexWindow>(QVariantMap{{"callsign", "k1abc"}}, QString(), services);
        // With the window's own tick stopped, processEvents in settle() does not run it in the
        // middle of a measurement.
        window->server.event_timer->stop();
        window->server.current_channel_id = kChannel;
        window->channels.dashboard_joined_channel_ids = {kChannel};
        window->resize(1400, 900);
        window->show();
        test::ChatDriver(*window).show_channel(kChannel);
        for (int i = 0; i < CHAT_HISTORY_LIMIT; ++i) {
            incoming(i);
        }
        settle();
    }

    // Distinct values of i give distinct message ids, while stations repeat after 50: i = 200
    // gives W0XYZ, m200 and a timestamp 200 s after the first line.
    void incoming(int i)
    {
        test::ChatDriver(*window).receive(
            "chat", QVariantMap{{"station", QStringLiteral("W%1XYZ").arg(i % 50)},
                                {"text", QStringLiteral("Line %1 of the net, signal report five nine").arg(i)},
                                {"channel_id", kChannel},
                                {"timestamp", 1700000000.0 + i},
                                {"message_id", QStringLiteral("m%1").arg(i)}});
    }

    // Deletes what was scheduled for deletion and lays the panel out, as the next frame would.
    void settle()
    {
        // processEvents alone can leave deferred deletes queued, and discarded widgets would then
        // pile up over the iterations.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
};

Fixture& fixture()
{
    return run_fixture<Fixture>();
}

void BM_IncomingLineOnFullPanel(benchmark::State& state)
{
    Fixture& f = fixture();
    // The fill used 0 to CHAT_HISTORY_LIMIT - 1, so counting goes on from there.
    int i = CHAT_HISTORY_LIMIT;
    for (auto _ : state) {
        f.incoming(i++);
        f.settle();
    }
    state.counters["bubbles"] = test::ChatDriver(*f.window).lines().size();
}
BENCHMARK(BM_IncomingLineOnFullPanel)->Unit(benchmark::kMillisecond);

void BM_ReactionReportOnFullPanel(benchmark::State& state)
{
    Fixture& f = fixture();
    // Needs more than 100 lines in the history. The id is read from there because later arrivals
    // can change which message sits at index 100.
    const QString id = test::ChatDriver(*f.window).history(kChannel).at(100).toMap().value("message_id").toString();
    bool active = true;
    for (auto _ : state) {
        test::ChatDriver(*f.window).receive(
            "chat_reaction",
            QVariantMap{
                {"message_id", id}, {"reaction", CHAT_REACTIONS().at(0)}, {"actor", "W9XYZ"}, {"active", active}});
        // Alternating between set and withdrawn makes each report in the loop differ from the one
        // before.
        active = !active;
        f.settle();
    }
}
BENCHMARK(BM_ReactionReportOnFullPanel)->Unit(benchmark::kMillisecond);

void BM_FullRender200Lines(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        test::ChatDriver(*f.window).redraw(kChannel);
        f.settle();
    }
}
BENCHMARK(BM_FullRender200Lines)->Unit(benchmark::kMillisecond);

void BM_Baseline200BareLabels(benchmark::State& state)
{
    Fixture& f = fixture();
    test::ChatDriver chat(*f.window);
    QVBoxLayout* layout = chat.layout();
    chat.clear_visible();
    // Settled before the loop, so that removing the chat's bubbles is not charged to the labels.
    f.settle();
    QList<QLabel*> labels;
    for (auto _ : state) {
        for (QLabel* label : labels) {
            layout->removeWidget(label);
            // The deletion itself happens in settle() below, so from the second iteration on the
            // time covers tearing down the previous labels as well as building new ones.
            label->deleteLater();
        }
        labels.clear();
        for (int i = 0; i < CHAT_HISTORY_LIMIT; ++i) {
            auto* label = new QLabel(QStringLiteral("Line %1 of the net, signal report five nine").arg(i));
            // Inserts before the layout's last item, which stays last: with one item the label
            // goes to index 0, the next one to index 1.
            layout->insertWidget(layout->count() - 1, label);
            labels << label;
        }
        f.settle();
    }
    // The last batch is still in the panel here. It is deleted at once, since no settle() follows.
    for (QLabel* label : labels) {
        layout->removeWidget(label);
        delete label;
    }
}
BENCHMARK(BM_Baseline200BareLabels)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    return run_offscreen_benchmarks(argc, argv);
}
