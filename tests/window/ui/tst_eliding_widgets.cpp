// The eliding label and button: how many lines they show, when they end in "…", and whose
// tooltip wins (the whole text while shortened, never over one their owner set).

#include "support/test_main.h"
#include "window/ui/eliding_widgets.h"

#include <QVBoxLayout>
#include <QtTest>

using namespace tarvex;

namespace {
const QString LONG = QStringLiteral("Local Server - Reconnecting in 30s");

// The width of `text` in the label's font, plus its frame.
int width_of(const QWidget& widget, const QString& text)
{
    return widget.fontMetrics().horizontalAdvance(text) + 2;
}
}  // namespace

class TestElidingWidgets : public QObject {
    Q_OBJECT

private slots:
    void wrapping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("room");  // the text whose width the line gets
        QTest::addColumn<int>("max_lines");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("elided");
        QTest::newRow("fits one line") << LONG << LONG << 3 << 1 << false;
        QTest::newRow("wraps at a word") << LONG << QStringLiteral("Local Server - Reconnecting") << 3 << 2 << false;
        QTest::newRow("one line only") << LONG << QStringLiteral("Local Server") << 1 << 1 << true;
        QTest::newRow("more than its lines") << LONG << QStringLiteral("Local") << 2 << 2 << true;
        QTest::newRow("a word wider than a line")
            << QStringLiteral("WWWWWWWWWWWWWWWWWWWW") << QStringLiteral("WWWWWWWWWW") << 3 << 2 << false;
        QTest::newRow("empty") << QString() << QStringLiteral("Local") << 2 << 0 << false;
    }

    void wrapping()
    {
        QFETCH(QString, text);
        QFETCH(QString, room);
        QFETCH(int, max_lines);
        QWidget widget;
        const WrappedText wrapped = wrap_text(text, widget.font(), width_of(widget, room), max_lines);
        QTEST(int(wrapped.lines.size()), "lines");
        QTEST(wrapped.elided, "elided");
        if (!wrapped.elided && !text.isEmpty()) {
            // Nothing is lost between the lines.
            QCOMPARE(wrapped.lines.join(QString()).remove(QLatin1Char(' ')), QString(text).remove(QLatin1Char(' ')));
        }
        if (wrapped.elided) {
            QVERIFY(wrapped.lines.last().endsWith(QStringLiteral("\u2026")));
        }
    }

    void label_tooltip_follows_what_is_shown()
    {
        QWidget top;
        auto* layout = new QVBoxLayout(&top);
        auto* label = new ElidingLabel(LONG, 1, &top);
        layout->addWidget(label);
        top.resize(width_of(*label, LONG) + 40, 60);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        QVERIFY(!label->elided());
        QVERIFY(label->toolTip().isEmpty());

        top.resize(width_of(*label, QStringLiteral("Local")) + 20, 60);
        QTRY_VERIFY(label->elided());
        QCOMPARE(label->toolTip(), LONG);
        QCOMPARE(label->text(), LONG);  // the text itself stays whole

        // A short text shows whole again and the tooltip goes with the shortening.
        label->setText(QStringLiteral("Lo"));
        top.grab();
        QVERIFY(!label->elided());
        QVERIFY(label->toolTip().isEmpty());

        // An owner's tooltip (an error text, say) stays whatever the label shows.
        label->setToolTip(QStringLiteral("Heartbeat timed out"));
        label->setText(LONG);
        top.grab();
        QVERIFY(label->elided());
        QCOMPARE(label->toolTip(), QStringLiteral("Heartbeat timed out"));
    }

    void label_height_follows_its_lines()
    {
        ElidingLabel label(LONG, 3);
        const int line = label.fontMetrics().height();
        QCOMPARE(label.heightForWidth(width_of(label, LONG)), line);
        QCOMPARE(label.heightForWidth(width_of(label, QStringLiteral("Local Server - Reconnecting"))),
                 line + label.fontMetrics().lineSpacing());
        QVERIFY(label.minimumSizeHint().width() < width_of(label, LONG) / 2);
        // Two lines at the narrowest two-line width hold the whole text, and no narrower.
        const int two_lines = two_line_width(LONG, label.fontMetrics());
        QVERIFY(!wrap_text(LONG, label.font(), two_lines, 2).elided);
        QVERIFY(wrap_text(LONG, label.font(), two_lines - 3, 2).elided);
    }

    void button_keeps_room_for_its_own_texts()
    {
        ElidingPushButton button;
        button.setText(QStringLiteral("WAITING FOR WWWWWWWWWWWWWW-L"));
        const QSize shrinks_to = button.minimumSizeHint();
        QVERIFY(shrinks_to.width() < button.sizeHint().width() / 2);
        button.set_whole_texts({QStringLiteral("OVERRIDDEN \u2014 WAITING, POSITION 99")});
        QVERIFY(button.minimumSizeHint().width()
                >= two_line_width(QStringLiteral("OVERRIDDEN \u2014 WAITING, POSITION 99"), button.fontMetrics()));

        button.resize(shrinks_to.width(), button.sizeHint().height());
        QVERIFY(button.elided());
        button.resize(button.sizeHint());
        QVERIFY(!button.elided());
    }
};

TARVEX_TEST_MAIN(TestElidingWidgets)
#include "tst_eliding_widgets.moc"
