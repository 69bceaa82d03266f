// The bounded decoding of pictures from outside: formats told by their bytes, only the
// raster formats a field takes, and hostile pictures (bombs, SVGs, endless scans)
// refused before they cost the decoder anything worth mentioning.

#include "session/profile_photo.h"
#include "support/hostile_pictures.h"
#include "support/png_image.h"

#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarvex;
using test::jpeg_with_extra_scans;
using test::picture_bytes;
using test::png_bytes;
using test::png_inflating_to;
using test::png_of_colour;
using test::png_rows_bytes;
using test::png_with_compressed_text;
using test::svg_linking;
using test::svg_of_circles;

namespace {
// Format sets travel through the test tables as their bits.
int bits(PictureFormats formats)
{
    // A plain int needs no metatype of its own in a test table; PictureFormats::fromInt turns it
    // back in the test.
    return formats.toInt();
}

QImage filled_picture(const QSize& size, const QColor& colour)
{
    // A new QImage has undefined pixels, so it must be filled before use. RGB32 has no
    // transparency, which suits JPEG as well as the other formats written here.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}
}  // namespace

class ProfilePhotoTest : public QObject {
    Q_OBJECT

private slots:
    void decoding_takes_only_bounded_raster_pictures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("accepted");
        QTest::addColumn<QSize>("decoded");  // invalid: refused
        // A default QSize is -1 x -1, the value the test substitutes when the decoder returns no
        // picture.
        const QSize refused;
        const QByteArray png = png_bytes(QSize(6, 3), Qt::red);
        const QByteArray jpeg = picture_bytes(filled_picture(QSize(8, 8), Qt::blue), "jpeg");

        QTest::newRow("PNG as a square") << png << bits(CHANNEL_SQUARE_FORMATS) << QSize(6, 3);
        QTest::newRow("PNG as a full picture") << png << bits(CHANNEL_PICTURE_FORMATS) << QSize(6, 3);
        QTest::newRow("JPEG as a full picture") << jpeg << bits(CHANNEL_PICTURE_FORMATS) << QSize(8, 8);
        QTest::newRow("JPEG as a square") << jpeg << bits(CHANNEL_SQUARE_FORMATS) << refused;
        // WebP comes from an image plugin that may not be installed, so its rows exist only where
        // Qt can write the format.
        if (QImageWriter::supportedImageFormats().contains("webp")) {
            const QByteArray webp = picture_bytes(filled_picture(QSize(5, 7), Qt::green), "webp");
            QTest::newRow("WebP as a full picture") << webp << bits(CHANNEL_PICTURE_FORMATS) << QSize(5, 7);
            QTest::newRow("WebP as a square") << webp << bits(CHANNEL_SQUARE_FORMATS) << refused;
        }
        const QByteArray bmp = picture_bytes(filled_picture(QSize(4, 2), Qt::gray), "bmp");
        QTest::newRow("BMP as a channel picture") << bmp << bits(CHANNEL_PICTURE_FORMATS) << refused;
        // The same bytes as in the row before, with a wider set: what is accepted depends on the
        // field the picture is for, not on the format alone.
        QTest::newRow("BMP as a photo file") << bmp << bits(PHOTO_FILE_FORMATS) << QSize(4, 2);
        // One pixel; Qt reads GIF but does not write it.
        const QByteArray gif("GIF89a\x01\0\x01\0\x80\0\0\xff\xff\xff\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02" "D" "\x01\0;", 35);
        // Shows that Qt can read the sample, so the refusal in the next row comes from the format
        // rule and not from broken bytes.
        QVERIFY(!QImage::fromData(gif, "gif").isNull());
        QTest::newRow("GIF") << gif << bits(PHOTO_FILE_FORMATS) << refused;
        QTest::newRow("TIFF") << picture_bytes(filled_picture(QSize(4, 4), Qt::red), "tiff") << bits(PHOTO_FILE_FORMATS) << refused;

        // Vector pictures never reach a decoder, whatever they draw or name.
        QTest::newRow("SVG") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
                                           "<rect width=\"8\" height=\"8\" fill=\"red\"/></svg>")
                             << bits(PHOTO_FILE_FORMATS) << refused;
        QTest::newRow("SVG of 2000 translucent circles") << svg_of_circles(2000) << bits(CHANNEL_PICTURE_FORMATS) << refused;
        QTest::newRow("SVG naming a local file") << svg_linking(QStringLiteral("/etc/hostname"))
                                                 << bits(CHANNEL_PICTURE_FORMATS) << refused;

