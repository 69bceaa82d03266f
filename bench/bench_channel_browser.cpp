// The channel browser offscreen with 1000 channels, each with its own artwork (a
// thumbnail and a larger picture, decoded through the avatar picture cache as the
// window does): the first fill of a visit (dialog built, shown and laid out, until every
// picture is in) against one keystroke of the search field that keeps every row
// (refilled and laid out). A keystroke should cost at most a fifth of the first fill.
//
// And the browser opened from a real TarvexWindow offscreen, as "Search Channels" does
// on a fresh window: the time from the click until the dialog is shown and painted
// (open_ms, the worst run, and open_median_ms; the click's own turn of the UI thread),
// until every picture is in
// (filled_ms), and the longest turn of the UI thread from the click until then, the
// click's own included, seen by a 1 ms probe timer (turn_ms) and counted in this
// thread's CPU time (turn_cpu_ms), with the number of turns over 8 ms of CPU time
// (turns_over_8_ms); the worst of all runs, and of the runs after the first
// (later_turn_ms, later_turn_cpu_ms). The click's own turn alone, in CPU time: the
// worst run and the median (open_turn_cpu_ms, open_turn_cpu_median_ms).

#include "channels/dashboard_rows.h"
#include "channels/item_roles.h"
#include "channels/ui/add_channel_dialog.h"
#include "channels/ui/avatar_pictures.h"
#include "session/constants.h"
#include "session/ui_scale.h"
#include "support/fake_audio.h"
#include "support/temp_settings.h"
#include "support/ui/fake_prompts.h"
#include "window/ui/tarvex_window.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTableView>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <ctime>
#include <memory>

using namespace tarvex;

namespace {
constexpr int kChannels = 1000;

QString png_base64(int seed, int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv(seed * 37 % 360, 160, 220));
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor::fromHsv(seed * 53 % 360, 200, 120));
        painter.drawEllipse(QRect(side / 8, side / 8, side * 3 / 4, side * 3 / 4));
        painter.drawText(image.rect(), Qt::AlignCenter, QString::number(seed));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// The server's channel records, each with its artwork.
const QVariantList& channel_records()
{
    static const QVariantList records = [] {
        QVariantList made;
        static const char* countries[] = {"US", "DE", "JP", "BR", "CA"};
        for (int i = 0; i < kChannels; ++i) {
            made << QVariantMap{{"channel_id", QStringLiteral("chn_%1").arg(i)},
                                {"channel_number", 100002 + i},
                                {"name", QStringLiteral("Channel %1").arg(i)},
                                {"location_scope", "local"},
                                {"display_location", QStringLiteral("City %1").arg(i % 50)},
                                {"country_code", countries[i % 5]},
                                {"owner_callsign", QStringLiteral("W%1XYZ").arg(i % 10)},
                                {"connected_count", i % 40},
                                {"avatar_data", png_base64(i, 96)},
                                {"avatar_full_data", png_base64(i, 256)}};
        }
        return made;
    }();
    return records;
}

const QVariantList& channel_rows()
{
    static const QVariantList rows = [] {
        QVariantList made;
        for (const QVariant& record : channel_records()) {
            made << channel_display_row(record.toMap(), 0, {});
        }
        return made;
    }();
    return rows;
}

bool every_picture_in(const AddChannelDialog& dialog)
{
    const QAbstractItemModel* model = dialog.results_table->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex cell = model->index(row, BROWSER_CHANNEL_COLUMN);
        if (qvariant_cast<QIcon>(cell.data(Qt::DecorationRole)).isNull()
            || cell.data(CHANNEL_AVATAR_MASTER_ROLE).isNull()) {
            return false;
        }
    }
    return true;
}

