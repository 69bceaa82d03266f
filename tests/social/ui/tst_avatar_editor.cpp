// The avatar crop frame, its editors and the picture they produce: what the frame shows
// is what is saved, dragged-out parts stay transparent, a new photo starts afresh.
#include "social/avatar_crop.h"
#include "social/ui/avatar_editor.h"
#include "support/ui/fake_prompts.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarvex;

namespace {

// Red grows left to right, green top to bottom, so a pixel tells where it came from.
QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, qRgb(x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1), 40));
        }
    }
    return image;
}

void drag(QWidget* widget, QPoint from, QPoint to)
{
    QMouseEvent press(QEvent::MouseButtonPress, from, widget->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent move(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, widget->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

bool fully_transparent(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                return false;
            }
        }
    }
    return true;
}

// A BMP header declaring a picture of side x side, with no pixels behind it.
QByteArray huge_bmp_header(int side)
{
    QByteArray data(54, '\0');
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i) {
            data[at + i] = char((v >> (8 * i)) & 0xff);
        }
    };
    data[0] = 'B';
    data[1] = 'M';
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, quint32(side));
    put32(22, quint32(side));
    data[26] = 1;
    data[28] = 24;
    return data;
}

}  // namespace

class AvatarEditorTest : public QObject {
    Q_OBJECT

private slots:
    void crop_square_data()
    {
        QTest::addColumn<QSize>("widget");
        QTest::addColumn<QRect>("square");
        QTest::newRow("square widget") << QSize(300, 300) << QRect(11, 11, 278, 278);
        QTest::newRow("wide widget") << QSize(401, 300) << QRect(61, 11, 278, 278);
        QTest::newRow("tall widget") << QSize(300, 500) << QRect(11, 111, 278, 278);
        QTest::newRow("smaller than the margin") << QSize(10, 10) << QRect(4, 4, 1, 1);
    }
    void crop_square()
    {
        QFETCH(QSize, widget);
        QFETCH(QRect, square);
        QCOMPARE(avatar_crop_square(widget, 22), square);
    }

    // A wide photo at zoom 1 without a drag: its centre part fills the circle, the
    // corners outside it are transparent.
    void wide_photo_centred_in_circle()
    {
        AvatarCropWidget crop(true);
        crop.resize(320, 320);
        crop.set_pixmap(QPixmap::fromImage(gradient(400, 100)));
        const QImage out = crop.cropped_pixmap(1024).toImage();
        QCOMPARE(out.size(), QSize(1024, 1024));
        for (const QPoint corner : {QPoint(0, 0), QPoint(1023, 0), QPoint(0, 1023), QPoint(1023, 1023),
                                    QPoint(100, 100)}) {
            QCOMPARE(qAlpha(out.pixel(corner)), 0);
        }
        // The middle quarter of the width (source x 150 .. 250) spans the circle.
        const QRgb left = out.pixel(3, 512);
        const QRgb right = out.pixel(1020, 512);
        const QRgb top = out.pixel(512, 3);
        QCOMPARE(qAlpha(left), 255);
        QCOMPARE(qAlpha(top), 255);
        QVERIFY2(qAbs(qRed(left) - 150 * 255 / 399) <= 3, qPrintable(QString::number(qRed(left))));
        QVERIFY2(qAbs(qRed(right) - 250 * 255 / 399) <= 3, qPrintable(QString::number(qRed(right))));
        QVERIFY(qGreen(top) <= 4);
        QVERIFY(qGreen(out.pixel(512, 1020)) >= 251);
    }

