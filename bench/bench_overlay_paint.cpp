// One paint of the active speaker overlay on a real window, offscreen: an active row,
// five shown waiters and the overflow row, with its flag, avatar and profile caches
// warm; beside the paint of an empty panel in the same run. The overlay repaints every
// 45 ms tick on the UI thread, which also runs the jitter buffer's timer.
#include "support/ui/voice_window.h"
#include "voice/ui/active_speaker_overlay.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using tarvex::ActiveSpeakerOverlay;
using tarvex::OverlayScreen;

std::unique_ptr<tarvex::test::VoiceWindow> window_holder;

tarvex::test::VoiceWindow* shared_window()
{
    if (!window_holder) {
        window_holder = std::make_unique<tarvex::test::VoiceWindow>();
    }
    return window_holder.get();
}

ActiveSpeakerOverlay& overlay_with(int waiters, bool active)
{
    ActiveSpeakerOverlay& o = *shared_window()->window->active_speaker_overlay;
    o.set_screen_provider([] { return QList<OverlayScreen>{{QStringLiteral("Main"), QRect(0, 0, 1920, 1040), true}}; });
    o.clear_state();
    QVariantList waiting;
    const QStringList countries{"Canada", "United Kingdom", "Germany", "Japan", "Brazil", "Kenya", "Australia"};
    for (int i = 0; i < waiters; ++i) {
        waiting << QVariantMap{{"station", QStringLiteral("W%1ABC-L").arg(i + 1)},
                               {"display_name", QStringLiteral("Operator number %1").arg(i + 1)},
                               {"country", countries.at(i % countries.size())},
                               {"position", i + 1}};
    }
    QVariantMap state{{"channel_id", "chn_a"}, {"waiting", waiting}};
    if (active) {
        state.insert("active_station", "VK2XYZ");
        state.insert("active_profile", QVariantMap{{"display_name", "Active Speaker"}, {"country", "Australia"}});
        state.insert("active_source_channel_id", "chn_b");
        state.insert("active_source_channel_name", "Linked Net");
    }
    o.set_state(state);
    o.animation_timer()->stop();
    return o;
}

void paint(benchmark::State& state, ActiveSpeakerOverlay& o)
{
    QImage image(o.size() * o.devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(o.devicePixelRatioF());
    // Warm the caches (flags, avatars, fonts) once before measuring.
    image.fill(Qt::transparent);
    o.render(&image);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        o.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_OverlayPaintEmptyPanel(benchmark::State& state)
{
    paint(state, overlay_with(0, false));
}
BENCHMARK(BM_OverlayPaintEmptyPanel)->Unit(benchmark::kMicrosecond);

void BM_OverlayPaintActiveFiveWaitersOverflow(benchmark::State& state)
{
    ActiveSpeakerOverlay& o = overlay_with(7, true);
    if (o.width() < tarvex::OverlayMetrics::scaled().overflow_width) {
        state.SkipWithError("the overlay is too narrow for the overflow row");
        return;
    }
    paint(state, o);
}
BENCHMARK(BM_OverlayPaintActiveFiveWaitersOverflow)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform cannot raise windows and says so on every show.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The window goes before the application object.
    window_holder.reset();
    return 0;
}