        // PNG: the declared rows, and no more than a little over them.
        QTest::newRow("PNG of exactly its rows") << png_inflating_to(16, 16, png_rows_bytes(16, 16))
                                                 << bits(CHANNEL_SQUARE_FORMATS) << QSize(16, 16);
        // A little more data than the declared rows need is accepted: the limit leaves some slack
        // and does not demand an exact match.
        QTest::newRow("PNG with a few spare bytes") << png_inflating_to(16, 16, png_rows_bytes(16, 16) + 100)
                                                    << bits(CHANNEL_SQUARE_FORMATS) << QSize(16, 16);
        // Interlacing stores the 9 x 9 picture as seven smaller ones, each row with its own filter
        // byte. At 4 bytes a pixel that is 81 x 4 = 324 bytes plus 2 + 2 + 1 + 3 + 2 + 5 + 4 = 19
        // rows, so 343. Counted as nine plain rows it would be 333, so the limit has to allow for
        // the passes.
        QTest::newRow("interlaced PNG of exactly its rows") << png_inflating_to(9, 9, 343, 8, true)
                                                            << bits(CHANNEL_SQUARE_FORMATS) << QSize(9, 9);
        // The header looks harmless, so checking the declared size is not enough; the data itself
        // has to be measured while it inflates, and given up once it passes what 16 x 16 needs.
        QTest::newRow("PNG bomb: 16 x 16 inflating to 200 MB")
            << png_inflating_to(16, 16, 200LL * 1024 * 1024) << bits(CHANNEL_SQUARE_FORMATS) << refused;
        QTest::newRow("PNG bomb: 4096 x 1 inflating to 64 MB")
            << png_inflating_to(4096, 1, 64LL * 1024 * 1024) << bits(CHANNEL_PICTURE_FORMATS) << refused;
        // The data fits the header exactly, so only the length of the side can be the reason for
        // refusal.
        QTest::newRow("PNG over the side limit") << png_inflating_to(5000, 1, png_rows_bytes(5000, 1))
                                                 << bits(CHANNEL_PICTURE_FORMATS) << refused;
        // Inside the side limit, but 8 bytes a pixel: 128 MiB once decoded.
        QTest::newRow("16-bit PNG of 4096 x 4096") << png_inflating_to(4096, 4096, png_rows_bytes(4096, 4096, 16), 16)
                                                   << bits(CHANNEL_PICTURE_FORMATS) << refused;
        QTest::newRow("PNG with a small compressed text") << png_with_compressed_text(1000) << bits(CHANNEL_SQUARE_FORMATS)
                                                          << QSize(4, 4);
        // The picture is as small as in the row before. The excess sits in a text chunk, which a
        // decoder inflates too, so the limit has to cover more than the pixel data.
        QTest::newRow("PNG whose compressed text inflates to 100 MB")
            << png_with_compressed_text(100LL * 1024 * 1024) << bits(CHANNEL_SQUARE_FORMATS) << refused;
        // The 8 signature bytes, 4 of length, 4 of type and 4 of width make 20, so the format is
        // recognised but the height is missing.
        QTest::newRow("PNG cut short in its header") << png.left(20) << bits(CHANNEL_SQUARE_FORMATS) << refused;

