// Scaling of the window's style sheet: whole pixel numbers only, signs kept, nothing
// below 1px, fonts never below 11px.

#include "window/window_style_sheet.h"

#include <QRegularExpression>
#include <QtTest>

using namespace tarvex;

// Checks scale_style_sheet on short style texts with known results, then on the real text from
// window_style_sheet_text. The table in scaling_data pins the rounding rules, and scaling compares
// whole strings, so a changed colour, space or selector fails as surely as a wrong number. The
// later tests search the full sheet for sizes under the limits, for selectors that must be absent
// and for unbalanced braces.
class TestWindowStyleSheet : public QObject {
    Q_OBJECT

private slots:
    void scaling_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("scaled");
        // 13 * 0.75 = 9.75 would round to 10; the 11px floor for fonts lifts it to 11.
        QTest::newRow("base font at 0.75") << 0.75 << "* { font-size: 13px; }" << "* { font-size: 11px; }";
        QTest::newRow("title at 0.75") << 0.75 << "QLabel { font-size: 26px; }" << "QLabel { font-size: 20px; }";
        QTest::newRow("caption raised to 11") << 0.75 << "a { font-size: 10px; }" << "a { font-size: 11px; }";
        QTest::newRow("height at 0.75") << 0.75 << "a { min-height: 56px; }" << "a { min-height: 42px; }";
        // -6 * 0.75 = -4.5 is a tie and goes to the even neighbour, -4. The compound row below
        // follows the same rule: 7.5 becomes 8 and 4.5 becomes 4, while its bare 0 has no px and
        // stays 0.
        QTest::newRow("negative margin keeps its sign") << 0.75 << "a { margin: -6px 0; }" << "a { margin: -4px 0; }";
        QTest::newRow("0px becomes 1px") << 0.75 << "a { border-top-right-radius: 0px; }"
                                         << "a { border-top-right-radius: 1px; }";
        QTest::newRow("2px stays at 0.75") << 0.75 << "a { border: 2px solid #64748b; }"
                                           << "a { border: 2px solid #64748b; }";
        QTest::newRow("2px becomes 1px at 0.72") << 0.72 << "a { border: 2px solid #64748b; }"
                                                 << "a { border: 1px solid #64748b; }";
        QTest::newRow("base font at 0.9") << 0.9 << "* { font-size: 13px; }" << "* { font-size: 12px; }";
        QTest::newRow("compound values") << 0.75 << "a { padding: 0 10px 0 6px; }" << "a { padding: 0 8px 0 4px; }";
        QTest::newRow("a decimal is left alone") << 0.75 << "a { width: 1.5px; }" << "a { width: 1.5px; }";
        QTest::newRow("colours are left alone") << 0.75 << "a { color: #1d4ed8; background: #172554; }"
                                                << "a { color: #1d4ed8; background: #172554; }";
        QTest::newRow("px inside a word") << 0.75 << "QWidget#Box12px { top: 12px; }" << "QWidget#Box12px { top: 9px; }";
    }

    void scaling()
    {
        QFETCH(double, scale);
        QFETCH(QString, text);
        QFETCH(QString, scaled);
        QCOMPARE(scale_style_sheet(text, scale), scaled);
    }

    void no_font_of_the_sheet_is_below_11px_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("0.72") << 0.72;
        QTest::newRow("0.75") << 0.75;
        QTest::newRow("0.9") << 0.9;
    }

    void no_font_of_the_sheet_is_below_11px()
    {
        QFETCH(double, scale);
        const QString sheet = scale_style_sheet(window_style_sheet_text(), scale);
        static const QRegularExpression font_size(QStringLiteral("font-size:\\s*(\\d+)px"));
        // Counts the matches, since a pattern that found nothing would let the loop pass without
        // one check.
        int sizes = 0;
        for (auto it = font_size.globalMatch(sheet); it.hasNext();) {
            const int px = it.next().captured(1).toInt();
            QVERIFY2(px >= 11, qPrintable(QString::number(px)));
            ++sizes;
        }
        QVERIFY(sizes > 20);
        // Every px value is a whole number of at least 1.
        static const QRegularExpression any_px(QStringLiteral("(?<![\\w.])(\\d+)px"));
        // The lookbehind skips digits that follow a word character or a dot, so neither the 5 of
        // 1.5px nor the 12 of Box12px counts as a size.
        for (auto it = any_px.globalMatch(sheet); it.hasNext();) {
            QVERIFY(it.next().captured(1).toInt() >= 1);
        }
    }

    void the_sheet_leaves_out_dead_selectors_and_styles_the_live_views()
    {
        const QString sheet = window_style_sheet_text();
        for (const char* dead : {"BrandTitle", "HeaderStateText", "MetricCard", "MicLevelSlider", "busy"}) {
            QVERIFY2(!sheet.contains(QLatin1String(dead)), dead);
        }
        QVERIFY(sheet.contains(QLatin1String("QTableView {")));
        QVERIFY(sheet.contains(QLatin1String("QListView#StationList {")));
        QVERIFY(!sheet.contains(QLatin1String("QTableWidget")));
        QCOMPARE(sheet.count(QLatin1Char('{')), sheet.count(QLatin1Char('}')));
    }
};

// Runs on QCoreApplication without a display, enough while the tests handle only text; a test that
// creates a widget would need another main.
QTEST_GUILESS_MAIN(TestWindowStyleSheet)
#include "tst_window_style_sheet.moc"
