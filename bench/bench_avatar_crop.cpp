// The avatar crop frame repainting during a drag, offscreen: a 6000 x 4000 camera photo
// beside a 1000 x 667 one in the same run. Painting works from a copy scaled once, so
// the large photo should cost about what the small one does. The 1024 x 1024 result,
// which is cropped from the original, is measured too.
#include "social/ui/avatar_editor.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

// Needs a live QApplication, as any QPixmap does; the benchmarks run only after main has built
// one.
QPixmap photo(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(30, 90, 160));
    gradient.setColorAt(1, QColor(220, 170, 60));
    painter.fillRect(image.rect(), gradient);
    // The painter must let go of the image before it is converted.
    painter.end();
    return QPixmap::fromImage(image);
}

// sendEvent delivers at once and leaves ownership here, so the event can live on the stack and the
// widget has handled it on return. `button` is the one that changed, `buttons` those held
// afterwards: a move passes NoButton with LeftButton, a release the reverse.
void send_mouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

void drag_repaint(benchmark::State& state, int width, int height)
{
    tarvex::AvatarCropWidget crop(true);
    crop.resize(320, 320);
    crop.set_pixmap(photo(width, height));
    crop.set_zoom(150);
    QImage target(crop.size(), QImage::Format_ARGB32_Premultiplied);
    crop.render(&target);  // the first paint makes the copies
    send_mouse(crop, QEvent::MouseButtonPress, QPoint(160, 160), Qt::LeftButton, Qt::LeftButton);
    int step = 0;
    for (auto _ : state) {
        // Sweeps dx over -20..20 and moves dy one pixel on after each 41 steps, over -10..10: step
        // 0 is (140, 150), step 41 is (140, 151). The path repeats after 861 steps, and no two
        // moves in a row share a point.
        const int dx = (step % 41) - 20;
        const int dy = ((step / 41) % 21) - 10;
        ++step;
        send_mouse(crop, QEvent::MouseMove, QPoint(160 + dx, 160 + dy), Qt::NoButton, Qt::LeftButton);
        // Paints synchronously, so the timed step holds both the move and its repaint without an
        // event loop.
        crop.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    send_mouse(crop, QEvent::MouseButtonRelease, QPoint(160, 160), Qt::LeftButton, Qt::NoButton);
}

void BM_AvatarCropDragRepaint_1000x667(benchmark::State& state)
{
    drag_repaint(state, 1000, 667);
}
BENCHMARK(BM_AvatarCropDragRepaint_1000x667)->Unit(benchmark::kMicrosecond);

void BM_AvatarCropDragRepaint_6000x4000(benchmark::State& state)
{
    drag_repaint(state, 6000, 4000);
}
BENCHMARK(BM_AvatarCropDragRepaint_6000x4000)->Unit(benchmark::kMicrosecond);

// Making the photo and loading it stay outside the timing; only the crop is repeated.
void cropped_result(benchmark::State& state, int width, int height)
{
    tarvex::AvatarCropWidget crop(true);
    crop.resize(320, 320);
    crop.set_pixmap(photo(width, height));
    crop.set_zoom(150);
    for (auto _ : state) {
        const QPixmap result = crop.cropped_pixmap(1024);
        benchmark::DoNotOptimize(result.cacheKey());
    }
}

void BM_AvatarCroppedResult_1000x667(benchmark::State& state)
{
    cropped_result(state, 1000, 667);
}
BENCHMARK(BM_AvatarCroppedResult_1000x667)->Unit(benchmark::kMillisecond);

void BM_AvatarCroppedResult_6000x4000(benchmark::State& state)
{
    cropped_result(state, 6000, 4000);
}
BENCHMARK(BM_AvatarCroppedResult_6000x4000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin in the QApplication constructor, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // QApplication and Initialize have each removed their own options by now; anything left ends
    // the run with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
