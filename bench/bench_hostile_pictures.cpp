// Hostile channel pictures against a real window: a TarvexWindow offscreen, signed in
// through its own wire client to the loopback fake voice server, whose channel list
// carries the pictures of a hostile server on the Dashboard: SVGs of 2,000 and 20,000
// translucent circles, SVGs naming a local file and a FIFO, a PNG of 16 x 16 pixels that
// inflates to 200 MB, a 16-bit PNG of 4096 x 4096, a progressive 4096 x 4096 JPEG with
// 300 more scans, and a plain 4096 x 4096 PNG. The table paints as it does in use and
// every row's full picture is asked for at each probe (as a hovering pointer does).
//
// Reported from the list's arrival until every picture is settled and painted: the
// longest gap seen by a 1 ms probe timer on the UI thread (turn_ms) and the UI thread's
// CPU time inside it (turn_cpu_ms), the gaps with more than 16 ms of it
// (turns_over_16ms; the goal is none), the time until settled (settled_ms), the decodes
// started (decodes; one per picture) and the process's peak resident memory
// (rss_peak_mb); the goal line gives the machine's load average, which inflates the wall
// times. Beside it, in the same run, the raster pictures among them decoded on the UI
// thread as plain QImage::fromData, the format taken from the content, as the window did
// before (each decode one turn of the UI thread; the SVGs are left out: their turns were
// 15 s, 228 s and forever).

#include "channels/ui/avatar_pictures.h"
#include "channels/item_roles.h"
#include "support/hostile_pictures.h"
#include "support/png_image.h"
#include "support/temp_settings.h"
#include "support/ui/harness_window.h"
#include "support/wire_harness.h"
#include "window/ui/tarvex_window.h"
#include "window_bench_main.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarvex;

namespace {

double thread_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double resident_mb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0.0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Hostile {
    const char* name;
    const char* field;
    QByteArray bytes;
    bool raster;  // decoded in the baseline too
};

// The pictures, made once for the run, with the file and the FIFO the SVGs name.
const std::vector<Hostile>& hostile_pictures()
{
    static QTemporaryDir folder;
    static const std::vector<Hostile> pictures = []() {
        const QString local = folder.filePath(QStringLiteral("private.png"));
        QFile file(local);
        file.open(QIODevice::WriteOnly);
        file.write(test::png_bytes(QSize(64, 64), Qt::magenta));
        file.close();
        const QString fifo = folder.filePath(QStringLiteral("pipe.png"));
        mkfifo(QFile::encodeName(fifo).constData(), 0600);
        return std::vector<Hostile>{
            {"svg_2000_circles", "avatar_full_data", test::svg_of_circles(2000), false},
            {"svg_20000_circles", "avatar_full_data", test::svg_of_circles(20000), false},
            {"svg_local_file", "avatar_full_data", test::svg_linking(local), false},
            {"svg_fifo", "avatar_data", test::svg_linking(fifo), false},
            {"png_bomb_200mb", "avatar_data", test::png_inflating_to(16, 16, 200LL * 1024 * 1024), true},
            {"png_16bit_4096", "avatar_full_data",
             test::png_inflating_to(4096, 4096, test::png_rows_bytes(4096, 4096, 16), 16), true},
            {"jpeg_4096_300_scans", "avatar_full_data", test::jpeg_with_extra_scans(QSize(4096, 4096), Qt::red, 300),
             true},
            {"png_plain_4096", "avatar_full_data", test::png_of_colour(4096, 4096, Qt::darkGreen), true},
        };
    }();
    return pictures;
}

struct Measured {
    double turn_ms = 0.0;
    double turn_cpu_ms = 0.0;
    int turns_over_16_ms = 0;
    double settled_ms = 0.0;
    int decodes = 0;
    double rss_peak_mb = 0.0;
};

class HostileRig {
public:
    HostileRig()
    {
        window = test::make_harness_window(services_, harness);
        window->resize(1280, 800);
        window->show();
        window->server.event_timer->start();
        window->_toggle_connection();
        process_until([this]() { return window->connection.is_connected; }, 10000);
        settle_events(200);
    }

    ~HostileRig() { window.reset(); }

