// The symbols the program shows render with a real glyph from the installed fonts (no
// empty box): the text is laid out as a label would lay it out, fallback fonts included,
// and no glyph of the result may be the missing-glyph index 0. The punctuation that the
// pages keep as text (where a symbol became a painted icon) is in each common desktop
// family itself, so no desktop needs a fallback font for it.

#include "support/ui/font_coverage.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QTextLayout>
#include <QtTest>

class TestFontCoverage : public QObject {
    Q_OBJECT

private slots:
    void symbols_have_glyphs_data()
    {
        QTest::addColumn<QString>("text");
        const char32_t symbols[] = {
            U'\U0001F30E',  // globe (worldwide channel, emoji menu)
            U'\U0001F4CD',  // pin (location)
            U'\u24D8',      // circled i
            U'\u25BE',      // small down triangle (menus)
            U'\u2022',      // bullet
            U'\u25B2', U'\u25BC',  // overlay divider and the delay box's steps
            U'\u2014',      // em dash (tray channel entry)
            U'\u2139',      // information source (settings notes)
            U'\u2697', U'\u25C9', U'\u2301',  // once the gateway page's header icons; \u25C9 and \u2301 are nav symbols
            U'\u26A0',      // warning sign (before a station name that is not a callsign)
        };
        for (const char32_t cp : symbols) {
            const QString text = QString::fromUcs4(&cp, 1);
            QTest::newRow(qPrintable(QStringLiteral("U+%1").arg(uint(cp), 4, 16, QLatin1Char('0')).toUpper()))
                << text;
        }
        // The emoji menu of the chat input.
        const QStringList emojis = {
            "\U0001F600", "\U0001F603", "\U0001F604", "\U0001F601", "\U0001F60A", "\U0001F609", "\U0001F60D",
            "\U0001F970", "\U0001F602", "\U0001F923", "\U0001F60E", "\U0001F914", "\U0001F62E", "\U0001F622",
            "\U0001F62D", "\U0001F621", "\U0001F44D", "\U0001F44E", "\U0001F44F", "\U0001F64F", "\U0001F4AA",
            "\U0001F91D", "\u2764\uFE0F", "\U0001F389", "\U0001F525", "\U0001F4FB", "\U0001F399\uFE0F",
            "\U0001F4E1", "\U0001F30E", "\u26A1", "\u2705"};
        for (const QString& emoji : emojis) {
            QTest::newRow(qPrintable(QStringLiteral("emoji U+%1").arg(emoji.toUcs4().first(), 4, 16, QLatin1Char('0')).toUpper()))
                << emoji;
        }
    }

    void punctuation_in_every_desktop_family_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("text");
        const std::pair<const char*, QString> kept[] = {
            {"bullet (TOT countdown)", QStringLiteral("\u2022")},
            {"em dash (command formats, VOX status)", QStringLiteral("\u2014")},
            {"middle dot (COS port list, identity rows)", QStringLiteral("\u00B7")},
            {"quotes (ASCII command help)", QStringLiteral("\u201C\u201D")},
            {"ellipsis (elided texts)", QStringLiteral("\u2026")},
        };
        for (const QString& family : tarvex::test::desktop_families()) {
            for (const auto& [name, text] : kept) {
                QTest::addRow("%s, %s", qPrintable(family), name) << family << text;
            }
        }
    }

    void punctuation_in_every_desktop_family()
    {
        QFETCH(QString, family);
        QFETCH(QString, text);
        QVERIFY2(QFontDatabase::hasFamily(family), qPrintable(family + QStringLiteral(" is not installed")));
        const QStringList missing = tarvex::test::missing_characters(text, family);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
    }

    // The checker itself: a symbol a family lacks is reported, one it has is not.
    void missing_characters_are_found()
    {
        QVERIFY(tarvex::test::missing_characters(QStringLiteral("\u24D8 Last Command"), QStringLiteral("Noto Sans"))
                    .contains(QStringLiteral("U+24D8")));
        QVERIFY(tarvex::test::missing_characters(QStringLiteral("Last Command\nsent."), QStringLiteral("Noto Sans"))
                    .isEmpty());
    }

    void symbols_have_glyphs()
    {
        QFETCH(QString, text);
        QTextLayout layout(text, QApplication::font());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        QVERIFY(line.isValid());
        int glyphs = 0;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            for (const quint32 index : run.glyphIndexes()) {
                QVERIFY2(index != 0, qPrintable(QStringLiteral("no glyph in %1").arg(run.rawFont().familyName())));
                ++glyphs;
            }
        }
        QVERIFY(glyphs > 0);
    }
};

QTEST_MAIN(TestFontCoverage)
#include "tst_font_coverage.moc"
