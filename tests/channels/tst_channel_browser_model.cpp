// The channel browser's model: cells answered on demand, pictures kept for the visit and
// announced only where they are shown; the artwork made off the UI thread.
#include "channels/channel_browser_model.h"
#include "channels/channel_browser_pictures.h"
#include "channels/item_roles.h"
#include "session/plain_tooltip.h"
#include "support/hostile_pictures.h"
#include "support/png_image.h"

#include <QBuffer>
#include <QIcon>
#include <QPixmap>
#include <QSignalSpy>
#include <QtTest>

using namespace tarvex;

namespace {
// Channel i has the id chn_i. The angle brackets in the names show whether text is taken as
// markup, and channel 3 alone has a long owner, for the width test.
QVariantList five_channels()
{
    QVariantList rows;
    for (int i = 0; i < 5; ++i) {
        rows << QVariantMap{{"channel_id", QString("chn_%1").arg(i)},
                            {"name", QString("Net <%1>").arg(i)},
                            {"owner", i == 3 ? QString("WIDEST-OWNER") : QString("K%1X").arg(i)},
                            {"country_code", "de"}};
    }
    return rows;
}

// The form in which a channel record carries its pictures: the encoded file as base64 text.
QString png_base64(const QSize& size, const QColor& colour)
{
    return QString::fromLatin1(test::png_bytes(size, colour).toBase64());
}
}  // namespace

