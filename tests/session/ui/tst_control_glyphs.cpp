// The tick of a ticked check box and the arrows of combo and spin boxes under both style
// sheets: the sheets paint these controls themselves, so the pictures come from the
// in-memory resources they name.

#include "session/control_glyphs.h"
#include "session/ui/dialog_style.h"
#include "support/test_main.h"
#include "window/window_style_sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest>
#include <cmath>

using namespace tarvex;

namespace {

// initStyleOption() is protected, so a subclass is needed to ask the style where it puts the
// indicator. The answer is in widget coordinates and reflects the style sheet in force.
class ProbeCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;
    QRect indicator() const
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        return style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    }
};

class ProbeComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    QRect arrow() const
    {
        QStyleOptionComboBox option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
    }
};

// The same probe for a spin box; the caller chooses the up or the down button through the
// sub-control.
class ProbeSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    QRect button(QStyle::SubControl which) const
    {
        QStyleOptionSpinBox option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_SpinBox, &option, which, this);
    }
};

// Pixels inked in the arrows' slate inside `area` (widget coordinates): clearly darker than
// the white field, and bluish grey rather than the dark text colour.
int arrow_pixels(const QPixmap& grabbed, const QRect& area)
{
    const QImage image = grabbed.toImage().convertToFormat(QImage::Format_ARGB32);
    // The area is in widget coordinates but the image is in device pixels. At a ratio of 2, an
    // area 20 wide starting at 140 becomes 40 pixels starting at 280.
    const double ratio = grabbed.devicePixelRatio();
    const QRect scaled(QPoint(static_cast<int>(area.left() * ratio), static_cast<int>(area.top() * ratio)),
                       QSize(static_cast<int>(area.width() * ratio), static_cast<int>(area.height() * ratio)));
    int count = 0;
    for (int y = scaled.top(); y <= scaled.bottom(); ++y) {
        for (int x = scaled.left(); x <= scaled.right(); ++x) {
            // A sub-control may reach past the edge of the picture, and pixels there cannot be
            // read.
            if (!image.rect().contains(x, y)) {
                continue;
            }
            const QColor pixel = image.pixelColor(x, y);
            // The comparison adds 0 or 1. A slate pixel of 100, 116, 139 counts; white fails the
            // first test, a neutral grey the second, and a dark 30, 41, 59 the third.
            count += pixel.red() < 200 && pixel.blue() > pixel.red() + 15 && pixel.red() > 60;
        }
    }
    return count;
}

// The small tolerance admits nearly white pixels, but they must be fully opaque.
bool is_white(QRgb pixel)
{
    return qRed(pixel) >= 250 && qGreen(pixel) >= 250 && qBlue(pixel) >= 250 && qAlpha(pixel) == 255;
}

// A pixel of 37, 99, 235 passes, while the page's grey of 128 in each channel fails on both red
// and blue.
bool is_blue(QRgb pixel)
{
    return qBlue(pixel) >= 200 && qRed(pixel) <= 90 && qGreen(pixel) <= 130;
}

struct Counts {
    int white_inside = 0;   // inside the indicator's border
    int white_outside = 0;  // anywhere else
    int blue_inside = 0;
    int inside = 0;
    // Once render_box() returns, this is the distance of the white pixels' average position from
    // the middle of the indicator, in image pixels, and not a position in the image.
    QPointF white_centre;
};

