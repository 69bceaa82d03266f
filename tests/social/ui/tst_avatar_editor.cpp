// The avatar crop frame, its editors and the picture they produce: what the frame shows
// is what is saved, dragged-out parts stay transparent, a new photo starts afresh.
#include "channels/photo_check_file.h"
#include "session/constants.h"
#include "social/avatar_crop.h"
#include "social/ui/avatar_editor.h"
#include "social/ui/profile_page.h"
#include "support/fake_audio.h"
#include "support/fake_clock.h"
#include "support/fake_web_api.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/harness_window.h"
#include "support/ui/test_window_services.h"
#include "window/ui/tarvex_window.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarvex;
using test::FakeWebApi;

namespace {

// Red grows left to right, green top to bottom, so a pixel tells where it came from.
QImage gradient(int width, int height)
{
    // The format has no alpha, so the source picture is opaque throughout. Transparency found in a
    // cropped result therefore comes from the crop itself: from the circle's mask, or from a part
    // of the frame that the photo does not cover.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Dividing by width - 1 and height - 1 lets the last column and row reach the full
            // 255, and max(1, ...) keeps a picture one pixel wide or high from dividing by zero.
            // In a picture 400 wide, column 150 gets red 150 * 255 / 399 = 95 and column 250 gets
            // 159. Blue stays at 40 and carries no position.
            image.setPixel(x, y, qRgb(x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1), 40));
        }
    }
    return image;
}

