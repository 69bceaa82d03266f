/*
 * Checks a four-card selector that offers a combo-box-like interface: selection by index or text,
 * lookup, replaceable values, mouse and keyboard input, and painting. A recorder collects the
 * selector's three signals into one list, so tests can compare both their content and their order.
 * Card titles and reported values are separate things: the card titled CAT reports "CAT Busy".
 * Tests that need focus or pixels first show the widget and wait until it is exposed.
 */
#include "gateway/ui/detection_method_selector.h"
#include "session/ui_scale.h"
#include "support/test_main.h"

#include <QApplication>
#include <QtTest>

using namespace tarvex;

namespace {
// Every signal of the selector, in the order it arrived.
struct SignalLog {
    // One shared list instead of one per signal, because separate lists could not reveal the order
    // between different signals.
    QStringList entries;
    // The lambdas capture this, so the log must stay at its address and exist whenever the
    // selector emits. Create it after any setup steps, or their signals are recorded too.
    explicit SignalLog(DetectionMethodSelector& selector)
    {
        QObject::connect(&selector, &DetectionMethodSelector::selectionChanged,
                         [this](const QString& text) { entries << "selection:" + text; });
        QObject::connect(&selector, &DetectionMethodSelector::currentTextChanged,
                         [this](const QString& text) { entries << "text:" + text; });
        QObject::connect(&selector, &DetectionMethodSelector::currentIndexChanged,
                         [this](int index) { entries << "index:" + QString::number(index); });
    }
};

QColor pixel(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

// Compares each colour channel separately, leaving room for small rendering differences; alpha is
// ignored.
bool near(const QColor& a, const QColor& b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}
}  // namespace

class DetectionMethodSelectorTest : public QObject {
    Q_OBJECT

private slots:
    void starts_on_manual()
    {
        DetectionMethodSelector selector;
        QCOMPARE(selector.count(), 4);
        QCOMPARE(selector.currentIndex(), 0);
        QCOMPARE(selector.currentText(), QString("Manual"));
        QCOMPARE(selector.currentData(), QString("Manual"));
        QStringList titles;
        // Walks the cards in index order, so the joined strings also pin that order. The
        // accessible name equals the title, while the subtitle serves as the accessible
        // description.
        for (DetectionMethodCard* card : selector.cards()) {
            titles << card->title + "|" + card->subtitle + "|" + card->icon_kind + "|" + card->accessibleName();
            QVERIFY(card->isCheckable());
            QCOMPARE(card->focusPolicy(), Qt::StrongFocus);
            QCOMPARE(card->cursor().shape(), Qt::PointingHandCursor);
            // The maximum keeps a card usable at small scales: the hint never drops below 74
            // pixels in height, nor the minimum below 66.
            QCOMPARE(card->sizeHint(), QSize(scaled_px(180), std::max(74, scaled_px(82))));
            QCOMPARE(card->minimumHeight(), std::max(66, scaled_px(72)));
            QCOMPARE(card->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        }
        QCOMPARE(titles, QStringList({"Manual|Manual radio PTT|manual|Manual", "VOX|Audio-triggered RX|vox|VOX",
                                      "CAT|Radio RX status|cat|CAT",
                                      "Serial COS|Hardware squelch input|serial|Serial COS"}));
        QCOMPARE(selector.cards().at(2)->accessibleDescription(), QString("Radio RX status"));
    }

    void actions_emit_in_order_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("signals_seen");
        // Setting the current index again is silent, whereas clicking the card already chosen
        // emits all three signals. Out-of-range indexes are ignored and leave the selection alone.
        QTest::newRow("same index") << "set" << 0 << QStringList();
        QTest::newRow("another index") << "set" << 2 << QStringList({"selection:CAT Busy", "text:CAT Busy", "index:2"});
        QTest::newRow("out of range high") << "set" << 4 << QStringList();
        QTest::newRow("out of range low") << "set" << -1 << QStringList();
        QTest::newRow("signals blocked") << "blocked" << 1 << QStringList();
        QTest::newRow("click on the current card")
            << "click" << 0 << QStringList({"selection:Manual", "text:Manual", "index:0"});
        QTest::newRow("click on another card") << "click" << 1 << QStringList({"selection:VOX", "text:VOX", "index:1"});
        // Looking up by title still reports the stored value: "Serial COS" selects card 3, and the
        // signals carry "Serial COS - CTS".
        QTest::newRow("set text of a title") << "text" << 3
                                             << QStringList({"selection:Serial COS - CTS", "text:Serial COS - CTS",
                                                             "index:3"});
    }

