// Channel pictures from a hostile server, through a real window signed in to the
// loopback voice server: the channel list carries them, the Dashboard shows the
// channels. Vector pictures, bombs and endless scans are refused and never decoded
// again; a file an SVG names is never opened; a huge plain picture is shown scaled and
// decoded once, however often it is painted.

#include "channels/item_roles.h"
#include "channels/station_list_model.h"
#include "channels/ui/avatar_pictures.h"
#include "channels/ui/dashboard_page.h"
#include "support/hostile_pictures.h"
#include "support/png_image.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/harness_window.h"
#include "window/ui/tarvex_window.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarvex;
using test::jpeg_with_extra_scans;
using test::png_bytes;
using test::png_inflating_to;
using test::png_of_colour;
using test::png_rows_bytes;
using test::svg_linking;
using test::svg_of_circles;

namespace {
const QString kChannel = QStringLiteral("chn_art");
const QString kName = QStringLiteral("Art Net");

QString base64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QColor centre_of(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}
}  // namespace

class HostileChannelPicturesTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempSettings> temp;
    std::unique_ptr<test::WireHarness> harness;
    test::HarnessWindowServices services;
    std::unique_ptr<TarvexWindow> window;

    // A shown window, signed in, whose Dashboard lists the channel records the server sends.
    void open_with(const QJsonArray& channels)
    {
        window = test::make_harness_window(services, *harness);
        window->resize(1100, 700);
        window->show();
        window->server.event_timer->start();
        window->_toggle_connection();
        QTRY_VERIFY_WITH_TIMEOUT(window->connection.is_connected, 5000);
        QJsonArray ids;
        for (const QJsonValue& channel : channels) {
            ids.append(channel.toObject().value("channel_id"));
        }
        harness->voice.send(QJsonObject{{"type", "channel_list"}, {"channels", channels}});
        harness->voice.send(QJsonObject{
            {"type", "client_preferences"},
            {"preferences", QJsonObject{{"dashboard_channel_ids", ids}, {"favorite_channel_ids", QJsonArray{}}}}});
        QTRY_VERIFY_WITH_TIMEOUT(row_of(channels.last().toObject().value("channel_id").toString()) >= 0, 5000);
    }

    int row_of(const QString& id) const
    {
        const QVariantList& rows = window->channels._dashboard_visible_channels;
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i).toMap().value("channel_id").toString() == id) {
                return i;
            }
        }
        return -1;
    }

    QModelIndex picture_cell(const QString& id) const
    {
        const QAbstractItemModel* model = window->dashboard_ui.dashboard_channels_table->model();
        return model->index(row_of(id), 1);
    }

    QPixmap master_of(const QString& id) const
    {
        return qvariant_cast<QPixmap>(picture_cell(id).data(CHANNEL_AVATAR_MASTER_ROLE));
    }

    QPixmap icon_of(const QString& id) const
    {
        return qvariant_cast<QIcon>(picture_cell(id).data(Qt::DecorationRole)).pixmap(QSize(30, 30), 1.0);
    }

    AvatarPictureCache& pictures() const { return window->channels._avatar_pictures; }

    // Whether the channel shows the pictures drawn for a channel of its name without artwork.
    bool shows_drawn_pictures(const QString& id) const
    {
        const QVariantMap plain{{"channel_id", "chn_plain"}, {"name", kName}};
        const QImage drawn_icon = window->_channel_avatar_icon(plain, 30).pixmap(QSize(30, 30), 1.0).toImage();
        return master_of(id).toImage() == window->channel_avatar_source_pixmap(plain).toImage()
               && icon_of(id).toImage() == drawn_icon;
    }

    // Painted and asked for its pictures, as the table and its hover preview do, until
    // every decode asked for has ended.
    void settle(const QString& id)
    {
        window->dashboard_ui.dashboard_channels_table->viewport()->repaint();
        master_of(id);
        QTRY_VERIFY_WITH_TIMEOUT(pictures().artwork_settled(), 20000);
        QCoreApplication::processEvents();
    }

    void paint_again(const QString& id, int times)
    {
        for (int i = 0; i < times; ++i) {
            window->dashboard_ui.dashboard_channels_table->viewport()->repaint();
            master_of(id);
            icon_of(id);
            QCoreApplication::processEvents();
        }
    }