// Plays a whole left-button drag: a press at `from`, one move to `to` and a release there, in the
// widget's own coordinates. sendEvent delivers straight to the widget and returns once the event
// is handled, so the widget need not be shown, the points may lie outside it, and the caller can
// read the new offset on its next line.
void drag(QWidget* widget, QPoint from, QPoint to)
{
    QMouseEvent press(QEvent::MouseButtonPress, from, widget->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // A move has no button that caused it, hence NoButton, while the held left button stands in
    // the state argument. The release below is the reverse: the left button caused it and none is
    // held any more.
    QMouseEvent move(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, widget->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// An image without pixels passes as well, because the loops never run. A caller that must tell a
// transparent picture from an empty one has to compare the size first.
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
    // The 54 bytes are the 14 of the BMP file header and the 40 of its info header. They start out
    // as zeros, so a field that is not set below reads as zero.
    QByteArray data(54, '\0');
    auto put32 = [&](int at, quint32 v) {
        // BMP numbers are little endian, lowest byte first. 40000 is 0x9C40, so it is stored as
        // 0x40, 0x9C, 0, 0.
        for (int i = 0; i < 4; ++i) {
            data[at + i] = char((v >> (8 * i)) & 0xff);
        }
    };
    data[0] = 'B';
    data[1] = 'M';
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    // With a side of 40000 and 24 bits a pixel the header promises 40000 * 40000 * 3 = 4.8 billion
    // bytes of pixels, while the file ends right after its headers.
    put32(18, quint32(side));
    put32(22, quint32(side));
    data[26] = 1;
    data[28] = 24;
    return data;
}

QImage solid(QColor colour)
{
    // Wider than high, so the crop has to cut the sides. With one colour all over, the centre of
    // the result has that colour whichever part was cut.
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Compares the three colour channels one by one, with the tolerance itself still accepted. Alpha
// is not looked at, so tests that care about transparency check it separately.
bool near(QColor a, QColor b, int tolerance = 3)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

// Qt Test runs the private slots as tests, feeds a test from the slot of the same name with _data,
// and calls cleanup after each run. The plain private methods are helpers. Tests of the crop
// widget and the dialogs build them directly; those that go through the profile page call
// open_window first and then script the editor with answer_editor_with.
class AvatarEditorTest : public QObject {
    Q_OBJECT

private:
    // The window side: a loopback web API and a window of the account with identities.
    std::unique_ptr<test::TempSettings> temp;
    // Handed to the window by address. open_window assigns a new value into this same object, so
    // the address stays valid from test to test.
    test::FakePrompts window_prompts;
    test::FakeAudioBackend audio;
    test::FakeClock clock;
    // Declared before the window, so even without cleanup the window would be destroyed first and
    // the server it talks to after it.
    std::unique_ptr<FakeWebApi> api;
    std::unique_ptr<TarvexWindow> window;
    // The upload handler reads this member when a request arrives, not when it is registered. A
    // test can therefore change the answer after open_window and before its own upload.
    FakeWebApi::Response upload_answer;

    // The photo paths as written: beside the check times, off the UI thread, never in the
    // settings file.
    QString stored_photo(const QString& key)
    {
        // The path is written on another thread, so the pending write has to finish before the
        // file is read. Without the wait the result would depend on timing.
        window->_profile_photo_check_file().wait();
        // A key found in the settings file yields a text that equals no path and is not empty, so
        // the caller's comparison fails and its message says where the value was.
        if (temp->settings()->contains(key)) {
            return QStringLiteral("(in the settings file)");
        }
        // A key that was never written gives an empty string, which the tests use as the sign that
        // no photo path was stored.
        return QSettings(default_photo_check_file_path(), QSettings::IniFormat).value(key).toString();
    }

    // Builds a fresh environment in the order the window needs it: settings, prompts and a
    // listening server first, the window last. Tests change the upload answer or the dialog script
    // only after this call, since both are set anew here.
    void open_window()
    {
        temp = std::make_unique<test::TempSettings>();
        // Drops the recorded calls, the queued file answers and the dialog script of the test
        // before, which would otherwise spoil the counts of this one.
        window_prompts = test::FakePrompts();
        api = std::make_unique<FakeWebApi>();
        QVERIFY(api->listen());
        upload_answer = FakeWebApi::Response::json(200, QVariantMap{{"ok", true}});
        api->on("POST", "/profile/avatar", [this](const FakeWebApi::Request&) { return upload_answer; });
        // The pattern takes one path segment for the callsign, as in /profiles/K1ABC/avatar. The
        // 404 means that no photo exists on the server, so a picture seen in the window comes from
        // the silhouette or from the test's own edit.
        api->on_pattern("GET", QRegularExpression("^/profiles/[^/]+/avatar$"),
                        [](const FakeWebApi::Request&) { return FakeWebApi::Response::json(404, QVariantMap{}); });
        // The global address is pointed at the loopback server before the window exists, so that
        // nothing the window's constructor does can still see the former value.
        DEFAULT_PUBLIC_API_URL = api->base_url();
        WindowServices services = test::test_window_services();
        services.prompts = &window_prompts;
        services.audio = &audio;
        services.clock = &clock;
        services.schedule_first_connection = false;
        window = std::make_unique<TarvexWindow>(test::account_with_identities(), QStringLiteral("token"), services);
        // Stops the window's periodic event timer, so its ticks do not run in the middle of a
        // test's steps.
        window->server.event_timer->stop();
    }

    // The editor's Save with `picture` in the frame (none: Save with an empty frame).
    void answer_editor_with(const QImage& picture)
    {
        // Stands in for running the dialog: it gets the dialog, fills the frame and returns the
        // result code a user's Save would give. The picture is captured by value because the
        // function runs later, after this helper has returned. It stays in force for further edits
        // until it is replaced.
        window_prompts.run_dialog = [picture](QDialog* dialog) {
            auto* editor = qobject_cast<AvatarEditorDialog*>(dialog);
            if (!editor) {
                // A dialog of another type is turned down, so it can never pass for a saved
                // avatar.
                return int(QDialog::Rejected);
            }
            // The dialog is not really shown and no layout gives the widget its size, so the test
            // sets one and the crop square has known proportions.
            editor->crop_widget->resize(300, 300);
            if (!picture.isNull()) {
                editor->crop_widget->set_pixmap(QPixmap::fromImage(picture));
            }
            return int(QDialog::Accepted);
        };
    }

    // Requests come in order of arrival, so first() is the earliest upload and at(1) the one that
    // followed it.
    QList<FakeWebApi::Request> uploads() const { return api->requests_to("/profile/avatar"); }

    // The file name keeps the callsign in capitals, while the settings keys use small letters:
    // K1ABC is saved as .tarvex/avatars/K1ABC_local.png in the home folder and stored under
    // profile/avatar/k1abc.
    QString local_photo(const QString& safe) const
    {
        return QDir::home().filePath(QStringLiteral(".tarvex/avatars/") + safe + QStringLiteral("_local.png"));
    }

    // Takes the picture from the label itself, so a test sees what the profile page displays and
    // not merely what was saved. Its size is up to the page; the tests compute their sample points
    // from the width and height.
    QImage shown_avatar() const
    {
        return window->profile_ui.profile_avatar->pixmap().toImage();
    }

private slots:
    // Qt Test calls this after a failed test too. The window goes first, because it still uses the
    // server and the settings; they follow once nothing refers to them.
    void cleanup()
    {
        window.reset();
        api.reset();
        temp.reset();
    }

    void crop_square_data()
    {
        QTest::addColumn<QSize>("widget");
        QTest::addColumn<QRect>("square");
        // The side is the shorter edge less the margin, 300 - 22 = 278, and the square is centred:
        // (300 - 278) / 2 = 11. For the width of 401 the half pixel is dropped, (401 - 278) / 2 =
        // 61, and for the height of 500 the top is (500 - 278) / 2 = 111.
        QTest::newRow("square widget") << QSize(300, 300) << QRect(11, 11, 278, 278);
        QTest::newRow("wide widget") << QSize(401, 300) << QRect(61, 11, 278, 278);
        QTest::newRow("tall widget") << QSize(300, 500) << QRect(11, 111, 278, 278);
        // 10 - 22 is negative, so the side is held at 1 and the square never becomes empty or
        // inverted. Its place is (10 - 1) / 2 = 4.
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
        // The height of 100 fills the frame, so the frame covers 100 of the 400 source columns,
        // and centred these are 150 to 250.
        crop.set_pixmap(QPixmap::fromImage(gradient(400, 100)));
        const QImage out = crop.cropped_pixmap(1024).toImage();
        QCOMPARE(out.size(), QSize(1024, 1024));
        for (const QPoint corner : {QPoint(0, 0), QPoint(1023, 0), QPoint(0, 1023), QPoint(1023, 1023),
                                    QPoint(100, 100)}) {
            // The point (100, 100) lies 412 pixels from the centre both ways, about 583 in all and
            // so outside the radius of 512. It shows that the mask is round and does more than
            // clear the outermost corners.
            QCOMPARE(qAlpha(out.pixel(corner)), 0);
        }
        // The middle quarter of the width (source x 150 .. 250) spans the circle.
        const QRgb left = out.pixel(3, 512);
        const QRgb right = out.pixel(1020, 512);
        const QRgb top = out.pixel(512, 3);
        QCOMPARE(qAlpha(left), 255);
        QCOMPARE(qAlpha(top), 255);
        // One source pixel is 10.24 output pixels here, so column 3 still shows source column 150,
        // with red 95. Column 1020 shows almost 250, with red 159. The tolerance leaves room for
        // smooth scaling.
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

        // At zoom 1 the photo is exactly as high as the frame, so moving it down by a quarter
        // bares the top quarter: 128 of the 512 output rows. Row 60 lies in that band and row 300
        // below it. The point (256, 60) is inside the circle, so its transparency comes from the
        // drag and not from the mask.
        drag(&crop, QPoint(100, 100), QPoint(100, 100 + side / 4));
        QCOMPARE(crop.offset(), QPoint(0, side / 4));
        QImage out = crop.cropped_pixmap(512).toImage();
        QCOMPARE(qAlpha(out.pixel(256, 60)), 0);
        QCOMPARE(qAlpha(out.pixel(256, 300)), 255);

        // A second drag starts from where the first left the photo.
        drag(&crop, QPoint(10, 10), QPoint(10 + 3 * side, 10));
        QCOMPARE(crop.offset(), QPoint(3 * side, side / 4));
        out = crop.cropped_pixmap(512).toImage();
        // Checked before the transparency, because fully_transparent also accepts an image without
        // pixels. The photo is four sides wide, so a shift of more than two and a half sides
        // clears the frame; three sides do.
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
        // The width of 100 fills the square, which leaves room for 100 of the 300 source rows: 100
        // to 200 when centred. Their greens are 100 * 255 / 299 = 85 at the top edge and 170 at
        // the bottom.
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
        // The saved picture is asked for at the exact width of the painted square, so a pixel of
        // one matches the pixel at the same place in the other without any scaling between them.
        const QImage saved = crop.cropped_pixmap(square.width()).toImage();
        for (const QPoint at : {QPoint(20, 20), QPoint(square.width() / 2, square.width() / 3),
                                QPoint(square.width() - 20, square.width() - 25)}) {
            // Painted coordinates count from the widget's corner and saved ones from the square's,
            // hence the shift by topLeft. The points keep 20 pixels or more from the edges, where
            // the frame's outline is drawn.
            const QRgb a = shown.pixel(square.topLeft() + at);
            const QRgb b = saved.pixel(at);
            QVERIFY2(qAbs(qRed(a) - qRed(b)) <= 4 && qAbs(qGreen(a) - qGreen(b)) <= 4,
                     qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
        }
        // Outside the frame the widget's own background.
        QCOMPARE(shown.pixel(2, 2), QColor(QStringLiteral("#eef2f7")).rgb());
    }

    // Without a photo there is no result to save, yet the widget still paints its frame. The
    // samples are taken inside the circle, in the square's corner outside the circle, and on the
    // outline.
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
        // The circle touches the square at the middle of its left side, so the outline passes
        // through this pixel. A smooth line mixes with its surroundings there, hence the wide
        // tolerance of 12.
        const QColor outline = shown.pixelColor(square.left(), square.center().y());
        const QColor blue(QStringLiteral("#2563eb"));
        QVERIFY2(qAbs(outline.red() - blue.red()) <= 12 && qAbs(outline.green() - blue.green()) <= 12
                     && qAbs(outline.blue() - blue.blue()) <= 12,
                 qPrintable(outline.name()));
    }

    // Walks one dialog through a user's session in order: save with nothing, cancel the file
    // choice, open a photo, zoom and drag it, fail to open two files, then open another photo.
    // Later checks rely on the state the earlier steps left.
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
        // The name ends in .png but the content is plain text, so the extension alone must not
        // make the editor accept it.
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
            // The fake hands out one queued answer for each file dialog, so every click on the
            // button needs its own entry beforehand.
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
        // The result has a fixed size: even a photo of 120 x 90 is scaled up to 1024 x 1024.
        QCOMPARE(dialog.result_pixmap().size(), QSize(1024, 1024));
    }

    // Qt's own allocation limit, not the 4096 bound of downloaded photos: a camera
    // photo larger than that opens.
    // "Choose Photo" opens in the user's pictures folder (the working directory is the
    // source tree when started from it), then in the folder a photo came from last.
    void choose_photo_opens_in_the_pictures_folder_then_the_last()
    {
        open_window();
        QTemporaryDir elsewhere;
        const QString working = QDir::currentPath();
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        // Goes back to the old working directory even when a check leaves the test early. It is
        // declared after `elsewhere` and so runs before that folder is removed; the process never
        // stands in a deleted directory.
        const auto back = qScopeGuard([working] { QDir::setCurrent(working); });
        QTemporaryDir photos;
        const QString photo = photos.filePath("me.png");
        QImage picture(40, 40, QImage::Format_ARGB32);
        picture.fill(Qt::blue);
        QVERIFY(picture.save(photo));

        // Picks a photo and then cancels the editor, so the second half of the test also shows
        // that the folder is remembered without a save.
        window_prompts.run_dialog = [](QDialog* dialog) {
            if (auto* editor = qobject_cast<AvatarEditorDialog*>(dialog)) {
                editor->choose_button->click();
            }
            return int(QDialog::Rejected);
        };
        window_prompts.file_answers.enqueue(photo);
        window->_edit_profile_avatar();
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        const QString first = window_prompts.last("open_file_name")->dir;
        // A system may name a pictures folder that does not exist; then the home folder is
        // expected instead.
        QCOMPARE(first, QFileInfo(pictures).isDir() ? QDir::cleanPath(pictures) : QDir::homePath());
        QVERIFY(first != QDir::currentPath());

        window_prompts.file_answers.enqueue(QString());
        window->_edit_profile_avatar();
        QCOMPARE(window_prompts.count("open_file_name"), 2);
        QCOMPARE(window_prompts.last("open_file_name")->dir, QDir::cleanPath(photos.path()));
        window_prompts.run_dialog = nullptr;
    }

    // 4800 is beyond 4096 while the decoded picture, 4800 * 3200 * 4 bytes, is about 61 MB. The
    // photo must keep its full size and not be refused or shrunk.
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

    // Without a photo the Public Profile shows the silhouette and asks for the photo.
    void silhouette_and_download_without_a_photo()
    {
        open_window();
        const QImage shown = shown_avatar();
        QVERIFY(!shown.isNull());
        const int n = std::min(shown.width(), shown.height());
        QCOMPARE(shown.pixelColor(0, 0).alpha(), 0);
        QVERIFY(near(shown.pixelColor(n / 2, n / 10), QColor("#f8fafc")));
        // The sample points follow the figure's proportions. For n = 100 the head spans 20 to 47,
        // with its centre at 33, the shoulders are sampled at 70, and 52 falls in the gap between
        // them, where the pale background must show through.
        QVERIFY(near(shown.pixelColor(n / 2, n * 20 / 100 + std::max(12, n * 27 / 100) / 2), QColor("#94a3b8")));
        QVERIFY(near(shown.pixelColor(n / 2, n * 57 / 100 + n * 27 / 200), QColor("#94a3b8")));
        QVERIFY(near(shown.pixelColor(n / 2, n * 52 / 100), QColor("#f8fafc")));
        QTRY_COMPARE(api->requests_to("/profiles/K1ABC/avatar").size(), 1);
    }

    void own_photo_is_saved_shown_and_uploaded()
    {
        open_window();
        // Plants a check time in the settings file, so the test can show that saving an own photo
        // removes it.
        window->settings->setValue("profile/avatar_checked/k1abc", 12345.0);
        answer_editor_with(solid(QColor(200, 30, 30)));
        window->_edit_profile_avatar();
        QCOMPARE(window_prompts.last("dialog")->title, QStringLiteral("Set Profile Avatar"));

        const QString path = local_photo("K1ABC");
        const QImage saved(path);
        QCOMPARE(saved.size(), QSize(1024, 1024));
        QCOMPARE(saved.pixelColor(0, 0).alpha(), 0);
        QVERIFY(near(saved.pixelColor(512, 512), QColor(200, 30, 30)));
        QCOMPARE(stored_photo("profile/avatar/k1abc"), path);
        QVERIFY(!temp->settings()->contains("profile/avatar_checked/k1abc"));
        QVERIFY(!window->_profile_photo_checked("K1ABC").isValid());
        const QImage shown = shown_avatar();
        QVERIFY(near(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(200, 30, 30)));

        // The steps up to here finish inside the edit call; the upload does not, so its report has
        // to be waited for.
        QTRY_COMPARE(window_prompts.count("information"), 1);
        QCOMPARE(window_prompts.last("information")->text,
                 QStringLiteral("Profile photo saved in high resolution and synchronized with Tarvex."));
        QCOMPARE(uploads().size(), 1);
        const QJsonObject body = uploads().first().json().toObject();
        QCOMPARE(body.value("session_token").toString(), QStringLiteral("token"));
        QCOMPARE(body.value("station_callsign").toString(), QStringLiteral("K1ABC"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Byte for byte the file on disk: the photo is sent as it was saved and not encoded a
        // second time.
        QCOMPARE(QByteArray::fromBase64(body.value("image_base64").toString().toLatin1()), file.readAll());
        QVERIFY(!window->social._profile_photo_upload);
    }

    // A link identity's photo keeps the "-L" in its file name and key.
    void link_identity_photo()
    {
        open_window();
        window->_switch_station_identity("K1ABC-L");
        answer_editor_with(solid(Qt::darkGreen));
        window->_edit_profile_avatar();
        QVERIFY(QFile::exists(local_photo("K1ABC-L")));
        QCOMPARE(stored_photo("profile/avatar/k1abc-l"), local_photo("K1ABC-L"));
        QCOMPARE(stored_photo("profile/avatar/k1abc"), QString());
        QTRY_COMPARE(uploads().size(), 1);
        QCOMPARE(uploads().first().json().toObject().value("station_callsign").toString(), QStringLiteral("K1ABC-L"));
    }

    void nothing_saved_without_a_photo()
    {
        open_window();
        answer_editor_with(QImage());
        window->_edit_profile_avatar();
        QCOMPARE(window_prompts.last("warning")->text, QStringLiteral("Choose a photo before saving."));
        // Cancelled: nothing at all.
        window_prompts.run_dialog = nullptr;
        window->_edit_profile_avatar();
        QCOMPARE(window_prompts.count("warning"), 1);
        QVERIFY(!QFile::exists(local_photo("K1ABC")));
        QCOMPARE(stored_photo("profile/avatar/k1abc"), QString());
        // A missing request cannot be waited for, so the event loop runs for a moment in which a
        // wrongly started upload would reach the server.
        QTest::qWait(100);
        QVERIFY(uploads().isEmpty());
    }

    void unwritable_photo_warns()
    {
        open_window();
        // The cache folder cannot be made: a file stands where it would go.
        QFile blocker(QDir::home().filePath(".tarvex"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        answer_editor_with(solid(Qt::red));
        window->_edit_profile_avatar();
        QCOMPARE(window_prompts.last("warning")->text, QStringLiteral("Unable to save the profile photo."));
        QCOMPARE(stored_photo("profile/avatar/k1abc"), QString());
        QTest::qWait(100);
        QVERIFY(uploads().isEmpty());
    }

    // Edits while an upload runs are not lost: the newest one goes up after it, and
    // only the last result is reported.
    void edits_during_an_upload_go_up_after_it()
    {
        open_window();
        // The delay holds the first upload open while the next two edits are made. Red is on its
        // way, blue is queued, and green takes blue's place, so three edits make two uploads.
        upload_answer = FakeWebApi::Response::json(200, QVariantMap{{"ok", true}}).delayed(700);
        answer_editor_with(solid(QColor(200, 30, 30)));
        window->_edit_profile_avatar();
        QVERIFY(window->social._profile_photo_upload);
        answer_editor_with(solid(QColor(30, 30, 200)));
        window->_edit_profile_avatar();
        answer_editor_with(solid(QColor(30, 160, 30)));
        window->_edit_profile_avatar();
        QCOMPARE(window->social._profile_photo_upload_queue.size(), 1);
        // The newest photo is shown at once.
        const QImage shown = shown_avatar();
        QVERIFY(near(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(30, 160, 30)));
        QCOMPARE(window_prompts.count("information") + window_prompts.count("warning"), 0);

        // Both conditions are needed: between two uploads the first could hold for a moment, and
        // the second is true as soon as the last request arrives, before its answer. The longer
        // limit leaves room for two delayed answers in a row.
        QTRY_VERIFY_WITH_TIMEOUT(!window->social._profile_photo_upload && uploads().size() == 2, 10000);
        QCOMPARE(window_prompts.count("information"), 1);
        const QImage second = QImage::fromData(
            QByteArray::fromBase64(uploads().at(1).json().toObject().value("image_base64").toString().toLatin1()));
        QVERIFY(near(second.pixelColor(512, 512), QColor(30, 160, 30)));
    }

    void upload_failure_keeps_the_local_photo()
    {
        open_window();
        // The server's own error text has to reach the user at the end of the warning, after the
        // statement that the local copy was kept.
        upload_answer = FakeWebApi::Response::json(413, QVariantMap{{"error", "Image too large."}});
        answer_editor_with(solid(Qt::red));
        window->_edit_profile_avatar();
        QTRY_COMPARE(window_prompts.count("warning"), 1);
        QCOMPARE(window_prompts.last("warning")->title, QStringLiteral("Tarvex"));
        QCOMPARE(window_prompts.last("warning")->text,
                 QStringLiteral("The photo was saved on this device, but server sync failed.\n\nImage too large."));
        QCOMPARE(stored_photo("profile/avatar/k1abc"), local_photo("K1ABC"));
        QVERIFY(QFile::exists(local_photo("K1ABC")));
    }

    void unreadable_photo_file_is_reported()
    {
        open_window();
        // Calls the upload directly with a path that does not exist, so it fails before any
        // request is made. What follows the prefix is the system's reason and differs between
        // platforms, hence startsWith.
        window->_upload_profile_avatar(QDir::home().filePath("missing.png"));
        QVERIFY(window_prompts.last("warning")->text.startsWith(QStringLiteral("Could not read the profile photo: ")));
        QVERIFY(!window->social._profile_photo_upload);
    }
};

TARVEX_TEST_MAIN(AvatarEditorTest)
#include "tst_avatar_editor.moc"