    void actions_emit_in_order()
    {
        QFETCH(QString, action);
        // Rows with an index outside 0 to 3 may use only the "set" action, since the click and
        // text branches use it to look up a list element.
        QFETCH(int, index);
        QFETCH(QStringList, signals_seen);
        DetectionMethodSelector selector;
        SignalLog log(selector);
        const int before = selector.currentIndex();
        if (action == "set") {
            selector.setCurrentIndex(index);
        } else if (action == "blocked") {
            selector.blockSignals(true);
            selector.setCurrentIndex(index);
            selector.blockSignals(false);
            // Blocking silences the signals only; the selection itself still moves.
            QCOMPARE(selector.currentIndex(), index);
        } else if (action == "click") {
            QTest::mouseClick(selector.cards().at(index), Qt::LeftButton);
        } else {
            selector.setCurrentText(DetectionMethodSelector::OPTIONS().at(index).title);
        }
        QCOMPARE(log.entries, signals_seen);
        if (index < 0 || index > 3) {
            QCOMPARE(selector.currentIndex(), before);
        } else {
            QCOMPARE(selector.currentIndex(), index);
        }
        // Exactly one card is chosen.
        int checked = 0;
        // Counts the checked cards after every action, including the rejected ones and a click on
        // the checked card, which must not uncheck it.
        for (DetectionMethodCard* card : selector.cards()) {
            checked += card->isChecked() ? 1 : 0;
        }
        QCOMPARE(checked, 1);
    }

    void unknown_text_changes_nothing()
    {
        DetectionMethodSelector selector;
        selector.setCurrentIndex(1);
        // Attached after the move to index 1, so the log holds only what the unknown text causes.
        SignalLog log(selector);
        selector.setCurrentText("Unknown");
        QCOMPARE(selector.currentIndex(), 1);
        QVERIFY(log.entries.isEmpty());
    }

    void find_text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        // Lookup ignores case and surrounding spaces and accepts a title or a value. Anything
        // starting with "serial cos" maps to card 3, whatever follows, while empty text finds
        // nothing.
        QTest::newRow("Manual") << "Manual" << 0;
        QTest::newRow("vox lower") << "vox" << 1;
        QTest::newRow("CAT title") << "CAT" << 2;
        QTest::newRow("cat lower") << "cat" << 2;
        QTest::newRow("CAT Busy value") << "CAT Busy" << 2;
        QTest::newRow("padded") << "  cat busy  " << 2;
        QTest::newRow("Serial COS title") << "Serial COS" << 3;
        QTest::newRow("serial cos - dcd") << "serial cos - dcd" << 3;
        QTest::newRow("Serial COS - DSR") << "Serial COS - DSR" << 3;
        QTest::newRow("any serial cos prefix") << "SERIAL COSxyz" << 3;
        QTest::newRow("Unknown") << "Unknown" << -1;
        QTest::newRow("empty") << "" << -1;
    }

    void find_text()
    {
        QFETCH(QString, text);
        QFETCH(int, index);
        DetectionMethodSelector selector;
        QCOMPARE(selector.findText(text), index);
        // Data lookup follows the same rules as text lookup, so both must agree for each row.
        QCOMPARE(selector.findData(QVariant(text)), index);
    }

