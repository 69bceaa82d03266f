// The channel browser offscreen with 1000 channels, each with its own artwork (a
// thumbnail and a larger picture, decoded through the avatar picture cache as the
// window does): the first fill of a visit (dialog built, pictures decoded, shown and
// laid out) against one keystroke of the search field that keeps every row (refilled
// and laid out). A keystroke should cost at most a fifth of the first fill.

#include "channels/dashboard_rows.h"
#include "channels/ui/add_channel_dialog.h"
#include "channels/ui/avatar_pictures.h"
#include "session/constants.h"
#include "session/ui_scale.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTableWidget>
#include <benchmark/benchmark.h>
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

const QVariantList& channel_rows()
{
    static const QVariantList rows = [] {
        QVariantList made;
        static const char* countries[] = {"US", "DE", "JP", "BR", "CA"};
        for (int i = 0; i < kChannels; ++i) {
            const QVariantMap record{{"channel_id", QStringLiteral("chn_%1").arg(i)},
                                     {"channel_number", 100002 + i},
                                     {"name", QStringLiteral("Channel %1").arg(i)},
                                     {"location_scope", "local"},
                                     {"display_location", QStringLiteral("City %1").arg(i % 50)},
                                     {"country_code", countries[i % 5]},
                                     {"owner_callsign", QStringLiteral("W%1XYZ").arg(i % 10)},
                                     {"connected_count", i % 40},
                                     {"avatar_data", png_base64(i, 96)},
                                     {"avatar_full_data", png_base64(i, 256)}};
            made << channel_display_row(record, 0, {});
        }
        return made;
    }();
    return rows;
}

// The window's rules over a picture cache of its own: a fresh cache decodes everything.
ChannelBrowserPictures pictures_from(const std::shared_ptr<AvatarPictureCache>& cache)
{
    ChannelBrowserPictures pictures;
    pictures.thumbnail = [cache](const QVariantMap& channel, int) {
        return cache->artwork(channel.value(QStringLiteral("avatar_data")).toString());
    };
    pictures.source = [cache](const QVariantMap& channel) {
        return cache->artwork(channel.value(QStringLiteral("avatar_full_data")).toString());
    };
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
        benchmark::DoNotOptimize(dialog->results_table->rowCount());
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
    // Every channel id holds "chn": each keystroke keeps all 1000 rows.
    const QStringList typed = {"c", "ch"};
    int i = 0;
    for (auto _ : state) {
        dialog.search_field->setText(typed.at(i++ % 2));
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(dialog.results_table->rowCount());
    }
    state.counters["rows"] = dialog.results_table->rowCount();
}
BENCHMARK(BM_BrowserKeystrokeRefill)->Unit(benchmark::kMillisecond)->Iterations(20);
}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UI_SCALE = 1.0;
    channel_rows();  // the artwork is made before any measurement
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