// Asks the model directly through index() and data(), as a view would. Two numberings meet here: a
// channel's place in the full list, and its row among those shown; show_rows ties one to the
// other.
class ChannelBrowserModelTest : public QObject {
    Q_OBJECT

private slots:
    void cells_come_from_the_rows()
    {
        ChannelBrowserModel model(five_channels());
        int asked = 0;
        // The counter is captured by reference, so the test sees how often the model really asks
        // for a flag.
        model.set_location_icon([&asked](const ChannelBrowserCells& cells) {
            ++asked;
            QPixmap flag(4, 3);
            flag.fill(cells.flag_file == "de.svg" ? Qt::red : Qt::blue);
            return QIcon(flag);
        });
        // A new model shows nothing, although it already holds five channels, until show_rows
        // names the ones to show.
        QCOMPARE(model.rowCount(), 0);
        model.show_rows({4, 1});
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.columnCount(), BROWSER_COLUMN_COUNT);
        QCOMPARE(model.headerData(BROWSER_OWNER_COLUMN, Qt::Horizontal).toString(), QString("OWNER"));
        // After show_rows({4, 1}) row 0 is channel 4 and row 1 is channel 1.
        const QModelIndex name = model.index(1, BROWSER_CHANNEL_COLUMN);
        QCOMPARE(name.data().toString(), QString("Net <1>"));
        // Tooltips can render rich text, so the name has to pass through plain_tooltip for "<1>"
        // to stay visible.
        QCOMPARE(name.data(Qt::ToolTipRole).toString(), plain_tooltip("Net <1>"));
        // The whole record is available from a cell of another column too, not just from the
        // channel name.
        QCOMPARE(model.index(0, BROWSER_OWNER_COLUMN).data(Qt::UserRole).toMap().value("channel_id").toString(),
                 QString("chn_4"));
        QCOMPARE(model.record(1).value("channel_id").toString(), QString("chn_1"));
        // Only rows 0 and 1 are shown; a row past the end gives an empty record, and channel_row
        // gives -1 for a row that does not exist.
        QVERIFY(model.record(2).isEmpty());
        QCOMPARE(model.channel_row(0), 4);
        QCOMPARE(model.channel_row(-1), -1);
        QVERIFY(!(model.flags(name) & Qt::ItemIsEditable));
        // The flag is asked once per row, whatever the paints ask.
        const QModelIndex place = model.index(0, BROWSER_LOCATION_COLUMN);
        QVERIFY(!qvariant_cast<QIcon>(place.data(Qt::DecorationRole)).isNull());
        // The second request must be answered from what the first one left, so the counter stays
        // at 1.
        place.data(Qt::DecorationRole);
        QCOMPARE(asked, 1);
        // No picture yet: no icon and no master.
        QVERIFY(!name.data(Qt::DecorationRole).isValid());
        QVERIFY(!name.data(CHANNEL_AVATAR_MASTER_ROLE).isValid());
        QVERIFY(!model.index(0, BROWSER_ID_COLUMN).data(Qt::DecorationRole).isValid());
    }

    void pictures_are_kept_and_announced_where_shown()
    {
        ChannelBrowserModel model(five_channels());
        model.show_rows({0, 2, 4});
        QVERIFY(model.pictures_missing());
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QPixmap red(8, 8);
        red.fill(Qt::red);
        // Pictures are set by channel, but the signal speaks of shown rows: channel 2 is at row 1
        // in {0, 2, 4}.
        model.set_icon(2, QIcon(red));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().at(0).toModelIndex(), model.index(1, BROWSER_CHANNEL_COLUMN));
        // The role list names just what changed, so a view can tell a new icon from a new master.
        QCOMPARE(changed.last().at(2).value<QList<int>>(), QList<int>{Qt::DecorationRole});
        model.set_source(2, red);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.last().at(2).value<QList<int>>(), QList<int>{CHANNEL_AVATAR_MASTER_ROLE});
        // A row not shown is kept without a signal; a null source is kept silently.
        model.set_icon(3, QIcon(red));
        model.set_source(0, QPixmap());
        QCOMPARE(changed.count(), 2);
        // A null source still counts as an answer: the channel is known to have no picture and is
        // not waiting for one, while data() below gives an invalid value instead of an empty
        // pixmap.
        QVERIFY(model.has_source(0));
        QVERIFY(!model.index(0, BROWSER_CHANNEL_COLUMN).data(CHANNEL_AVATAR_MASTER_ROLE).isValid());
        // A refill shows what was made for the visit at once.
        model.show_rows({3, 2});
        // Channel 3 got its icon while it was hidden and now shows it at row 0; channel 2 still
        // has its source.
        QVERIFY(!qvariant_cast<QIcon>(model.index(0, BROWSER_CHANNEL_COLUMN).data(Qt::DecorationRole)).isNull());
        QCOMPARE(qvariant_cast<QPixmap>(model.index(1, BROWSER_CHANNEL_COLUMN).data(CHANNEL_AVATAR_MASTER_ROLE)).size(),
                 QSize(8, 8));
        QVERIFY(model.pictures_missing());  // row 3 has no source yet
        model.set_source(3, red);
        // Both an icon and a source are needed, and only for shown channels: 1 and 4 still have
        // neither, yet nothing is missing.
        QVERIFY(!model.pictures_missing());
        // Row 0 is no longer shown: its changes announce nothing.
        changed.clear();
        model.set_icon(0, QIcon(red));
        QCOMPARE(changed.count(), 0);
    }

    void widest_row_is_among_the_shown()
    {
        ChannelBrowserModel model(five_channels());
        // The caller supplies the measure, so the model needs no font; here a text's width is its
        // number of characters.
        const auto length = [](const QString& text) { return static_cast<int>(text.size()); };
        model.show_rows({0, 1, 3});
        // The answer is a shown row, not a channel: channel 3 with its 12 characters is at row 2.
        QCOMPARE(model.widest_row(BROWSER_OWNER_COLUMN, length), 2);
        model.show_rows({0, 1});
        QCOMPARE(model.widest_row(BROWSER_OWNER_COLUMN, length), 0);  // the first of equals
        // A column that does not exist gives -1, as does an empty list below, so callers must
        // check before using the row.
        QCOMPARE(model.widest_row(BROWSER_COLUMN_COUNT, length), -1);
        model.show_rows({});
        QCOMPARE(model.widest_row(BROWSER_OWNER_COLUMN, length), -1);
    }

    void artwork_data()
    {
        QTest::addColumn<QVariantMap>("channel");
        QTest::addColumn<QColor>("icon");    // invalid: none
        QTest::addColumn<QColor>("master");  // invalid: none
        QTest::addColumn<QSize>("master_size");
        // The two sources differ in colour and in shape, so the result tells which one was used
        // and how it was scaled.
        const QString red = png_base64(QSize(90, 60), Qt::red);
        const QString blue = png_base64(QSize(400, 400), Qt::blue);
        QTest::newRow("both") << QVariantMap{{"avatar_data", red}, {"avatar_full_data", blue}} << QColor(Qt::red)
                              << QColor(Qt::blue) << QSize(160, 160);
        // One picture serves for both. 90 x 60 grows by 210 / 90 to 210 x 140, as the width
        // reaches the 210 x 160 box first; the 400 x 400 one shrinks to 160 x 160.
        QTest::newRow("small only") << QVariantMap{{"avatar_data", red}} << QColor(Qt::red) << QColor(Qt::red)
                                    << QSize(210, 140);
        QTest::newRow("full only") << QVariantMap{{"avatar_full_data", blue}} << QColor(Qt::blue) << QColor(Qt::blue)
                                   << QSize(160, 160);
        // Text that does not decode to a picture counts as absent, so the full picture supplies
        // the icon as well.
        QTest::newRow("broken small") << QVariantMap{{"avatar_data", "not*base64"}, {"avatar_full_data", blue}}
                                      << QColor(Qt::blue) << QColor(Qt::blue) << QSize(160, 160);
        // Each field in its own formats: the square is a PNG, and no field takes an SVG.
        QImage green(64, 64, QImage::Format_RGB32);
        // Green would show up in the result if the JPEG were accepted; blue proves that the full
        // picture was used instead.
        green.fill(Qt::green);
        const QString jpeg = QString::fromLatin1(test::picture_bytes(green, "jpeg").toBase64());
        QTest::newRow("JPEG as the square") << QVariantMap{{"avatar_data", jpeg}, {"avatar_full_data", blue}}
                                            << QColor(Qt::blue) << QColor(Qt::blue) << QSize(160, 160);
        QTest::newRow("SVG as the full picture")
            << QVariantMap{{"avatar_full_data", QString::fromLatin1(test::svg_of_circles(3).toBase64())}} << QColor()
            << QColor() << QSize();
        QTest::newRow("none") << QVariantMap{{"name", "Net"}} << QColor() << QColor() << QSize();
        // Valid base64 whose bytes are no image: with no other field to turn to, both results stay
        // null.
        QTest::newRow("not a picture") << QVariantMap{{"avatar_data", QString::fromLatin1(QByteArray("text").toBase64())}}
                                       << QColor() << QColor() << QSize();
    }

    // Icons fit the icon's square, masters the preview's box, keeping their shape.
    void artwork()
    {
        QFETCH(QVariantMap, channel);
        QFETCH(QColor, icon);
        QFETCH(QColor, master);
        QFETCH(QSize, master_size);
        const ChannelArtworkImages made = channel_browser_artwork(channel, 30, QSize(210, 160));
        QCOMPARE(made.thumbnail.isNull(), !icon.isValid());
        QCOMPARE(made.master.isNull(), !master.isValid());
        if (icon.isValid()) {
            // Only the longer side is fixed at 30, so 90 x 60 becomes 30 x 20.
            QCOMPARE(std::max(made.thumbnail.width(), made.thumbnail.height()), 30);
            // The sources are of one flat colour, which scaling leaves exact at the centre.
            QCOMPARE(made.thumbnail.pixelColor(made.thumbnail.rect().center()), icon);
        }
        if (master.isValid()) {
            QCOMPARE(made.master.size(), master_size);
            QCOMPARE(made.master.pixelColor(made.master.rect().center()), master);
        }
    }

    void worker_makes_pictures_ready_for_pixmaps_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("made_format");
        // The pixels decide, not the source's format: an alpha channel with nothing translucent in
        // it is dropped, while the half-transparent blue below keeps it, premultiplied.
        QTest::newRow("opaque, with an alpha channel")
            << QColor(Qt::red) << int(QImage::Format_ARGB32) << int(QImage::Format_RGB32);
        QTest::newRow("translucent") << QColor(0, 0, 255, 128) << int(QImage::Format_ARGB32)
                                     << int(QImage::Format_ARGB32_Premultiplied);
        QTest::newRow("without an alpha channel")
            << QColor(Qt::green) << int(QImage::Format_RGB32) << int(QImage::Format_RGB32);
    }

    // The browser wraps what the worker made in pixmaps as it is: converting each on the UI
    // thread took 10-14 ms. The thumbnail comes at the screen's pixel ratio.
    void worker_makes_pictures_ready_for_pixmaps()
    {
        QFETCH(QColor, colour);
        QFETCH(int, format);
        QFETCH(int, made_format);
        QImage source(QSize(300, 300), QImage::Format(format));
        source.fill(colour);
        const QString artwork = QString::fromLatin1(test::png_bytes(source).toBase64());
        ChannelBrowserPictureMaker maker(30, QSize(210, 160), 2.0);
        QSignalSpy made(&maker, &ChannelBrowserPictureMaker::made);
        // One job: row 4 with a small picture only, from which both the thumbnail and the master
        // are made.
        maker.make({{4, QVariantMap{{"avatar_data", artwork}}}});
        // The work is done on another thread, so this keeps events running until the signal has
        // come, or fails after a time-out.
        QTRY_COMPARE(made.count(), 1);
        // The signal carries the row, the thumbnail and the master, in this order.
        const QImage thumbnail = made.at(0).at(1).value<QImage>();
        const QImage master = made.at(0).at(2).value<QImage>();
        QCOMPARE(thumbnail.devicePixelRatio(), 2.0);
        QCOMPARE(master.devicePixelRatio(), 1.0);
        for (const QImage& image : {thumbnail, master}) {
            QCOMPARE(int(image.format()), made_format);
            QCOMPARE(image.pixelColor(5, 5).alpha(), colour.alpha());
            const QPixmap wrapped = QPixmap::fromImage(image, Qt::NoOpaqueDetection);
            // Compares addresses, not pixels: the same buffer means that nothing was converted or
            // copied. constBits() matters, since bits() would detach and make a copy itself.
            QCOMPARE(wrapped.toImage().constBits(), image.constBits());
        }
    }

    void worker_answers_each_job_and_stops_when_destroyed()
    {
        const QString green = png_base64(QSize(300, 300), Qt::green);
        QList<ChannelBrowserPictureMaker::Job> jobs;
        for (int row = 0; row < 40; ++row) {
            jobs.append({row, QVariantMap{{"avatar_full_data", green}}});
        }
        {
            // The inner scope destroys the maker while jobs are waiting, before the test goes on.
            ChannelBrowserPictureMaker maker(30, QSize(210, 160));
            QSignalSpy made(&maker, &ChannelBrowserPictureMaker::made);
            maker.make(jobs.mid(0, 3));
            QTRY_COMPARE(made.count(), 3);
            // Answers come in the order of the jobs, each with the row it was given.
            QCOMPARE(made.at(0).at(0).toInt(), 0);
            QCOMPARE(made.at(2).at(0).toInt(), 2);
            QCOMPARE(made.at(1).at(1).value<QImage>().size(), QSize(30, 30));
            QCOMPARE(made.at(1).at(2).value<QImage>().size(), QSize(160, 160));
            maker.make(jobs);  // destroyed with most of these still waiting
        }
        // Delivers what may still be queued now that maker and spy are gone; the test passes if
        // nothing reaches for them.
        QCoreApplication::processEvents();
    }
};

// QPixmap and QIcon need a GUI application, so the guiless main will not do here.
QTEST_MAIN(ChannelBrowserModelTest)
#include "tst_channel_browser_model.moc"
