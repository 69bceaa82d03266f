// The painted voice controls: meter segments and colours, the ripple pictograms and
// the PTT button's microphone, checked on the pixels they paint.

#include "session/ui_scale.h"
#include "support/test_main.h"
#include "support/ui/painted_region.h"
#include "voice/ui/level_meter.h"

#include <QImage>
#include <QScreen>
#include <QStackedWidget>
#include <QtTest>

using namespace tarvex;

namespace {
// A card with a background of its own and a meter on it, shown.
struct MeterOnCard {
    QWidget window;
    QWidget* card = new QWidget(&window);
    AudioLevelMeter* meter = new AudioLevelMeter("Received audio level", card);

    MeterOnCard()
    {
        window.resize(240, 80);
        card->setObjectName("Card");
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet("#Card { background: #fde68a; border-radius: 6px; }");
        card->setGeometry(10, 10, 220, 60);
        meter->setGeometry(20, 20, 166, 16);
        window.show();
    }

    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // What the window shows (its backing store) where the meter is.
    QImage shown()
    {
        const QPoint at = meter->mapTo(&window, QPoint());
        return window.screen()
            ->grabWindow(window.winId(), at.x(), at.y(), meter->width(), meter->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
};

bool opaque(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) > 200;
}

// The pixel is (nearly) the given colour; a widget's grab has its window background.
bool painted(const QImage& image, int x, int y, const QColor& colour)
{
    const QColor pixel = image.pixelColor(x, y);
    return std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
               + std::abs(pixel.blue() - colour.blue()) < 60;
}
}  // namespace

class TestLevelMeter : public QObject {
    Q_OBJECT

private slots:
    void lit_segments_round_halves_to_even_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("lit");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("25") << 25 << 4;   // 3.5
        QTest::newRow("50") << 50 << 7;
        QTest::newRow("75") << 75 << 10;  // 10.5
        QTest::newRow("100") << 100 << 14;
        QTest::newRow("above") << 150 << 14;
        QTest::newRow("below") << -5 << 0;
    }

    void lit_segments_round_halves_to_even()
    {
        QFETCH(int, level);
        QTEST(level_meter_lit_segments(level), "lit");
    }

    void segment_colours_by_threshold()
    {
        QStringList colours;
        for (int i = 0; i < LEVEL_METER_SEGMENTS; ++i) {
            colours << level_meter_segment_colour(i).name(QColor::HexRgb).toUpper();
        }
        QStringList expected;
        for (int i = 0; i < 9; ++i) {
            expected << "#22C55E";
        }
        expected << "#F59E0B" << "#F59E0B" << "#F59E0B" << "#DC2626" << "#DC2626";
        QCOMPARE(colours, expected);
    }

    void level_is_clamped_and_described_once_per_change()
    {
        AudioLevelMeter meter("Microphone input level");
        QCOMPARE(meter.accessibleName(), QString("Microphone input level"));
        meter.setLevel(150);
        QCOMPARE(meter.level(), 100);
        QCOMPARE(meter.accessibleDescription(), QString("100 percent"));
        meter.setAccessibleDescription("marker");
        meter.setLevel(100);  // unchanged: no new description
        QCOMPARE(meter.accessibleDescription(), QString("marker"));
        meter.setLevel(-5);
        QCOMPARE(meter.level(), 0);
        QCOMPARE(meter.accessibleDescription(), QString("0 percent"));
    }

    void meter_paints_lit_and_unlit_segments()
    {
        AudioLevelMeter meter("Received audio level");
        meter.resize(140 + 13 * 2, 16);
        meter.setLevel(50);
        const QImage image = meter.grab().toImage();
        // Segment width 10, gap 2: segment i starts at 12 i.
        const int y = 8;
        QCOMPARE(QColor(image.pixel(12 * 6 + 5, y)).name().toUpper(), QString("#22C55E"));
        QCOMPARE(QColor(image.pixel(12 * 7 + 5, y)).name().toUpper(), QString("#E5E7EB"));
        meter.setLevel(100);
        const QImage full = meter.grab().toImage();
        QCOMPARE(QColor(full.pixel(12 * 13 + 5, y)).name().toUpper(), QString("#DC2626"));
        QCOMPARE(QColor(full.pixel(12 * 10 + 5, y)).name().toUpper(), QString("#F59E0B"));
    }

