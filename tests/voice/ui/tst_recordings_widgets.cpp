// The small widgets that keep the Recordings tab whole in a narrow window: the label that
// elides outside texts, the row that wraps its controls, and the playback buttons whose
// arrows are painted rather than taken from a font.

#include "support/test_main.h"
#include "voice/ui/elided_label.h"
#include "voice/ui/flow_layout.h"
#include "voice/ui/transport_buttons.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QtTest>

using namespace tarvex;

namespace {
// Pixels that are not transparent.
int ink(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    return count;
}
}  // namespace

class TestRecordingsWidgets : public QObject {
    Q_OBJECT

private slots:
    void elided_label_shortens_each_line_that_does_not_fit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("elided_lines");  // "…" where the line must be shortened, else the line
        QTest::addColumn<QString>("tooltip");
        const QString long_line = "A channel with a name far too long for the width it has been given";
        QTest::newRow("fits") << "W1XYZ" << QStringList{"W1XYZ"} << "";
        QTest::newRow("one long line") << long_line << QStringList{"…"} << long_line;
        QTest::newRow("only the long line")
            << "W1XYZ\n" + long_line + "\n1 KB" << QStringList{"W1XYZ", "…", "1 KB"} << "W1XYZ\n" + long_line + "\n1 KB";
        // Outside text that looks like markup is shown as it is, in the tooltip too.
        QTest::newRow("markup-like text") << "<b>K1ABC</b> " + long_line << QStringList{"…"}
                                          << "<qt>&lt;b&gt;K1ABC&lt;/b&gt; " + long_line + "</qt>";
    }

    void elided_label_shortens_each_line_that_does_not_fit()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, elided_lines);
        QFETCH(QString, tooltip);
        ElidedLabel label(text);
        QCOMPARE(label.textFormat(), Qt::PlainText);
        QVERIFY(label.property("elides").toBool());
        // Labels claim no width for an outside text: at most a few characters.
        QVERIFY(label.sizeHint().width() <= label.fontMetrics().averageCharWidth() * 8);
        label.resize(label.fontMetrics().horizontalAdvance("W1XYZ 1 KB W1XYZ"), label.sizeHint().height());
        label.show();  // a hidden label is measured when it shows
        QCOMPARE(label.text(), text);
        const QStringList shown = label.shown_text().split('\n');
        QCOMPARE(shown.size(), elided_lines.size());
        for (qsizetype i = 0; i < shown.size(); ++i) {
            QVERIFY(label.fontMetrics().horizontalAdvance(shown[i]) <= label.contentsRect().width());
            if (elided_lines[i] == "…") {
                QVERIFY2(shown[i].endsWith(QChar(0x2026)) && shown[i].size() > 1, qPrintable(shown[i]));
            } else {
                QCOMPARE(shown[i], elided_lines[i]);
            }
        }
        QCOMPARE(label.toolTip(), tooltip);

        // Given room, the whole text shows and the tooltip goes.
        int whole = 0;
        for (const QString& line : text.split('\n')) {
            whole = std::max(whole, label.fontMetrics().horizontalAdvance(line));
        }
        label.resize(whole + 1 + label.width() - label.contentsRect().width(), label.height());  // 1: rounding
        QCOMPARE(label.shown_text(), text);
        QCOMPARE(label.toolTip(), QString());
        // A new text is measured at once.
        label.setText(text + QString(" and more").repeated(20));
        QVERIFY(label.is_elided());
        QCOMPARE(label.toolTip().isEmpty(), false);
    }

    void flow_layout_wraps_instead_of_squeezing_data()
    {
        QTest::addColumn<bool>("align_right");
        QTest::newRow("left") << false;
        QTest::newRow("right") << true;
    }

    void flow_layout_wraps_instead_of_squeezing()
    {
        QFETCH(bool, align_right);
        QWidget box;
        auto* flow = new FlowLayout(&box);
        flow->set_align_right(align_right);
        auto* caption = new QLabel("3 recordings selected", &box);
        caption->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        flow->addWidget(caption);
        QList<QPushButton*> buttons;
        for (const char* text : {"Select All", "Play Selected", "Copy Files", "Export as One Recording…", "Delete"}) {
            buttons << new QPushButton(text, &box);
            flow->addWidget(buttons.last());
        }
        const QMargins margins = flow->contentsMargins();
        int lines_before = 0;
        int height_before = 0;
        for (const int width : {flow->sizeHint().width() + 40, flow->sizeHint().width() - 10, 420, 300,
                                flow->minimumSize().width()}) {
            box.resize(width, flow->heightForWidth(width));
            flow->setGeometry(box.rect());
            QSet<int> tops;
            for (QPushButton* button : buttons) {
                QCOMPARE(button->width(), button->sizeHint().width());
                QVERIFY2(button->geometry().right() <= width - margins.right(), qPrintable(button->text()));
                QVERIFY(button->geometry().left() >= margins.left());
                tops.insert(button->geometry().center().y());
            }
            QCOMPARE(caption->width() >= caption->sizeHint().width(), true);
            // Narrower never means fewer lines, and never less height.
            QVERIFY(tops.size() >= lines_before);
            QVERIFY(flow->heightForWidth(width) >= height_before);
            lines_before = int(tops.size());
            height_before = flow->heightForWidth(width);
            // The caption takes its line's spare width: its line ends at the right edge.
            const int caption_line_end = [&]() {
                int end = caption->geometry().right();
                for (QPushButton* button : buttons) {
                    if (button->geometry().center().y() == caption->geometry().center().y()) {
                        end = std::max(end, button->geometry().right());
                    }
                }
                return end;
            }();
            QCOMPARE(caption_line_end, width - margins.right() - 1);
            // A line of buttons alone starts at the left edge, or ends at the right one.
            const QPushButton* last = buttons.last();
            if (last->geometry().center().y() != caption->geometry().center().y()) {
                int left = last->geometry().left();
                for (QPushButton* button : buttons) {
                    if (button->geometry().center().y() == last->geometry().center().y()) {
                        left = std::min(left, button->geometry().left());
                    }
                }
                if (align_right) {
                    QCOMPARE(last->geometry().right(), width - margins.right() - 1);
                } else {
                    QCOMPARE(left, margins.left());
                }
            }
        }
        QCOMPARE(lines_before, int(buttons.size()));  // at its minimum width, one control a line
    }

    void transport_buttons_paint_their_glyphs()
    {
        TransportButton back(TransportGlyph::SeekBack, "10s", "\u21B6 10s");
        TransportButton forward(TransportGlyph::SeekForward, "10s", "10s \u21B7");
        TransportButton stop("Stop", "Stop");
        for (TransportButton* button : {&back, &forward, &stop}) {
            // Only letters every font has; the arrow is in the icon.
            for (QChar c : button->text()) {
                QVERIFY(c.unicode() < 0x80);
            }
            QCOMPARE(button->toolTip(), button->accessibleName());
        }
        QCOMPARE(back.text(), QString("10s"));
        QCOMPARE(back.accessibleName(), QString("\u21B6 10s"));
        QCOMPARE(forward.accessibleName(), QString("10s \u21B7"));
        QVERIFY(stop.icon().isNull());
        // The icon is as tall as the text.
        QCOMPARE(back.iconSize().height(), back.fontMetrics().height());

        for (TransportGlyph glyph : {TransportGlyph::SeekBack, TransportGlyph::Play, TransportGlyph::SeekForward}) {
            const QIcon icon = transport_icon(glyph);
            for (const int side : {12, 32}) {
                const QImage normal = icon.pixmap(QSize(side, side)).toImage();
                const QImage disabled = icon.pixmap(QSize(side, side), QIcon::Disabled).toImage();
                QVERIFY(ink(normal) > side);
                QVERIFY(normal != disabled);
            }
            // Sharp on a screen of twice the density.
            QCOMPARE(icon.pixmap(QSize(16, 16), 2.0).size(), QSize(32, 32));
        }
        // The arrows turn opposite ways: the head, and so most ink, on the side they point to.
        const QImage back_arrow = transport_icon(TransportGlyph::SeekBack).pixmap(QSize(40, 40)).toImage();
        const QImage forward_arrow = transport_icon(TransportGlyph::SeekForward).pixmap(QSize(40, 40)).toImage();
        auto left_half = [](const QImage& image) { return ink(image.copy(0, 0, image.width() / 2, image.height())); };
        auto right_half = [](const QImage& image) {
            return ink(image.copy(image.width() / 2, 0, image.width() / 2, image.height()));
        };
        QVERIFY(left_half(back_arrow) > right_half(back_arrow));
        QVERIFY(right_half(forward_arrow) > left_half(forward_arrow));
    }
};

TARVEX_TEST_MAIN(TestRecordingsWidgets)
#include "tst_recordings_widgets.moc"