// Grabbed at the screen's density (CTest runs this again at QT_SCALE_FACTOR=2).
Counts render_box(const QString& sheet, bool checked)
{
    // A grey page under the box: nothing of the page or the label is white.
    QWidget page;
    // The name lets the rule below colour this widget alone; a plain QWidget selector would reach
    // the check box as well.
    page.setObjectName(QStringLiteral("Page"));
    page.setStyleSheet(sheet + QStringLiteral("\nQWidget#Page { background: #808080; }"));
    ProbeCheckBox box(QStringLiteral("Remember station"), &page);
    box.setChecked(checked);
    // The box is never shown, so the style sheet has to be applied by hand before the size hint is
    // read, and the size set without a layout.
    box.ensurePolished();
    box.resize(box.sizeHint());
    page.resize(box.size());
    const QPixmap grabbed = box.grab();
    const QImage image = grabbed.toImage().convertToFormat(QImage::Format_ARGB32);
    const double ratio = grabbed.devicePixelRatio();

    const QRect indicator = box.indicator();
    // Two widget pixels on each side, rounded up to whole image pixels: 2 at a ratio of 1, 3 at
    // 1.25 and 4 at 2.
    const int border = static_cast<int>(std::ceil(2 * ratio));
    // QRect's right and bottom are the last pixels inside, so one is added before scaling and
    // taken off after. An indicator from 0 to 15 at a ratio of 2 ends at 31, and with a border of
    // 4 the inner area runs from 4 to 27.
    const QRect inner(QPoint(static_cast<int>(indicator.left() * ratio) + border,
                             static_cast<int>(indicator.top() * ratio) + border),
                      QPoint(static_cast<int>((indicator.right() + 1) * ratio) - 1 - border,
                             static_cast<int>((indicator.bottom() + 1) * ratio) - 1 - border));
    // The ring between the inner and this outer rectangle is counted nowhere, so blended border
    // pixels cannot affect either total.
    const QRect outer(QPoint(static_cast<int>(indicator.left() * ratio), static_cast<int>(indicator.top() * ratio)),
                      QSize(static_cast<int>(indicator.width() * ratio), static_cast<int>(indicator.height() * ratio)));
    Counts counts;
    double sum_x = 0;
    double sum_y = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (inner.contains(x, y)) {
                ++counts.inside;
                counts.blue_inside += is_blue(pixel);
                if (is_white(pixel)) {
                    ++counts.white_inside;
                    sum_x += x;
                    sum_y += y;
                }
            } else if (!outer.contains(x, y) && is_white(pixel)) {
                ++counts.white_outside;
            }
        }
    }
    // Without white pixels there is no average to take, and the division would be by zero.
    if (counts.white_inside > 0) {
        counts.white_centre = QPointF(sum_x / counts.white_inside, sum_y / counts.white_inside);
    }
    // Where the indicator's middle is, in image pixels, for the caller's check.
    counts.white_centre -= QPointF(outer.center());
    return counts;
}

}  // namespace

