// Buttons that end in the menu marker draw it as a triangle at their right, in their text
// colour, and keep the marker in their text.

#include "support/test_main.h"
#include "window/ui/eliding_widgets.h"
#include "window/ui/menu_marker_button.h"

#include <QImage>
#include <QtTest>

using namespace tarvex;

namespace {
// Rows of dark ink in the columns [from, to) of `image`, as their widths, top to bottom.
QList<int> ink_rows(const QImage& image, int from, int to)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        int width = 0;
        for (int x = from; x < to; ++x) {
            if (qGray(image.pixel(x, y)) < 100) {
                ++width;
            }
        }
        if (width > 0) {
            rows << width;
        }
    }
    return rows;
}
}  // namespace

class TestMenuMarkerButton : public QObject {
    Q_OBJECT

private slots:
    void the_marker_is_a_drawn_triangle_data()
    {
        QTest::addColumn<bool>("tool");
        QTest::newRow("push button") << false;
        QTest::newRow("eliding tool button") << true;
    }

    void the_marker_is_a_drawn_triangle()
    {
        QFETCH(bool, tool);
        const QString text = QString::fromUtf8("VOX  \u25BE");
        std::unique_ptr<QAbstractButton> button;
        if (tool) {
            // The profile button's kind: it shortens a long name and draws the marker after it.
            auto* b = new ElidingToolButton();
            b->setText(text);
            b->setToolButtonStyle(Qt::ToolButtonTextOnly);
            button.reset(b);
        } else {
            button.reset(new MenuMarkerPushButton(text));
        }
        button->setStyleSheet(QStringLiteral("* { color: #000000; background: #ffffff; border: none; padding: 4px 10px; }"));
        button->resize(160, 40);
        QCOMPARE(button->text(), text);
        const QImage image = button->grab().toImage();
        // The right quarter holds only the marker: a solid triangle, widest at the top.
        const QList<int> rows = ink_rows(image, image.width() * 3 / 4, image.width());
        QVERIFY2(rows.size() >= 3, qPrintable(QString::number(rows.size())));
        QVERIFY(rows.first() > rows.last());
        QVERIFY(std::is_sorted(rows.rbegin(), rows.rend()));
    }

    void a_text_without_the_marker_is_left_alone()
    {
        QCOMPARE(without_menu_marker(QStringLiteral("Manual")), QStringLiteral("Manual"));
        QCOMPARE(without_menu_marker(QString::fromUtf8("Manual  \u25BE")), QStringLiteral("Manual"));
        QCOMPARE(without_menu_marker(QString::fromUtf8("\u25BE")), QString::fromUtf8("\u25BE"));
        MenuMarkerPushButton plain(QStringLiteral("Manual"));
        QPushButton reference(QStringLiteral("Manual"));
        QCOMPARE(plain.sizeHint(), reference.sizeHint());
    }
};

TARVEX_TEST_MAIN(TestMenuMarkerButton)
#include "tst_menu_marker_button.moc"
