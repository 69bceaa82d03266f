/*
 * Checks how the interface scale is chosen from a screen's available area and how a length becomes
 * whole pixels at a given scale, with Qt Test running each test once per row of its _data twin.
 */
#include "session/constants.h"
#include "session/ui_scale.h"

#include <QtTest>

using namespace tarvex;

class UiScaleTest : public QObject {
    Q_OBJECT

private slots:
    void scale_for_screen_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("scale");
        QTest::newRow("1600x900") << 1600 << 900 << 0.75;
        // The height decides: 1040 / 900 is about 1.156 against 1920 / 1600 = 1.2, and the smaller
        // ratio gives about 0.867.
        QTest::newRow("1920x1040") << 1920 << 1040 << 0.75 * 1040 / 900.0;
        // Unclamped this would be 0.75 * 728 / 900, about 0.607.
        QTest::newRow("1366x728 clamped") << 1366 << 728 << 0.72;
        QTest::newRow("1280x680 clamped") << 1280 << 680 << 0.72;
        QTest::newRow("2560x1400 clamped") << 2560 << 1400 << 0.9;
        QTest::newRow("3840x2080 clamped") << 3840 << 2080 << 0.9;
    }

    void scale_for_screen()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, scale);
        QVERIFY(qAbs(ui_scale_for_available(width, height) - scale) < 1e-9);
    }

    void scaled_pixels_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("px");
        QTest::newRow("10 -> 8 (7.5 to even)") << 10.0 << 1 << 8;
        QTest::newRow("14 -> 10 (10.5 to even)") << 14.0 << 1 << 10;
        QTest::newRow("2 -> 2 (1.5 to even)") << 2.0 << 1 << 2;
        QTest::newRow("0 -> minimum") << 0.0 << 1 << 1;
        // 0.75 rounds to 1, which the minimum then raises to 2.
        QTest::newRow("1 with minimum 2") << 1.0 << 2 << 2;
        QTest::newRow("fractional") << 22.4 << 1 << 17;
    }

    void scaled_pixels()
    {
        QFETCH(double, value);
        QFETCH(int, minimum);
        QFETCH(int, px);
        const double saved = UI_SCALE;
        // scaled_px takes its factor from this global, so the rows hold for 0.75: 22.4 becomes
        // 16.8, then 17.
        UI_SCALE = 0.75;
        QCOMPARE(scaled_px(value, minimum), px);
        UI_SCALE = saved;
    }
};

QTEST_GUILESS_MAIN(UiScaleTest)
#include "tst_ui_scale.moc"