class ControlGlyphsTest : public QObject {
    Q_OBJECT

private slots:
    void the_pictures_are_served_from_memory()
    {
        QVERIFY(register_control_glyphs());
        QVERIFY(register_control_glyphs());  // once only, and still true
        const std::pair<QString, QByteArray> files[] = {
            {check_mark_url(), check_mark_svg()}, {arrow_down_url(), arrow_svg(false)}, {arrow_up_url(), arrow_svg(true)}};
        // Three things have to agree for a picture to appear: the resource holds the expected
        // bytes, those bytes can be drawn as an image, and both style sheets name the very same
        // path.
        for (const auto& [url, svg] : files) {
            QFile file(url);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(url));
            QCOMPARE(file.readAll(), svg);
            QVERIFY2(!QIcon(url).pixmap(16, 16).isNull(), qPrintable(url));
            QVERIFY(window_style_sheet().contains(QStringLiteral("image: url(%1)").arg(url)));
            QVERIFY(dialog_style_sheet().contains(QStringLiteral("image: url(%1)").arg(url)));
        }
        QVERIFY(arrow_svg(true) != arrow_svg(false));
        // A name that was not registered must stay unknown, so the files found above are really
        // there.
        QVERIFY(!QFile::exists(QStringLiteral(":/tarvex/none.svg")));
    }

    void ticked_boxes_show_a_white_tick_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::newRow("window sheet") << window_style_sheet();
        QTest::newRow("dialog sheet") << dialog_style_sheet();
    }

    void ticked_boxes_show_a_white_tick()
    {
        QFETCH(QString, sheet);
        const Counts ticked = render_box(sheet, true);
        const Counts clear = render_box(sheet, false);
        const QString numbers = QStringLiteral("white %1 of %2, blue %3, white elsewhere %4")
                                    .arg(ticked.white_inside)
                                    .arg(ticked.inside)
                                    .arg(ticked.blue_inside)
                                    .arg(ticked.white_outside);
        // Ticked: a blue box with a tick of white across its middle, nothing white outside.
        QVERIFY2(ticked.blue_inside > ticked.inside / 2, qPrintable(numbers));
        // The bounds are shares of the inner area, so they hold at any screen density. For 24 by
        // 24 pixels, 576 in all, more than 288 must be blue, and the white ones must number from
        // 24 to 191.
        QVERIFY2(ticked.white_inside > ticked.inside / 25, qPrintable(numbers));
        QVERIFY2(ticked.white_inside < ticked.inside / 3, qPrintable(numbers));
        QCOMPARE(ticked.white_outside, 0);
        // The square root gives the side of the inner area, so the tick may be off centre by a
        // quarter of a side: 6 pixels for a side of 24.
        const double reach = ticked.inside > 0 ? std::sqrt(double(ticked.inside)) / 4 : 0;
        QVERIFY2(std::abs(ticked.white_centre.x()) <= reach && std::abs(ticked.white_centre.y()) <= reach,
                 qPrintable(QStringLiteral("tick centred %1, %2 off").arg(ticked.white_centre.x()).arg(ticked.white_centre.y())));
        // Clear: no blue and no tick; the empty box is white or near it all over.
        QCOMPARE(clear.blue_inside, 0);
        QCOMPARE(clear.white_outside, 0);
    }

    void combo_and_spin_boxes_show_their_arrows_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::newRow("window sheet") << window_style_sheet();
        QTest::newRow("dialog sheet") << dialog_style_sheet();
    }

    void combo_and_spin_boxes_show_their_arrows()
    {
        QFETCH(QString, sheet);
        QWidget page;
        page.setStyleSheet(sheet);
        ProbeComboBox combo(&page);
        combo.addItems({QStringLiteral("Personal Station"), QStringLiteral("Link Station")});
        ProbeSpinBox spin(&page);
        spin.setRange(1, 365);
        // The value lies strictly between the ends of the range. At 1 or 365 one of the buttons
        // could not step any further and its arrow might be drawn as disabled.
        spin.setValue(30);
        for (QWidget* widget : {static_cast<QWidget*>(&combo), static_cast<QWidget*>(&spin)}) {
            // As with the check box, the sheet must be applied before the size hint is read,
            // because its padding and borders change the hint.
            widget->ensurePolished();
            widget->resize(std::max(widget->sizeHint().width(), 160), widget->sizeHint().height());
        }
        const QRect arrow = combo.arrow();
        // An empty rectangle would mean that the style leaves no room for an arrow, which is a
        // clearer failure than a count of zero.
        QVERIFY(!arrow.isEmpty());
        const int in_arrow = arrow_pixels(combo.grab(), arrow);
        QVERIFY2(in_arrow >= 6, qPrintable(QString::number(in_arrow)));

        // One picture serves both buttons, each counted within its own rectangle, so an arrow
        // missing from one cannot be made up for by the other.
        const QPixmap spin_picture = spin.grab();
        const QRect up = spin.button(QStyle::SC_SpinBoxUp);
        const QRect down = spin.button(QStyle::SC_SpinBoxDown);
        QVERIFY(!up.isEmpty() && !down.isEmpty());
        QVERIFY2(arrow_pixels(spin_picture, up) >= 4, qPrintable(QString::number(arrow_pixels(spin_picture, up))));
        QVERIFY2(arrow_pixels(spin_picture, down) >= 4, qPrintable(QString::number(arrow_pixels(spin_picture, down))));
    }
};

// The tests create widgets, which need a full QApplication, so a guiless main would not do here.
TARVEX_TEST_MAIN(ControlGlyphsTest)
#include "tst_control_glyphs.moc"