        // JPEG: a progressive picture, and one of endless scans.
        QTest::newRow("progressive JPEG") << jpeg_with_extra_scans(QSize(64, 64), Qt::blue, 0)
                                          << bits(CHANNEL_PICTURE_FORMATS) << QSize(64, 64);
        // Same dimensions as the row before, which shows that being progressive is no reason for
        // refusal; the number of scans is. Each scan may make the decoder go over the whole
        // picture again, so the work grows without the picture getting larger.
        QTest::newRow("progressive JPEG of 150 more scans") << jpeg_with_extra_scans(QSize(64, 64), Qt::blue, 150)
                                                            << bits(CHANNEL_PICTURE_FORMATS) << refused;
        // Stray bytes before a marker (here after the first segment), which decoders skip.
        QByteArray padded = jpeg;
        // After the two start bytes and the two of the first marker, bytes 4 and 5 hold the
        // segment length, high byte first and counting themselves. The segment therefore ends at 4
        // + length: a length of 16 puts the zeros at 20. The casts matter because char may be
        // signed, and a byte of 0x80 or more would turn negative.
        padded.insert(4 + ((uchar(jpeg.at(4)) << 8) | uchar(jpeg.at(5))), QByteArray(3, '\0'));
        QTest::newRow("JPEG with stray bytes before a marker") << padded << bits(CHANNEL_PICTURE_FORMATS)
                                                               << QSize(8, 8);
        // The start of a JPEG is there, but the cut comes before the frame header that gives the
        // dimensions.
        QTest::newRow("JPEG cut short in its header") << jpeg.left(10) << bits(CHANNEL_PICTURE_FORMATS) << refused;
        QTest::newRow("nothing") << QByteArray() << bits(PHOTO_FILE_FORMATS) << refused;
        QTest::newRow("text") << QByteArray("not a picture") << bits(PHOTO_FILE_FORMATS) << refused;
    }

    void decoding_takes_only_bounded_raster_pictures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, accepted);
        QFETCH(QSize, decoded);
        const QImage image = decode_bounded_image(bytes, PictureFormats::fromInt(accepted));
        // A null QImage reports 0 x 0, so it is mapped to the invalid size the table uses for a
        // refusal.
        QCOMPARE(image.isNull() ? QSize() : image.size(), decoded);
    }

    void formats_are_told_by_their_signature_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("format");
        QTest::newRow("PNG") << png_bytes(QSize(2, 2), Qt::red) << bits(PictureFormats(PictureFormat::Png));
        QTest::newRow("JPEG") << picture_bytes(filled_picture(QSize(2, 2), Qt::red), "jpeg") << bits(PictureFormats(PictureFormat::Jpeg));
        // Just the container header and a chunk name, with no picture after them: the format is
        // told from the first bytes without decoding. The length is given because the zero bytes
        // would end a C string.
        QTest::newRow("WebP") << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) << bits(PictureFormats(PictureFormat::WebP));
        QTest::newRow("BMP") << picture_bytes(filled_picture(QSize(2, 2), Qt::red), "bmp") << bits(PictureFormats(PictureFormat::Bmp));
        // WebP shares the RIFF container with other kinds of file, so the name at bytes 8 to 11
        // has to be compared as well as the first four.
        QTest::newRow("RIFF of another kind") << QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16) << bits(PictureFormats());
        QTest::newRow("SVG") << svg_of_circles(1) << bits(PictureFormats());
        // Six of the eight signature bytes; a partial match must not count, nor may the check read
        // past the end.
        QTest::newRow("PNG signature cut short") << QByteArray("\x89PNG\r\n", 6) << bits(PictureFormats());
    }

    void formats_are_told_by_their_signature()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, format);
        QCOMPARE(bits(picture_format_of(bytes)), format);
    }

    void a_cancelled_decode_gives_nothing()
    {
        const QByteArray png = png_of_colour(64, 64, Qt::red);
        std::atomic<bool> cancelled{false};
        // The first decode runs with the flag down and shows that the picture is acceptable, so
        // the empty result after raising it can only come from the flag.
        QCOMPARE(decode_bounded_image(png, CHANNEL_SQUARE_FORMATS, &cancelled).size(), QSize(64, 64));
        cancelled = true;
        QVERIFY(decode_bounded_image(png, CHANNEL_SQUARE_FORMATS, &cancelled).isNull());
    }

    // A stored photo file goes through the same bounds; one that is an SVG, however
    // named, is no photo.
    void photo_files_are_bounded_too()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto write = [&dir](const QString& name, const QByteArray& bytes) {
            QFile file(dir.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
            // The name is copied out before the QFile is destroyed, which closes the file and
            // flushes it, so the bytes are on disk when load_bounded_image opens the path.
            return file.fileName();
        };
        QCOMPARE(load_bounded_image(write("K1ABC.png", png_bytes(QSize(3, 3), Qt::red))).size(), QSize(3, 3));
        QVERIFY(load_bounded_image(write("K2SVG.png", svg_of_circles(3))).isNull());
        QVERIFY(load_bounded_image(write("K3BMB.png", png_inflating_to(16, 16, 64LL * 1024 * 1024))).isNull());
        // A file that is not there gives a null image, the same answer as a refused one, so
        // callers need only one check.
        QVERIFY(load_bounded_image(dir.filePath("missing.png")).isNull());
    }
};

// QImage and its readers work without a GUI application, so the tests need no display.
QTEST_GUILESS_MAIN(ProfilePhotoTest)
#include "tst_profile_photo.moc"