    void replaced_fourth_value()
    {
        DetectionMethodSelector selector;
        // Replaces the value reported for card 3, which then appears in the current text, the
        // current data and the signals.
        selector.setItemData(3, "Serial COS - DSR");
        SignalLog log(selector);
        selector.setCurrentIndex(3);
        QCOMPARE(selector.currentText(), QString("Serial COS - DSR"));
        QCOMPARE(selector.currentData(), QString("Serial COS - DSR"));
        QCOMPARE(log.entries,
                 QStringList({"selection:Serial COS - DSR", "text:Serial COS - DSR", "index:3"}));
        // The table, not the replaced list, is searched.
        QCOMPARE(selector.findText("Serial COS - DSR"), 3);
        QCOMPARE(selector.findText("Serial COS - CTS"), 3);
        // An index beyond the last card is ignored when writing and yields an empty string when
        // reading.
        selector.setItemData(7, "ignored");
        QCOMPARE(selector.itemData(7), QString());
    }

    void arrow_keys_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        // The cards form a grid of two columns, 0 and 1 above 2 and 3. Left and right wrap within
        // a row, up and down within a column: from 1, right returns to 0 and down leads to 3.
        QTest::newRow("1 right wraps to 0") << 1 << int(Qt::Key_Right) << 0;
        QTest::newRow("0 right to 1") << 0 << int(Qt::Key_Right) << 1;
        QTest::newRow("0 left wraps to 1") << 0 << int(Qt::Key_Left) << 1;
        QTest::newRow("2 down wraps to 0") << 2 << int(Qt::Key_Down) << 0;
        QTest::newRow("0 up wraps to 2") << 0 << int(Qt::Key_Up) << 2;
        QTest::newRow("1 down to 3") << 1 << int(Qt::Key_Down) << 3;
        QTest::newRow("3 left to 2") << 3 << int(Qt::Key_Left) << 2;
        QTest::newRow("3 up to 1") << 3 << int(Qt::Key_Up) << 1;
    }

    void arrow_keys()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        DetectionMethodSelector selector;
        selector.show();
        // Keyboard focus needs a window that is really on screen, so the test waits before moving
        // focus.
        QVERIFY(QTest::qWaitForWindowExposed(&selector));
        selector.setCurrentIndex(from);
        selector.focusCurrent();
        SignalLog log(selector);
        QTest::keyClick(selector.cards().at(from), Qt::Key(key));
        QCOMPARE(selector.currentIndex(), to);
        // Three entries mean exactly one selection change; passing through an intermediate card
        // would log more.
        QCOMPARE(log.entries.size(), 3);
        QCOMPARE(log.entries.last(), "index:" + QString::number(to));
        // Focus has to move along with the selection, or the next arrow key would still reach the
        // old card.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(selector.cards().at(to)));
    }

    void space_clicks_and_foreign_cards_are_ignored()
    {
        DetectionMethodSelector selector;
        selector.show();
        QVERIFY(QTest::qWaitForWindowExposed(&selector));
        selector.setCurrentIndex(1);
        selector.focusCurrent();
        SignalLog log(selector);
        // Space acts as a click on the focused card, so it emits even though card 1 is already
        // chosen.
        QTest::keyClick(selector.cards().at(1), Qt::Key_Space);
        QCOMPARE(log.entries, QStringList({"selection:VOX", "text:VOX", "index:1"}));
        // This card does not belong to the selector, so it has no grid position to move from and
        // the request must leave the selection at 1.
        DetectionMethodCard stranger("X", "Y", "manual");
        selector.moveSelection(&stranger, Qt::Key_Right);
        QCOMPARE(selector.currentIndex(), 1);
    }

    void painting()
    {
        DetectionMethodSelector selector;
        // A fixed size, scaled like the cards, keeps the sampled points below within the expected
        // parts of the drawing.
        selector.resize(scaled_px(420), scaled_px(200));
        selector.show();
        QVERIFY(QTest::qWaitForWindowExposed(&selector));
        DetectionMethodCard* chosen = selector.cards().at(0);
        DetectionMethodCard* other = selector.cards().at(3);
        const QImage on = chosen->grab().toImage();
        const QImage off = other->grab().toImage();
        const double ratio = on.devicePixelRatio();
        // A grabbed image is measured in device pixels while widget geometry is logical, so each
        // coordinate is multiplied by the ratio: at ratio 2, x = 16 becomes 32.
        const auto at = [ratio](double v) { return static_cast<int>(v * ratio); };
        // Inside the frame, away from the icon and text: the background.
        const int bx = at(chosen->width() / 2);
        const int by = at(chosen->height() - scaled_px(4));
        QVERIFY2(near(pixel(on, bx, by), QColor("#2f6de1")), qPrintable(pixel(on, bx, by).name()));
        // Reuses the point computed from the chosen card, which relies on both cards having the
        // same size.
        QVERIFY2(near(pixel(off, bx, by), QColor("#ffffff")), qPrintable(pixel(off, bx, by).name()));
        // The tick badge: its outline is white on the chosen card, absent on the other.
        const double badge_left = chosen->width() - scaled_px(22);
        // The vertical middle of the badge, where its left edge is farthest left; at scale 1 this
        // is 7 + 14 / 2 = 14.
        const double badge_cy = scaled_px(7) + scaled_px(14) / 2.0;
        bool white_outline = false;
        // Rounding and antialiasing can shift a thin line by a pixel, so the neighbouring columns
        // count as well.
        for (int dx = -1; dx <= 1 && !white_outline; ++dx) {
            const QColor c = pixel(on, at(badge_left) + dx, at(badge_cy));
            // Requiring all three channels above 200 rules out the blue card background, whose red
            // is only 47.
            white_outline = c.red() > 200 && c.green() > 200 && c.blue() > 200;
        }
        QVERIFY(white_outline);
        QVERIFY(near(pixel(off, at(badge_left), at(badge_cy)), QColor("#ffffff")));
        // The painted manual icon (no picture file): a white outline on the chosen card;
        // its rounded rectangle's left edge runs at cx - w/3.
        const int side = scaled_px(26);
        const double cx = scaled_px(11) + side / 2.0;
        const double cy = scaled_px(14) + side / 2.0;
        // Dividing the integer side by 3 drops the fraction. At scale 1, side is 26 and cx is 11 +
        // 13 = 24, so the edge lies at 24 - 8 = 16.
        const double edge_x = cx - side / 3;
        bool white_icon = false;
        for (int dx = -1; dx <= 1 && !white_icon; ++dx) {
            const QColor c = pixel(on, at(edge_x) + dx, at(cy));
            white_icon = c.red() > 200 && c.green() > 200 && c.blue() > 200;
        }
        QVERIFY(white_icon);
        // The same spot on a card not chosen is drawn dark, not white.
        DetectionMethodCard* manual_off = selector.cards().at(0);
        // Choosing another card unchecks card 0. The grab below renders the card afresh, so it
        // shows the new state without waiting for a paint event.
        selector.setCurrentIndex(1);
        const QImage manual_image = manual_off->grab().toImage();
        bool dark_icon = false;
        for (int dx = -1; dx <= 1 && !dark_icon; ++dx) {
            const QColor c = pixel(manual_image, at(edge_x) + dx, at(cy));
            // The blue limit matters as much as the red one: the chosen background has little red
            // but a blue of 225, so a card still painted as chosen would not pass as dark.
            dark_icon = c.red() < 150 && c.blue() < 170;
        }
        QVERIFY(dark_icon);
    }
};

TARVEX_TEST_MAIN(DetectionMethodSelectorTest)
#include "tst_detection_method_selector.moc"
