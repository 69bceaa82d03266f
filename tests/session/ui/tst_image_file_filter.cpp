// The picture file dialogs offer only the formats this Qt reads.
#include "session/ui/image_file_filter.h"
#include "support/test_main.h"

#include <QImageReader>
#include <QtTest>

using namespace tarvex;

// Checks the file dialog filter built from a list of picture suffixes and the formats that can be
// read: first with fixed format lists, then with what the running Qt reports.
class ImageFileFilterTest : public QObject {
    Q_OBJECT

private slots:
    void filter_data()
    {
        QTest::addColumn<QByteArrayList>("readable");
        QTest::addColumn<QString>("filter");
        const QByteArrayList all = {"bmp", "gif", "jpeg", "jpg", "png", "webp"};
        // GIF is readable here yet absent from the expected filter, and PNG comes first although
        // the readable list starts with BMP: being readable neither adds a suffix nor sets the
        // order.
        QTest::newRow("every format") << all << QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.webp)");
        QByteArrayList no_webp = all;
        no_webp.removeAll("webp");
        QTest::newRow("without WebP") << no_webp << QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp)");
    }
    void filter()
    {
        QFETCH(QByteArrayList, readable);
        QFETCH(QString, filter);
        QCOMPARE(image_file_filter(PROFILE_PHOTO_IMAGE_SUFFIXES, readable), filter);
    }

    void follows_this_qt()
    {
        // WebP support comes from an image plugin that may not be installed, so the expected
        // result is asked of Qt at run time.
        const bool webp = QImageReader::supportedImageFormats().contains("webp");
        QCOMPARE(image_file_filter().contains(QStringLiteral("*.webp")), webp);
        QCOMPARE(image_file_filter({QStringLiteral("png"), QStringLiteral("webp")}),
                 webp ? QStringLiteral("Images (*.png *.webp)") : QStringLiteral("Images (*.png)"));
    }
};

TARVEX_TEST_MAIN(ImageFileFilterTest)
#include "tst_image_file_filter.moc"