double thread_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The window's rules over a picture cache of its own: a fresh cache decodes everything.
ChannelBrowserPictures pictures_from(const std::shared_ptr<AvatarPictureCache>& cache)
{
    ChannelBrowserPictures pictures;
    pictures.thumbnail = [cache](const QVariantMap& channel, int) {
        return cache->artwork(channel.value(QStringLiteral("avatar_data")).toString(),
                              AvatarPictureCache::ArtworkField::Square);
    };
    pictures.source = [cache](const QVariantMap& channel) {
        return cache->artwork(channel.value(QStringLiteral("avatar_full_data")).toString(),
                              AvatarPictureCache::ArtworkField::Full);
    };
    pictures.decode_artwork = true;  // as the window's browser
    return pictures;
}

void BM_BrowserFirstFill(benchmark::State& state)
{
    const QVariantList& rows = channel_rows();
    for (auto _ : state) {
        auto cache = std::make_shared<AvatarPictureCache>();
        auto dialog = std::make_unique<AddChannelDialog>(rows, nullptr, nullptr, nullptr, pictures_from(cache));
        dialog->show();
        QCoreApplication::processEvents();
        while (!every_picture_in(*dialog)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        benchmark::DoNotOptimize(dialog->results_model->rowCount());
        state.PauseTiming();  // closing the visit is not part of its fill
        dialog.reset();
        cache.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BrowserFirstFill)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BrowserKeystrokeRefill(benchmark::State& state)
{
    auto cache = std::make_shared<AvatarPictureCache>();
    AddChannelDialog dialog(channel_rows(), nullptr, nullptr, nullptr, pictures_from(cache));
    dialog.show();
    QCoreApplication::processEvents();
    while (!every_picture_in(dialog)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Every channel id holds "chn": each keystroke keeps all 1000 rows.
    const QStringList typed = {"c", "ch"};
    int i = 0;
    for (auto _ : state) {
        dialog.search_field->setText(typed.at(i++ % 2));
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(dialog.results_model->rowCount());
    }
    state.counters["rows"] = dialog.results_model->rowCount();
}
BENCHMARK(BM_BrowserKeystrokeRefill)->Unit(benchmark::kMillisecond)->Iterations(20);

struct Opened {
    double open_ms = 0.0;
    double filled_ms = 0.0;
    double turn_ms = 0.0;
    double turn_cpu_ms = 0.0;
    int turns_over_8_ms = 0;  // in CPU time
    double open_turn_cpu_ms = 0.0;  // the click's own turn
};

// A fresh signed-in window offscreen whose channel list holds the 1000 channels, none
// of them on the Dashboard list, so the browser offers them all.
Opened open_from_window()
{
    test::TempSettings temp;
    test::FakePrompts prompts;
    test::FakeAudioBackend audio;
    WindowServices services;
    services.prompts = &prompts;
    services.audio = &audio;
    services.schedule_first_connection = false;
    auto window = std::make_unique<TarvexWindow>(QVariantMap{{"callsign", "k1abc"}, {"account_id", "42"}},
                                                 QStringLiteral("token"), services);
    window->server.event_timer->stop();
    window->server.available_channels = channel_records();
    window->channels.dashboard_channel_ids.clear();
    window->_populate_phase1_dashboard_tables();  // as the channel list does
    window->resize(1400, 900);
    window->show();
    {
        QEventLoop settle;
        QTimer::singleShot(200, &settle, &QEventLoop::quit);
        settle.exec();
    }
    Opened m;
    QElapsedTimer since_click;
    // Every turn of the UI thread from the click until every picture is in, the
    // click's own (building and showing the dialog) included.
    QElapsedTimer since_probe;
    double cpu_at_probe = 0.0;
    bool clicked = false;
    bool open_turn_seen = false;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double cpu = thread_cpu_ms();
        if (clicked) {
            const double gap = since_probe.nsecsElapsed() / 1e6;
            m.turn_ms = std::max(m.turn_ms, gap);
            m.turn_cpu_ms = std::max(m.turn_cpu_ms, cpu - cpu_at_probe);
            m.turns_over_8_ms += cpu - cpu_at_probe > 8.0 ? 1 : 0;
            if (!open_turn_seen) {
                m.open_turn_cpu_ms = cpu - cpu_at_probe;
                open_turn_seen = true;
            }
        }
        since_probe.start();
        cpu_at_probe = cpu;
    });
    prompts.run_dialog = [&](QDialog* dialog) {
        auto* browser = qobject_cast<AddChannelDialog*>(dialog);
        dialog->show();
        QCoreApplication::processEvents();  // shown and painted
        m.open_ms = since_click.nsecsElapsed() / 1e6;
        QEventLoop loop;
        QTimer check;
        check.setInterval(20);
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (browser && !browser->pictures_pending()) {
                m.filled_ms = since_click.nsecsElapsed() / 1e6;
                loop.quit();
            }
        });
        check.start();
        if (browser && every_picture_in(*browser)) {
            m.filled_ms = m.open_ms;
        } else {
            loop.exec();
        }
        return int(QDialog::Rejected);
    };
    QEventLoop outer;
    QTimer::singleShot(5, &outer, [&] {
        clicked = true;
        since_click.start();
        window->_open_add_channel_dialog();
        outer.quit();
    });
    since_probe.start();
    cpu_at_probe = thread_cpu_ms();
    probe.start();
    outer.exec();
    probe.stop();
    prompts.run_dialog = nullptr;
    window.reset();
    return m;
}

