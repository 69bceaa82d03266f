// Painting the Online Users list of a real window offscreen: 5000 station rows painted
// into a picture one 30-row viewport at a time, idle and with a talker rippling, beside
// a plain QStyledItemDelegate on the same rows in the same run. Target: one viewport
// well under 4 ms (a quarter of a 16 ms frame). Then the refill of the 5000 rows with
// every photo cached on disk beside the same refill of stations without photos (their
// initials drawn); the first should stay within 2x of the second.

#include "channels/avatar_rules.h"
#include "channels/station_list_model.h"
#include "channels/ui/station_row_delegate.h"
#include "session/constants.h"
#include "support/fake_audio.h"
#include "support/fake_clock.h"
#include "support/temp_settings.h"
#include "support/ui/fake_prompts.h"
#include "window/ui/tarvex_window.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>

using namespace tarvex;

namespace {
constexpr int kStations = 5000;
constexpr int kViewportRows = 30;
constexpr int kRowHeight = 38;

struct Fixture {
    test::TempSettings temp;
    test::FakePrompts prompts;
    test::FakeAudioBackend audio;
    test::FakeClock clock;
    std::unique_ptr<TarvexWindow> window;
    QStringList with_photos;
    QStringList without_photos;

    Fixture()
    {
        WindowServices services;
        services.prompts = &prompts;
        services.audio = &audio;
        services.clock = &clock;
        services.schedule_first_connection = false;
        window = std::make_unique<TarvexWindow>(QVariantMap{{"callsign", "k1abc"}}, QStringLiteral("token"), services);
        window->server.event_timer->stop();
        window->server.current_channel_id = DEFAULT_CHANNEL_ID;
        window->channels.dashboard_joined_channel_ids = {DEFAULT_CHANNEL_ID};

        const QString folder = window->_profile_photo_cache_folder();
        QDir().mkpath(folder);
        QVariantMap profiles;
        for (int i = 0; i < kStations; ++i) {
            with_photos << QStringLiteral("K%1ABC").arg(i);
            without_photos << QStringLiteral("W%1XYZ").arg(i);
        }
        for (const QString& callsign : with_photos + without_photos) {
            profiles.insert(callsign, QVariantMap{{"display_name", QStringLiteral("Operator ") + callsign},
                                                  {"country", "CA"},
                                                  {"status", callsign.size() % 3 == 0 ? "busy" : "available"}});
            // Checked just now: no download starts in either set.
            window->settings->setValue(profile_avatar_checked_key(callsign), clock.wall_time());
        }
        for (int i = 0; i < kStations; ++i) {
            QImage photo(64, 64, QImage::Format_RGB32);
            photo.fill(QColor::fromHsv(i % 360, 160, 200));
            const QString path = QDir(folder).filePath(avatar_safe_file_name(with_photos.at(i)));
            photo.save(path, "PNG");
            window->settings->setValue(profile_avatar_key(with_photos.at(i)), path);
        }
        QVariantList stations;
        for (const QString& callsign : with_photos) {
            stations << callsign;
        }
        window->_update_station_lists(QVariantMap{{"channel_id", DEFAULT_CHANNEL_ID}, {"stations", stations},
                                                  {"profiles", profiles}});
        // The same profiles for the set without photos.
        QVariantList others;
        for (const QString& callsign : without_photos) {
            others << callsign;
        }
        window->_update_station_lists(QVariantMap{{"channel_id", "chn_other"}, {"stations", others},
                                                  {"profiles", profiles}});
        window->_show_channel_members(with_photos, {});
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void paint_viewport(QAbstractItemDelegate* delegate, StationListModel* model, int first, QImage& image)
{
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.state = QStyle::State_Enabled;
    for (int r = 0; r < kViewportRows; ++r) {
        const QModelIndex index = model->index((first + r) % model->rowCount());
        option.rect = QRect(0, r * kRowHeight, image.width(), kRowHeight);
        delegate->paint(&painter, option, index);
    }
}

void paint_run(benchmark::State& state, bool plain, bool talker)
{
    Fixture& f = fixture();
    TarvexWindow& w = *f.window;
    StationListModel* model = w.dashboard_ui.station_list_model;
    StationProfileDelegate* ours = w.dashboard_ui.dashboard_ripple_delegate;
    QStyledItemDelegate baseline;
    QAbstractItemDelegate* delegate = plain ? static_cast<QAbstractItemDelegate*>(&baseline) : ours;
    w.ptt.remote_transmitter = talker ? f.with_photos.at(0) : QString();
    w._refresh_station_activity_rows();
    QImage image(340, kViewportRows * kRowHeight, QImage::Format_ARGB32_Premultiplied);
    int first = 0;
    double phase = 0.0;
    for (auto _ : state) {
        if (talker) {
            // The talker's row is first; the ripple moves on every frame.
            phase += 0.08;
            ours->set_phase(phase);
        } else {
            first = (first + kViewportRows) % kStations;
        }
        paint_viewport(delegate, model, talker ? 0 : first, image);
        benchmark::DoNotOptimize(image.constBits());
    }
    w.ptt.remote_transmitter.clear();
    state.counters["rows"] = model->rowCount();
}

void BM_PaintViewportIdle(benchmark::State& state)
{
    paint_run(state, false, false);
}
BENCHMARK(BM_PaintViewportIdle)->Unit(benchmark::kMillisecond);

void BM_PaintViewportRippling(benchmark::State& state)
{
    paint_run(state, false, true);
}
BENCHMARK(BM_PaintViewportRippling)->Unit(benchmark::kMillisecond);

void BM_PaintViewportPlainDelegate(benchmark::State& state)
{
    paint_run(state, true, false);
}
BENCHMARK(BM_PaintViewportPlainDelegate)->Unit(benchmark::kMillisecond);

void refill(benchmark::State& state, bool photos)
{
    Fixture& f = fixture();
    const QStringList& members = photos ? f.with_photos : f.without_photos;
    // Once beforehand, so that both runs measure a refill rather than the first fill.
    f.window->_show_channel_members(members, {});
    for (auto _ : state) {
        f.window->_show_channel_members(members, {});
        benchmark::DoNotOptimize(f.window->dashboard_ui.station_list_model->rowCount());
    }
    state.counters["downloads"] = f.window->channels._profile_photo_requests.size();
}

void BM_RefillWithCachedPhotos(benchmark::State& state)
{
    refill(state, true);
}
BENCHMARK(BM_RefillWithCachedPhotos)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RefillWithoutPhotos(benchmark::State& state)
{
    refill(state, false);
}
BENCHMARK(BM_RefillWithoutPhotos)->Unit(benchmark::kMillisecond)->Iterations(10);
}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UI_SCALE = 1.0;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