    void meter_over_its_copy_shows_what_a_full_repaint_shows_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("recolour_card");
        QTest::newRow("a few lit") << 25 << false;
        QTest::newRow("half") << 50 << false;
        QTest::newRow("all lit") << 100 << false;
        QTest::newRow("none lit") << 0 << false;
        QTest::newRow("card recoloured under it") << 60 << true;
    }

    // On screen a new level is painted over a copy of the card under the meter: the
    // window must show what it shows when the card is painted again under the meter.
    void meter_over_its_copy_shows_what_a_full_repaint_shows()
    {
        QFETCH(int, level);
        QFETCH(bool, recolour_card);
        MeterOnCard rig;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        rig.meter->set_level(33);
        rig.settle();
        QVERIFY(rig.meter->paints_over_copy());
        if (recolour_card) {
            rig.card->setStyleSheet("#Card { background: #bfdbfe; }");
            rig.settle();
        }
        rig.meter->set_level(level);
        rig.settle();
        QVERIFY(rig.meter->paints_over_copy());
        const QImage framed = rig.shown();
        QVERIFY(painted(framed, 1, 0, recolour_card ? QColor("#bfdbfe") : QColor("#fde68a")));

        // The meter painted over the card itself.
        QEvent restyled(QEvent::StyleChange);
        QCoreApplication::sendEvent(rig.meter, &restyled);
        rig.settle();
        QVERIFY(!rig.meter->paints_over_copy());
        const QImage repainted = rig.shown();
        QCOMPARE(framed, repainted);
    }

    // The received-audio meter changes up to 50 times a second during an over: a new
    // level repaints the meter alone, not the card (and the page and window) under it.
    void a_new_level_repaints_the_meter_alone()
    {
        MeterOnCard rig;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        rig.meter->set_level(5);
        rig.settle();
        test::PaintedRegion card(rig.card);
        test::PaintedRegion meter(rig.meter);
        for (int level = 10; level <= 100; level += 10) {
            rig.meter->set_level(level);
            rig.settle();
        }
        QCOMPARE(meter.painted, QRegion(rig.meter->rect()));
        QCOMPARE(card.painted, QRegion());
    }

    void button_microphone_shape_at_24()
    {
        const QImage image = microphone_button_pixmap("#ffffff", 24).toImage();
        QCOMPARE(image.size(), QSize(24, 24));
        QVERIFY(opaque(image, 11, 7));   // capsule (8, 2) 8 x 12
        QVERIFY(!opaque(image, 6, 7));   // left of it
        QVERIFY(opaque(image, 11, 15));  // stem (11, 13) 2 x 5
        QVERIFY(!opaque(image, 9, 15));
        QVERIFY(opaque(image, 6, 17));   // base (5, 17) 12 x 2
        QVERIFY(!opaque(image, 6, 20));
        QVERIFY(!opaque(image, 1, 1));
        QCOMPARE(QColor(image.pixel(11, 7)).name(), QString("#ffffff"));
    }

    void ripple_icon_draws_its_kind_and_advances()
    {
        RippleAudioIcon speaker("anything", "#16a34a");
        RippleAudioIcon mic("mic", "#dc2626");
        QCOMPARE(speaker.size(), QSize(scaled_px(20), scaled_px(20)));
        QVERIFY(speaker.testAttribute(Qt::WA_TransparentForMouseEvents));
        // At the design size one pixel is one unit of the drawing.
        speaker.setFixedSize(20, 20);
        mic.setFixedSize(20, 20);
        const QImage speaker_image = speaker.grab().toImage();
        const QImage mic_image = mic.grab().toImage();
        // The speaker's cone covers (3, 11), where the microphone leaves a gap; its capsule fills (10, 7).
        QVERIFY(painted(speaker_image, 3, 11, QColor("#16a34a")));
        QVERIFY(!painted(mic_image, 3, 11, QColor("#dc2626")));
        QVERIFY(painted(mic_image, 10, 7, QColor("#dc2626")));
        for (int i = 0; i < 21; ++i) {
            speaker._tick();
        }
        QVERIFY(std::abs(speaker.phase() - 0.05) < 1e-9);
    }

    // It animates only while on screen: on a page not shown, or with its window hidden,
    // it neither ticks nor repaints, and it goes on when it is shown again.
    void ripple_icon_animates_only_on_screen()
    {
        QStackedWidget pages;
        auto* page = new QWidget;
        auto* other = new QWidget;
        pages.addWidget(page);
        pages.addWidget(other);
        auto* icon = new RippleAudioIcon("mic", "#dc2626", page);
        auto* second = new RippleAudioIcon("speaker", "#16a34a", page);
        QVERIFY(!icon->animating());
        pages.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pages));
        QVERIFY(icon->animating() && second->animating());
        QTRY_VERIFY(icon->phase() > 0.0);
        // Both advance on the same ticks.
        QTRY_COMPARE(icon->phase(), second->phase());

        pages.setCurrentWidget(other);
        QVERIFY(!icon->animating());
        QTest::qWait(20);
        const double stopped_at = icon->phase();
        QTest::qWait(150);
        QCOMPARE(icon->phase(), stopped_at);

        pages.setCurrentWidget(page);
        QVERIFY(icon->animating());
        QTRY_VERIFY(icon->phase() != stopped_at);
        pages.hide();
        QVERIFY(!icon->animating());
        delete second;  // an animated icon may go at any time
        pages.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pages));
        QVERIFY(icon->animating());
    }

    // On screen it draws a copy of what lies under it, so a frame repaints only its own
    // pixels: the window shows what it showed when the card was painted under the icon,
    // and a card painted anew (another colour) is copied again.
    void ripple_icon_on_screen_looks_as_drawn_over_its_card()
    {
        QWidget window;
        window.resize(120, 80);
        auto* card = new QWidget(&window);
        card->setObjectName("Card");
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet("#Card { background: #fde68a; border-radius: 6px; }");
        card->setGeometry(10, 10, 100, 60);
        auto* icon = new RippleAudioIcon("speaker", "#16a34a", card);
        icon->setFixedSize(20, 20);
        icon->move(30, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(icon->testAttribute(Qt::WA_OpaquePaintEvent));
        const QRect at(QPoint(40, 30), icon->size());
        const auto shown = [&]() { return window.grab(at).toImage().convertToFormat(QImage::Format_RGB32); };
        const auto same = [](const QImage& a, const QImage& b) {
            for (int y = 0; y < a.height(); ++y) {
                for (int x = 0; x < a.width(); ++x) {
                    const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
                    if (std::abs(p.red() - q.red()) > 2 || std::abs(p.green() - q.green()) > 2
                        || std::abs(p.blue() - q.blue()) > 2) {
                        return false;
                    }
                }
            }
            return true;
        };
        const QImage copied = shown();
        QVERIFY(painted(copied, 0, 0, QColor("#fde68a")));
        QVERIFY(painted(copied, 3, 11, QColor("#16a34a")));
        // The same picture drawn over the card itself.
        icon->setAttribute(Qt::WA_OpaquePaintEvent, false);
        QVERIFY(same(shown(), copied));
        icon->setAttribute(Qt::WA_OpaquePaintEvent, true);

        card->setStyleSheet("#Card { background: #bfdbfe; }");
        QTRY_VERIFY(icon->testAttribute(Qt::WA_OpaquePaintEvent));
        QTRY_VERIFY(painted(shown(), 0, 0, QColor("#bfdbfe")));
        QVERIFY(painted(shown(), 3, 11, QColor("#16a34a")));
    }
};

TARVEX_TEST_MAIN(TestLevelMeter)
#include "tst_level_meter.moc"