void BM_BrowserOpenFromWindow(benchmark::State& state)
{
    std::vector<Opened> runs;
    for (auto _ : state) {
        state.PauseTiming();
        const Opened m = open_from_window();
        state.ResumeTiming();
        runs.push_back(m);
    }
    Opened worst;
    for (const Opened& m : runs) {
        worst.open_ms = std::max(worst.open_ms, m.open_ms);
        worst.filled_ms = std::max(worst.filled_ms, m.filled_ms);
        worst.turn_ms = std::max(worst.turn_ms, m.turn_ms);
        worst.turn_cpu_ms = std::max(worst.turn_cpu_ms, m.turn_cpu_ms);
        worst.turns_over_8_ms = std::max(worst.turns_over_8_ms, m.turns_over_8_ms);
        worst.open_turn_cpu_ms = std::max(worst.open_turn_cpu_ms, m.open_turn_cpu_ms);
    }
    // The first visit of the program run also renders the flags and warms the code.
    Opened warm;
    for (size_t i = 1; i < runs.size(); ++i) {
        warm.turn_ms = std::max(warm.turn_ms, runs[i].turn_ms);
        warm.turn_cpu_ms = std::max(warm.turn_cpu_ms, runs[i].turn_cpu_ms);
    }
    state.counters["later_turn_ms"] = warm.turn_ms;
    state.counters["later_turn_cpu_ms"] = warm.turn_cpu_ms;
    std::vector<double> opens;
    for (const Opened& m : runs) {
        opens.push_back(m.open_ms);
    }
    std::sort(opens.begin(), opens.end());
    std::vector<double> open_turns;
    for (const Opened& m : runs) {
        open_turns.push_back(m.open_turn_cpu_ms);
    }
    std::sort(open_turns.begin(), open_turns.end());
    state.counters["open_turn_cpu_ms"] = worst.open_turn_cpu_ms;
    state.counters["open_turn_cpu_median_ms"] = open_turns.empty() ? 0.0 : open_turns[open_turns.size() / 2];
    state.counters["open_ms"] = worst.open_ms;
    state.counters["open_median_ms"] = opens.empty() ? 0.0 : opens[opens.size() / 2];
    state.counters["filled_ms"] = worst.filled_ms;
    state.counters["turn_ms"] = worst.turn_ms;
    state.counters["turn_cpu_ms"] = worst.turn_cpu_ms;
    state.counters["turns_over_8_ms"] = worst.turns_over_8_ms;
}
BENCHMARK(BM_BrowserOpenFromWindow)->Unit(benchmark::kMillisecond)->Iterations(5);
}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UI_SCALE = 1.0;
    channel_rows();  // the artwork is made before any measurement
    channel_records();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