    // Dragged partly out of the frame, the uncovered part is transparent; wholly out,
    // the result is a transparent picture, not an empty one.
    void dragged_out_of_the_frame_is_transparent()
    {
        AvatarCropWidget crop(true);
        crop.resize(320, 320);
        crop.set_pixmap(QPixmap::fromImage(gradient(400, 100)));
        const int side = crop.crop_square().width();

        drag(&crop, QPoint(100, 100), QPoint(100, 100 + side / 4));
        QCOMPARE(crop.offset(), QPoint(0, side / 4));
        QImage out = crop.cropped_pixmap(512).toImage();
        QCOMPARE(qAlpha(out.pixel(256, 60)), 0);
        QCOMPARE(qAlpha(out.pixel(256, 300)), 255);

        // A second drag starts from where the first left the photo.
        drag(&crop, QPoint(10, 10), QPoint(10 + 3 * side, 10));
        QCOMPARE(crop.offset(), QPoint(3 * side, side / 4));
        out = crop.cropped_pixmap(512).toImage();
        QCOMPARE(out.size(), QSize(512, 512));
        QVERIFY(fully_transparent(out));
    }

    // The channel square with a tall picture: the width is filled, the top and bottom
    // are cut, and the square's corners are covered.
    void tall_picture_in_the_square()
    {
        ChannelAvatarEditorDialog dialog(QPixmap::fromImage(gradient(100, 300)));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Position Channel Avatar"));
        QCOMPARE(dialog.hint->objectName(), QStringLiteral("PageSubtitle"));
        QCOMPARE(dialog.hint->text(), QStringLiteral("Drag the image to choose what appears in the channel avatar. "
                                                     "The full logo is shown on hover."));
        QVERIFY(!dialog.crop_widget->circular());
        dialog.crop_widget->resize(300, 300);
        const QImage out = dialog.result_pixmap().toImage();
        QCOMPARE(out.size(), QSize(512, 512));
        QCOMPARE(qAlpha(out.pixel(0, 0)), 255);
        QCOMPARE(qAlpha(out.pixel(511, 511)), 255);
        QVERIFY(qRed(out.pixel(1, 256)) <= 4);
        QVERIFY(qRed(out.pixel(510, 256)) >= 251);
        QVERIFY2(qAbs(qGreen(out.pixel(256, 1)) - 100 * 255 / 299) <= 3, "top cut at a third");
        QVERIFY2(qAbs(qGreen(out.pixel(256, 510)) - 200 * 255 / 299) <= 3, "bottom cut at two thirds");
    }