private slots:
    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        harness = std::make_unique<test::WireHarness>();
        services.prompts = test::FakePrompts();
    }

    void cleanup()
    {
        window.reset();
        harness.reset();
        temp.reset();
    }

    void hostile_artwork_is_refused_once_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("SVG of 2000 circles") << "avatar_full_data" << svg_of_circles(2000);
        QTest::newRow("PNG bomb, 16 x 16 inflating to 200 MB")
            << "avatar_data" << png_inflating_to(16, 16, 200LL * 1024 * 1024);
        QTest::newRow("16-bit PNG of 4096 x 4096")
            << "avatar_full_data" << png_inflating_to(4096, 4096, png_rows_bytes(4096, 4096, 16), 16);
        QTest::newRow("progressive JPEG of 150 more scans")
            << "avatar_full_data" << jpeg_with_extra_scans(QSize(256, 256), Qt::red, 150);
        QTest::newRow("JPEG as the square") << "avatar_data" << jpeg_with_extra_scans(QSize(64, 64), Qt::red, 0);
    }

    // The drawn square stands in; painting again decodes nothing.
    void hostile_artwork_is_refused_once()
    {
        QFETCH(QString, field);
        QFETCH(QByteArray, bytes);
        open_with(QJsonArray{QJsonObject{{"channel_id", kChannel}, {"name", kName}, {field, base64(bytes)}}});
        settle(kChannel);
        QCOMPARE(pictures().artwork_decodes(), 1);
        QVERIFY(shows_drawn_pictures(kChannel));
        paint_again(kChannel, 5);
        QVERIFY(pictures().artwork_settled());
        QCOMPARE(pictures().artwork_decodes(), 1);
    }

    // An SVG naming a local picture file drew that file into the channel's artwork.
    void an_svg_never_shows_a_local_file()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile local(dir.filePath("private.png"));
        QVERIFY(local.open(QIODevice::WriteOnly));
        local.write(png_bytes(QSize(64, 64), Qt::magenta));
        local.close();
        open_with(QJsonArray{QJsonObject{
            {"channel_id", kChannel}, {"name", kName}, {"avatar_full_data", base64(svg_linking(local.fileName()))}}});
        settle(kChannel);
        QVERIFY(shows_drawn_pictures(kChannel));
    }

    // An SVG naming a FIFO blocked the decoder for good once it opened it. A FIFO no one
    // has open for reading refuses a writer that will not wait: so it was never opened.
    void an_svg_never_opens_a_fifo()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray fifo = QFile::encodeName(dir.filePath("pipe.png"));
        QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
        open_with(QJsonArray{QJsonObject{{"channel_id", kChannel},
                                         {"name", kName},
                                         {"avatar_data", base64(svg_linking(QString::fromLocal8Bit(fifo)))},
                                         {"avatar_full_data", base64(svg_linking(QString::fromLocal8Bit(fifo)))}}});
        settle(kChannel);
        QVERIFY(shows_drawn_pictures(kChannel));
        const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        const int error = errno;
        if (writer >= 0) {
            ::close(writer);
        }
        QCOMPARE(writer, -1);
        QCOMPARE(error, ENXIO);
    }

    // A 4096 x 4096 picture (64 MB decoded) was larger than the whole artwork cache, so it
    // was decoded again at every paint, on the UI thread.
    void a_huge_picture_is_shown_scaled_and_decoded_once()
    {
        const QColor green(Qt::darkGreen);
        open_with(QJsonArray{QJsonObject{{"channel_id", kChannel},
                                         {"name", kName},
                                         {"avatar_full_data", base64(png_of_colour(4096, 4096, green))}}});
        // The card shows the channel while its picture is on the way, and takes it once it comes.
        window->_dashboard_channel_selected(picture_cell(kChannel));
        settle(kChannel);
        const QPixmap master = master_of(kChannel);
        const int side = AvatarPictureCache::ARTWORK_SIDE;
        QCOMPARE(master.size(), QSize(side, side));
        QCOMPARE(centre_of(master), green);
        QCOMPARE(centre_of(icon_of(kChannel)), green);
        QCOMPARE(centre_of(window->dashboard_ui.channel_info_avatar->pixmap()), green);
        paint_again(kChannel, 5);
        QCOMPARE(pictures().artwork_decodes(), 1);
    }

    // Large texts have their hash remembered by their buffer: a text changed since, or the
    // same text in another buffer, is still known by its content.
    void large_texts_are_known_by_their_content()
    {
        AvatarPictureCache cache;
        QString text(100000, QLatin1Char('A'));
        const quint64 first = cache.artwork_text_hash(text);
        QCOMPARE(cache.artwork_text_hash(text), first);
        QString same(100000, QLatin1Char('A'));
        QCOMPARE(cache.artwork_text_hash(same), first);
        text[50000] = QLatin1Char('B');
        QVERIFY(cache.artwork_text_hash(text) != first);
        QCOMPARE(cache.artwork_text_hash(text), cache.artwork_text_hash(QString(text.constData(), text.size())));
        QVERIFY(cache.artwork_text_hash(same.left(99999)) != first);
    }

    // The decode in hand stops and the thread is joined: nothing arrives afterwards.
    void a_cache_destroyed_while_decoding_ends_cleanly()
    {
        int heard = 0;
        {
            AvatarPictureCache cache;
            cache.set_artwork_listener([&heard]() { ++heard; });
            for (int i = 0; i < 4; ++i) {
                const QString text = base64(png_of_colour(2048, 2048 + i, QColor::fromHsv(i * 60, 200, 200)));
                QVERIFY(cache.artwork(text, AvatarPictureCache::ArtworkField::Full).isNull());
            }
            QVERIFY(!cache.artwork_settled());
        }
        QCoreApplication::processEvents();
        QCOMPARE(heard, 0);
    }

    // A linked channel's row holds its pictures: the drawn ones made while the artwork was
    // on the way give way to it once decoded.
    void a_linked_channel_row_takes_its_artwork_once_decoded()
    {
        open_with(QJsonArray{QJsonObject{{"channel_id", kChannel}, {"name", kName}}});
        window->server.current_channel_id = kChannel;
        window->channels.dashboard_joined_channel_ids = {kChannel};
        window->_dashboard_channel_selected(picture_cell(kChannel));
        const QJsonObject linked{{"channel_id", "chn_far"},
                                 {"name", "Far Net"},
                                 {"avatar_full_data", base64(png_of_colour(1024, 1024, Qt::darkBlue))}};
        harness->voice.send(QJsonObject{{"type", "station_list"},
                                        {"channel_id", kChannel},
                                        {"stations", QJsonArray{"K1ABC"}},
                                        {"profiles", QJsonObject{}},
                                        {"linked_channels", QJsonArray{linked}}});
        StationListModel* model = window->dashboard_ui.station_list_model;
        const auto linked_row = [model]() { return static_cast<int>(model->texts().indexOf("linked-channel:chn_far")); };
        QTRY_VERIFY_WITH_TIMEOUT(linked_row() >= 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(pictures().artwork_settled(), 20000);
        QTRY_COMPARE(centre_of(qvariant_cast<QPixmap>(model->row(linked_row()).value(Qt::DecorationRole))),
                     QColor(Qt::darkBlue));
        QCOMPARE(centre_of(qvariant_cast<QPixmap>(model->row(linked_row()).value(STATION_AVATAR_MASTER_ROLE))),
                 QColor(Qt::darkBlue));
        QCOMPARE(pictures().artwork_decodes(), 1);
    }
};

TARVEX_TEST_MAIN(HostileChannelPicturesTest)
#include "tst_hostile_channel_pictures.moc"