    Measured run()
    {
        QJsonArray channels;
        QJsonArray ids;
        int n = 0;
        for (const Hostile& picture : hostile_pictures()) {
            const QString id = QStringLiteral("chn_hostile_%1").arg(n++);
            channels.append(QJsonObject{{"channel_id", id},
                                        {"name", QString::fromLatin1(picture.name)},
                                        {QString::fromLatin1(picture.field),
                                         QString::fromLatin1(picture.bytes.toBase64())}});
            ids.append(id);
        }
        const QByteArray lines =
            test::FakeVoiceServer::line(QJsonObject{{"type", "channel_list"}, {"channels", channels}})
            + test::FakeVoiceServer::line(QJsonObject{
                {"type", "client_preferences"},
                {"preferences", QJsonObject{{"dashboard_channel_ids", ids}, {"favorite_channel_ids", QJsonArray{}}}}});
        QTableView* table = window->dashboard_ui.dashboard_channels_table;
        AvatarPictureCache& pictures = window->channels._avatar_pictures;
        Measured m;
        QEventLoop loop;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        QElapsedTimer since_start;
        QElapsedTimer since_probe;
        double probe_cpu = thread_cpu_ms();
        int probes = 0;
        int painted_after_settled = 0;
        QObject::connect(&probe, &QTimer::timeout, [&]() {
            m.turn_ms = std::max(m.turn_ms, since_probe.nsecsElapsed() / 1e6);
            const double cpu = thread_cpu_ms() - probe_cpu;
            m.turn_cpu_ms = std::max(m.turn_cpu_ms, cpu);
            if (cpu > 16.0) {
                ++m.turns_over_16_ms;
            }
            // As a pointer over the pictures does: every row's full picture, each turn.
            const QAbstractItemModel* model = table->model();
            for (int row = 0; row < model->rowCount(); ++row) {
                model->index(row, 1).data(CHANNEL_AVATAR_MASTER_ROLE);
            }
            if (++probes % 10 == 0) {
                m.rss_peak_mb = std::max(m.rss_peak_mb, resident_mb());
            }
            const bool listed = model->rowCount() >= ids.size();
            if (listed && pictures.artwork_settled()) {
                table->viewport()->update();
                if (++painted_after_settled > 3) {
                    m.settled_ms = since_start.nsecsElapsed() / 1e6;
                    loop.quit();
                }
            }
            probe_cpu = thread_cpu_ms();
            since_probe.start();
        });
        since_start.start();
        harness.voice.send_raw(lines);
        since_probe.start();
        probe_cpu = thread_cpu_ms();
        probe.start();
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        loop.exec();
        m.decodes = pictures.artwork_decodes();
        return m;
    }

    test::TempSettings temp;
    test::WireHarness harness;
    std::unique_ptr<TarvexWindow> window;

private:
    test::HarnessWindowServices services_;
};

void BM_HostilePicturesArrive(benchmark::State& state)
{
    Measured m;
    for (auto _ : state) {
        state.PauseTiming();
        HostileRig rig;
        state.ResumeTiming();
        m = rig.run();
    }
    state.counters["turn_ms"] = m.turn_ms;
    state.counters["turn_cpu_ms"] = m.turn_cpu_ms;
    state.counters["turns_over_16ms"] = m.turns_over_16_ms;
    state.counters["settled_ms"] = m.settled_ms;
    state.counters["decodes"] = m.decodes;
    state.counters["rss_peak_mb"] = m.rss_peak_mb;
    double load[1] = {0.0};
    getloadavg(load, 1);
    std::printf("goal: no UI-thread turn over 16 ms while hostile pictures arrive: longest %.1f ms (%.1f ms CPU), "
                "%d over 16 ms of CPU: %s (load average %.1f on %ld cores)\n",
                m.turn_ms, m.turn_cpu_ms, m.turns_over_16_ms, m.turns_over_16_ms == 0 ? "met" : "NOT met", load[0],
                sysconf(_SC_NPROCESSORS_ONLN));
}

// The baseline: each raster picture decoded on the UI thread, as before.
void BM_PlainDecodeOnUiThread(benchmark::State& state)
{
    double longest_ms = 0.0;
    double longest_cpu_ms = 0.0;
    for (auto _ : state) {
        for (const Hostile& picture : hostile_pictures()) {
            if (!picture.raster) {
                continue;
            }
            QElapsedTimer turn;
            turn.start();
            const double cpu = thread_cpu_ms();
            const QImage image = QImage::fromData(picture.bytes);
            benchmark::DoNotOptimize(image);
            const double ms = turn.nsecsElapsed() / 1e6;
            const double cpu_ms = thread_cpu_ms() - cpu;
            std::printf("  %-20s decoded on the UI thread: %.0f ms (%.0f ms CPU), %dx%d\n", picture.name, ms, cpu_ms,
                        image.width(), image.height());
            longest_ms = std::max(longest_ms, ms);
            longest_cpu_ms = std::max(longest_cpu_ms, cpu_ms);
        }
    }
    state.counters["turn_ms"] = longest_ms;
    state.counters["turn_cpu_ms"] = longest_cpu_ms;
}

BENCHMARK(BM_HostilePicturesArrive)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDecodeOnUiThread)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return run_offscreen_benchmarks(argc, argv);
}