    // The painted frame and the saved picture agree, zoomed and dragged.
    void paint_matches_crop()
    {
        AvatarCropWidget crop(false);
        crop.resize(340, 300);
        crop.set_pixmap(QPixmap::fromImage(gradient(600, 400)));
        crop.set_zoom(180);
        drag(&crop, QPoint(50, 50), QPoint(80, 30));
        const QRect square = crop.crop_square();
        const QImage shown = crop.grab().toImage();
        const QImage saved = crop.cropped_pixmap(square.width()).toImage();
        for (const QPoint at : {QPoint(20, 20), QPoint(square.width() / 2, square.width() / 3),
                                QPoint(square.width() - 20, square.width() - 25)}) {
            const QRgb a = shown.pixel(square.topLeft() + at);
            const QRgb b = saved.pixel(at);
            QVERIFY2(qAbs(qRed(a) - qRed(b)) <= 4 && qAbs(qGreen(a) - qGreen(b)) <= 4,
                     qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
        }
        // Outside the frame the widget's own background.
        QCOMPARE(shown.pixel(2, 2), QColor(QStringLiteral("#eef2f7")).rgb());
    }

    void empty_frame_is_drawn()
    {
        AvatarCropWidget crop(true);
        crop.resize(300, 300);
        QVERIFY(crop.cropped_pixmap().isNull());
        const QImage shown = crop.grab().toImage();
        const QRect square = crop.crop_square();
        QCOMPARE(shown.pixel(square.center() + QPoint(0, square.height() / 3)),
                 QColor(QStringLiteral("#dbe4ef")).rgb());
        QCOMPARE(shown.pixel(square.topLeft() + QPoint(3, 3)), QColor(QStringLiteral("#eef2f7")).rgb());
        const QColor outline = shown.pixelColor(square.left(), square.center().y());
        const QColor blue(QStringLiteral("#2563eb"));
        QVERIFY2(qAbs(outline.red() - blue.red()) <= 12 && qAbs(outline.green() - blue.green()) <= 12
                     && qAbs(outline.blue() - blue.blue()) <= 12,
                 qPrintable(outline.name()));
    }

    void profile_editor()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath("first.png");
        const QString second = dir.filePath("second.jpg");
        const QString not_image = dir.filePath("notes.png");
        const QString bomb = dir.filePath("bomb.bmp");
        QVERIFY(gradient(400, 100).save(first));
        QVERIFY(gradient(120, 90).save(second));
        QFile text(not_image);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
        text.close();
        QFile huge(bomb);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        huge.write(huge_bmp_header(40000));
        huge.close();

        test::FakePrompts prompts;
        AvatarEditorDialog dialog(&prompts);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Set Profile Avatar"));
        QCOMPARE(dialog.hint->objectName(), QStringLiteral("PageSubtitle"));
        QCOMPARE(dialog.zoom_slider->minimum(), 100);
        QCOMPARE(dialog.zoom_slider->maximum(), 300);
        dialog.crop_widget->resize(300, 300);
        // Save before any photo: nothing to save.
        QVERIFY(dialog.result_pixmap().isNull());

        // Cancelled file dialog: nothing happens.
        prompts.file_answers.enqueue(QString());
        dialog.choose_button->click();
        QCOMPARE(prompts.count("open_file_name"), 1);
        QCOMPARE(prompts.last("open_file_name")->title, QStringLiteral("Choose Profile Photo"));
        QCOMPARE(prompts.count("warning"), 0);

        prompts.file_answers.enqueue(first);
        dialog.choose_button->click();
        QCOMPARE(dialog.crop_widget->pixmap().size(), QSize(400, 100));
        dialog.zoom_slider->setValue(300);
        QCOMPARE(dialog.crop_widget->zoom(), 3.0);
        drag(dialog.crop_widget, QPoint(100, 100), QPoint(160, 140));
        QCOMPARE(dialog.crop_widget->offset(), QPoint(60, 40));

        // Files that do not open keep what the editor had.
        for (const QString& path : {not_image, bomb}) {
            prompts.file_answers.enqueue(path);
            dialog.choose_button->click();
            QCOMPARE(prompts.last("warning")->title, QStringLiteral("Tarvex"));
            QCOMPARE(prompts.last("warning")->text, QStringLiteral("Unable to open that image."));
            QCOMPARE(dialog.crop_widget->pixmap().size(), QSize(400, 100));
            QCOMPARE(dialog.crop_widget->zoom(), 3.0);
        }
        QCOMPARE(prompts.count("warning"), 2);

        // Another photo: zoom 100 and centred again.
        prompts.file_answers.enqueue(second);
        dialog.choose_button->click();
        QCOMPARE(dialog.crop_widget->pixmap().size(), QSize(120, 90));
        QCOMPARE(dialog.zoom_slider->value(), 100);
        QCOMPARE(dialog.crop_widget->zoom(), 1.0);
        QCOMPARE(dialog.crop_widget->offset(), QPoint(0, 0));
        QCOMPARE(dialog.result_pixmap().size(), QSize(1024, 1024));
    }

    // Qt's own allocation limit, not the 4096 bound of downloaded photos: a camera
    // photo larger than that opens.
    void large_camera_photo_opens()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("camera.jpg");
        QImage photo(4800, 3200, QImage::Format_RGB32);
        photo.fill(qRgb(20, 120, 220));
        QVERIFY(photo.save(path, "JPG", 60));
        test::FakePrompts prompts;
        AvatarEditorDialog dialog(&prompts);
        QVERIFY(dialog.load_photo(path));
        QCOMPARE(dialog.crop_widget->pixmap().size(), QSize(4800, 3200));
        QCOMPARE(prompts.count("warning"), 0);
    }
};

QTEST_MAIN(AvatarEditorTest)
#include "tst_avatar_editor.moc"
