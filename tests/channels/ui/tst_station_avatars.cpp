// Station avatars against a loopback web API: downloads into the photo cache under a
// temporary home folder, the back-off and retries, and the drawn fallbacks.

#include "channels/avatar_rules.h"
#include "channels/item_roles.h"
#include "channels/photo_check_file.h"
#include "channels/photo_file_writer.h"
#include "channels/station_list_model.h"
#include "session/constants.h"
#include "support/fake_audio.h"
#include "support/fake_clock.h"
#include "support/fake_web_api.h"
#include "support/png_image.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/test_window_services.h"
#include "window/ui/tarvex_window.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

using namespace tarvex;
using test::FakeWebApi;
using test::png_bytes;

namespace {
// A small PNG whose header declares a 5000 x 5000 picture.
QByteArray png_declaring(int side)
{
    QByteArray bytes = png_bytes(QSize(2, 2), Qt::red);
    // IHDR width and height sit at bytes 16..23; the CRC after them is left wrong,
    // which the size check never reaches.
    for (int i = 0; i < 4; ++i) {
        bytes[16 + i] = static_cast<char>((side >> (24 - 8 * i)) & 0xff);
        bytes[20 + i] = static_cast<char>((side >> (24 - 8 * i)) & 0xff);
    }
    return bytes;
}

QString callsign_of_path(const QByteArray& path)
{
    return QString::fromLatin1(QByteArray::fromPercentEncoding(path.mid(10, path.size() - 17)));
}
}  // namespace

class StationAvatarsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempSettings> temp;
    test::FakePrompts prompts;
    test::FakeAudioBackend audio;
    test::FakeClock clock;
    std::unique_ptr<FakeWebApi> api;
    std::unique_ptr<TarvexWindow> window;
    // Per callsign: the answer of the fake web API.
    QHash<QString, FakeWebApi::Response> answers;
    // When set, the answer to every photo download (a server that is there but does not answer).
    std::optional<FakeWebApi::Response> unreachable;
    // Fake-clock times of each callsign's photo downloads.
    QHash<QString, QList<double>> asked_at;
    static constexpr int STATIONS = 20000;

    void open(const QString& token = QStringLiteral("token"))
    {
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.audio = &audio;
        services.clock = &clock;
        services.schedule_first_connection = false;
        window = std::make_unique<TarvexWindow>(QVariantMap{{"callsign", "k1abc"}}, token, services);
        window->server.event_timer->stop();
        window->server.current_channel_id = "chn_worldwide";
        window->channels.dashboard_joined_channel_ids = {"chn_worldwide"};
        if (!token.isEmpty()) {
            // The profile page asks for the own identity's photo as it is built: let that
            // end and forget it, so what follows counts the station lists' own fetches.
            settle();
            api->clear_requests();
            window->channels._profile_photo_retry_counts.clear();
            window->channels._profile_photo_retries.clear();
        }
    }

    void show_stations(const QStringList& stations)
    {
        window->_update_station_lists(QVariantMap{{"channel_id", "chn_worldwide"}, {"stations", QVariantList(
                                                                                      stations.begin(), stations.end())}});
    }

    QString cache_file(const QString& name) const
    {
        return QDir::home().filePath(QStringLiteral(".tarvex/avatars/") + name);
    }

    int requests_for(const QString& callsign) const
    {
        return static_cast<int>(api->requests_to(QStringLiteral("/profiles/") + callsign + QStringLiteral("/avatar")).size());
    }

    // How long until the callsign's retry is due, in seconds; none when nothing is pending.
    std::optional<double> retry_in(const QString& callsign) const
    {
        const std::optional<double> due = window->channels._profile_photo_retries.due(callsign);
        return due ? std::optional<double>(*due - clock.monotonic()) : std::nullopt;
    }

    // A retry due after `delay` seconds, put off by at most a tenth of it.
    static bool retried_after(std::optional<double> in, double delay)
    {
        return in && *in >= delay && *in <= delay * 1.1;
    }

    void settle()
    {
        QTRY_VERIFY_WITH_TIMEOUT(window->channels._profile_photo_requests.isEmpty(), 10000);
        QCoreApplication::processEvents();
        photos_shown();
    }

    // Downloaded photos are written off the UI thread and shown a few a turn: until all are.
    void photos_shown()
    {
        if (window->channels._profile_photo_writer) {
            window->channels._profile_photo_writer->wait();
        }
        QCoreApplication::processEvents();
        QTRY_VERIFY(window->channels._profile_photos_written.isEmpty());
    }

    // Check times go to the settings file together a moment later: written now.
    std::unique_ptr<QSettings> written_settings()
    {
        window->_flush_profile_photo_checks();
        window->settings->sync();
        return temp->settings();
    }

    // The check times' own file as it is on disk.
    static std::unique_ptr<QSettings> stored_checks()
    {
        return std::make_unique<QSettings>(default_photo_check_file_path(), QSettings::IniFormat);
    }

    // Check times go to their file together a moment later, off the UI thread: written now.
    std::unique_ptr<QSettings> written_checks()
    {
        window->_flush_profile_photo_checks();
        window->_profile_photo_check_file().wait();
        return stored_checks();
    }

    StationListModel* model() const { return window->dashboard_ui.station_list_model; }

    // The photo downloads the fake web API received, any callsign.
    QList<FakeWebApi::Request> avatar_requests() const
    {
        QList<FakeWebApi::Request> found;
        for (const FakeWebApi::Request& r : api->requests()) {
            if (r.path().startsWith("/profiles/") && r.path().endsWith("/avatar")) {
                found << r;
            }
        }
        return found;
    }

    static QStringList busy_channel(int count)
    {
        QStringList stations;
        stations.reserve(count);
        for (int i = 0; i < count; ++i) {
            stations << QStringLiteral("K%1UNR").arg(i);
        }
        return stations;
    }
    int row_of(const QString& text) const { return static_cast<int>(model()->texts().indexOf(text)); }

private slots:
    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        prompts = test::FakePrompts();
        answers.clear();
        unreachable.reset();
        asked_at.clear();
        api = std::make_unique<FakeWebApi>();
        QVERIFY(api->listen());
        api->on_pattern("GET", QRegularExpression("^/profiles/[^/]+/avatar$"), [this](const FakeWebApi::Request& r) {
            asked_at[callsign_of_path(r.path())] << clock.monotonic();
            if (unreachable) {
                return *unreachable;
            }
            return answers.value(callsign_of_path(r.path()), FakeWebApi::Response::json(404, QVariantMap{}));
        });
        DEFAULT_PUBLIC_API_URL = api->base_url();
    }

    void cleanup()
    {
        window.reset();
        api.reset();
        temp.reset();
    }

    void a_download_writes_the_file_and_the_key_and_refreshes_the_row()
    {
        answers.insert("W1AW/P", FakeWebApi::Response::png(png_bytes(QSize(40, 20), QColor(200, 10, 10))));
        open();
        show_stations({"w1aw/p"});
        QVERIFY(qvariant_cast<QPixmap>(model()->row(row_of("w1aw/p")).value(STATION_AVATAR_MASTER_ROLE)).isNull());
        settle();

        const FakeWebApi::Request sent = api->requests().value(0);
        QCOMPARE(sent.target, QByteArray("/profiles/W1AW%2FP/avatar"));
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer token"));
        const QString path = cache_file("W1AW_P.png");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), png_bytes(QSize(40, 20), QColor(200, 10, 10)));
        // The path is kept with the check times, whose file is written off the UI thread;
        // the settings file is not rewritten for it.
        QVERIFY(!written_settings()->contains("profile/avatar/w1aw/p"));
        QCOMPARE(window->_profile_photo_path("W1AW/P"), path);
        QCOMPARE(written_checks()->value("profile/avatar/w1aw/p").toString(), path);
        QCOMPARE(written_checks()->value("profile/avatar_checked/w1aw/p").toDouble(), clock.wall_time());
        QVERIFY(window->channels._profile_photo_retry_counts.isEmpty());
        // Nothing but the photo is left in the folder.
        QCOMPARE(QDir(cache_file(QString())).entryList(QDir::Files), QStringList{"W1AW_P.png"});

        const StationListModel::Row& row = model()->row(row_of("w1aw/p"));
        QCOMPARE(qvariant_cast<QPixmap>(row.value(STATION_AVATAR_MASTER_ROLE)).size(), QSize(40, 20));
        const QImage icon = qvariant_cast<QIcon>(row.value(Qt::DecorationRole)).pixmap(QSize(40, 20), 1.0).toImage();
        QCOMPARE(icon.pixelColor(20, 10), QColor(200, 10, 10));

        // The photo is shown from now on; within its 300 s it is not fetched again.
        clock.advance(299);
        show_stations({"w1aw/p"});
        QVERIFY(window->channels._profile_photo_requests.isEmpty());
        clock.advance(2);
        show_stations({"w1aw/p"});
        QVERIFY(window->channels._profile_photo_requests.contains("W1AW/P"));
        settle();
        QCOMPARE(requests_for("W1AW%2FP"), 2);
    }

    // The rows of each identity are looked up, not searched: a photo reaches the row of its
    // identity, whatever its case, and no other (a link identity keeps its own photo), also
    // after the list was refilled in another order.
    void a_photo_reaches_its_rows_after_the_list_changes()
    {
        open();
        const auto photo_colour = [this](const QString& text) {
            const QPixmap master = qvariant_cast<QPixmap>(model()->row(row_of(text)).value(STATION_AVATAR_MASTER_ROLE));
            return master.isNull() ? QColor() : master.toImage().pixelColor(1, 1);
        };
        show_stations({"k1aaa", "K2BBB", "K1AAA-L"});
        window->_profile_photo_downloaded("K1AAA", png_bytes(QSize(4, 4), Qt::red));
        photos_shown();
        QCOMPARE(photo_colour("k1aaa"), QColor(Qt::red));
        QVERIFY(!photo_colour("K1AAA-L").isValid());
        QVERIFY(!photo_colour("K2BBB").isValid());

        const int was_at = row_of("K2BBB");
        show_stations({"K2BBB", "K3CCC", "K1AAA"});
        QVERIFY(row_of("K2BBB") != was_at);
        window->_profile_photo_downloaded("K2BBB", png_bytes(QSize(4, 4), Qt::blue));
        photos_shown();
        QCOMPARE(photo_colour("K2BBB"), QColor(Qt::blue));
        QVERIFY(!photo_colour("K3CCC").isValid());
        window->_profile_photo_downloaded("K3CCC", png_bytes(QSize(4, 4), Qt::green));
        photos_shown();
        QCOMPARE(photo_colour("K3CCC"), QColor(Qt::green));
        QCOMPARE(photo_colour("K2BBB"), QColor(Qt::blue));
    }

    // Photos are written off the UI thread: a window closed while they are being written
    // leaves each one whole, no part file, and bytes that are no picture leave no file.
    void a_window_closed_while_photos_are_written_leaves_them_whole()
    {
        open();
        show_stations({"K1AAA", "K2BBB"});
        QStringList names;
        for (int i = 0; i < 12; ++i) {
            const QString callsign = QStringLiteral("K%1WR").arg(i);
            window->_profile_photo_downloaded(callsign, png_bytes(QSize(64, 64), QColor(10 * i, 20, 30)));
            names << callsign + QStringLiteral(".png");
        }
        window->_profile_photo_downloaded("K1BAD", QByteArray("not a picture"));
        window.reset();
        const QStringList files = QDir(cache_file(QString())).entryList(QDir::Files, QDir::Name);
        names.sort();
        QCOMPARE(files, names);
        for (int i = 0; i < 12; ++i) {
            QFile file(cache_file(QStringLiteral("K%1WR.png").arg(i)));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), png_bytes(QSize(64, 64), QColor(10 * i, 20, 30)));
        }
    }

    // The picture decoded where the photo was written is the one shown: scaled down like
    // one read back from the file.
    void a_large_photo_is_shown_scaled_down()
    {
        open();
        show_stations({"K5BIG"});
        window->_profile_photo_downloaded("K5BIG", png_bytes(QSize(1024, 256), Qt::red));
        photos_shown();
        const QPixmap shown = qvariant_cast<QPixmap>(model()->row(row_of("K5BIG")).value(STATION_AVATAR_MASTER_ROLE));
        QCOMPARE(shown.size(), QSize(AvatarPictureCache::PHOTO_SIDE, AvatarPictureCache::PHOTO_SIDE / 4));
        QCOMPARE(shown.toImage().pixelColor(10, 10), QColor(Qt::red));
        const QString path = cache_file("K5BIG.png");
        window->channels._avatar_pictures.forget_photo(path);
        QCOMPARE(window->channels._avatar_pictures.photo(path).size(), shown.size());
    }

    void a_written_photo_is_shown_from_the_pixels_decoded_for_it_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("format");
        QTest::newRow("opaque, with an alpha channel") << QColor(Qt::red) << int(QImage::Format_ARGB32);
        QTest::newRow("translucent") << QColor(0, 0, 255, 128) << int(QImage::Format_ARGB32);
        QTest::newRow("without an alpha channel") << QColor(Qt::green) << int(QImage::Format_RGB32);
    }

    // The picture decoded where the photo was written comes ready for the screen: the row
    // shows those very pixels, not a copy the UI thread converted (10-20 ms a photo).
    void a_written_photo_is_shown_from_the_pixels_decoded_for_it()
    {
        QFETCH(QColor, colour);
        QFETCH(int, format);
        open();
        show_stations({"K5PIX"});
        window->_profile_photo_downloaded("K5PIX", png_bytes(QSize(96, 96), colour, QImage::Format(format)));
        QSignalSpy written(window->channels._profile_photo_writer.get(), &PhotoFileWriter::written);
        QTRY_COMPARE(written.count(), 1);
        photos_shown();
        const QImage decoded = written.at(0).at(2).value<QImage>();
        const QPixmap shown = qvariant_cast<QPixmap>(model()->row(row_of("K5PIX")).value(STATION_AVATAR_MASTER_ROLE));
        const QColor painted = shown.toImage().pixelColor(10, 10);
        QCOMPARE(painted.alpha(), colour.alpha());
        QVERIFY(std::abs(painted.red() - colour.red()) <= 2 && std::abs(painted.green() - colour.green()) <= 2
                && std::abs(painted.blue() - colour.blue()) <= 2);
        QCOMPARE(shown.hasAlphaChannel(), colour.alpha() < 255);
        QCOMPARE(shown.toImage().constBits(), decoded.constBits());
    }

    void a_missing_photo_is_retried_with_back_off_only_for_a_member()
    {
        open();
        show_stations({"K9NEW", "K1ABC"});
        settle();
        QCOMPARE(requests_for("K9NEW"), 1);
        QCOMPARE(window->channels._profile_photo_retry_counts.value("K9NEW"), 1);
        QVERIFY(retried_after(retry_in("K9NEW"), 15.0));
        QVERIFY(written_checks()->contains("profile/avatar_checked/k9new"));
        // Asking again inside the quiet window fetches nothing.
        QVERIFY(!window->_avatar_icon_for_user("K9NEW").isNull());
        QVERIFY(window->channels._profile_photo_requests.isEmpty());

        // The retry of a member clears the check time and fetches at once.
        window->_retry_visible_profile_photo("K9NEW");
        settle();
        QCOMPARE(requests_for("K9NEW"), 2);
        QCOMPARE(window->channels._profile_photo_retry_counts.value("K9NEW"), 2);
        QVERIFY(retried_after(retry_in("K9NEW"), 30.0));

        // Once the station has left the channel the retry does nothing.
        show_stations({"K1ABC"});
        window->_retry_visible_profile_photo("K9NEW");
        settle();
        QCOMPARE(requests_for("K9NEW"), 2);
        QVERIFY(written_checks()->contains("profile/avatar_checked/k9new"));
        QVERIFY(!retry_in("K9NEW"));
    }

    // Many downloads ending close together write their check times to their file once, a
    // moment later; until then the back-off reads them all the same.
    void check_times_are_written_together()
    {
        open();
        QStringList stations;
        for (int i = 0; i < 12; ++i) {
            stations << QStringLiteral("K%1CHK").arg(i);
        }
        show_stations(stations);
        settle();
        QTRY_VERIFY(window->channels._profile_photo_waiting.isEmpty() && window->channels._profile_photo_requests.isEmpty());
        QCOMPARE(requests_for("K11CHK"), 1);
        for (const QString& station : stations) {
            QCOMPARE(window->_profile_photo_checked(station).toDouble(), clock.wall_time());
        }
        QVERIFY(!stored_checks()->contains("profile/avatar_checked/k0chk"));
        window->_update_station_lists(QVariantList{});
        show_stations(stations);
        QVERIFY(window->channels._profile_photo_requests.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(stored_checks()->contains("profile/avatar_checked/k11chk"), 3000);
        QCOMPARE(stored_checks()->value("profile/avatar_checked/k0chk").toDouble(), clock.wall_time());
        QVERIFY(window->channels._profile_photo_checks_pending.isEmpty());

        // Closed before the moment came: written as the window goes.
        window->_set_profile_photo_checked("K5LATE", 42.0);
        window.reset();
        QCOMPARE(stored_checks()->value("profile/avatar_checked/k5late").toDouble(), 42.0);
        // None of them in the settings file, whose every write rewrites it whole.
        QVERIFY(temp->settings()->allKeys().filter("avatar_checked").isEmpty());
    }

    // The next window reads the check times and photo paths back: from their own file, and
    // those an earlier version left in the settings, which move to the file and leave the
    // settings.
    void check_times_are_read_back_at_start_data()
    {
        QTest::addColumn<bool>("in_settings");
        QTest::newRow("own file") << false;
        QTest::newRow("left in the settings") << true;
    }

    void check_times_are_read_back_at_start()
    {
        QFETCH(bool, in_settings);
        const double checked = clock.wall_time() - 5.0;  // inside the first quiet window, 15 s
        QDir().mkpath(cache_file(QString()));
        const QString photo = cache_file("W1AW_P.png");
        QFile file_of_photo(photo);
        QVERIFY(file_of_photo.open(QIODevice::WriteOnly));
        file_of_photo.write(png_bytes(QSize(30, 30), QColor(10, 160, 40)));
        file_of_photo.close();
        if (in_settings) {
            auto settings = temp->settings();
            settings->setValue("profile/avatar_checked/k7old", checked);
            settings->setValue("profile/avatar_checked/w1aw/p", checked);
            settings->setValue("profile/avatar/w1aw/p", photo);
        } else {
            PhotoCheckFile file(default_photo_check_file_path());
            file.set("profile/avatar_checked/k7old", checked);
            file.set("profile/avatar_checked/w1aw/p", checked);
            file.set("profile/avatar/w1aw/p", photo);
        }
        open();
        show_stations({"K7OLD", "W1AW/P", "K7NEW"});
        settle();
        QCOMPARE(requests_for("K7OLD"), 0);
        QCOMPARE(requests_for("W1AW%2FP"), 0);
        QCOMPARE(requests_for("K7NEW"), 1);
        // The kept photo is shown.
        QCOMPARE(window->_profile_photo_path("w1aw/p"), photo);
        const QIcon icon = qvariant_cast<QIcon>(model()->row(row_of("W1AW/P")).value(Qt::DecorationRole));
        QCOMPARE(icon.pixmap(QSize(30, 30), 1.0).toImage().pixelColor(15, 15), QColor(10, 160, 40));
        auto checks = written_checks();
        QCOMPARE(checks->value("profile/avatar_checked/k7old").toDouble(), checked);
        QCOMPARE(checks->value("profile/avatar_checked/w1aw/p").toDouble(), checked);
        QCOMPARE(checks->value("profile/avatar_checked/k7new").toDouble(), clock.wall_time());
        QCOMPARE(checks->value("profile/avatar/w1aw/p").toString(), photo);
        QVERIFY(written_settings()->allKeys().filter("profile/avatar").isEmpty());
    }

    void a_reply_that_cannot_be_saved_schedules_no_retry()
    {
        // The cache folder cannot be made: a file stands where it would go.
        QFile blocker(QDir::home().filePath(".tarvex"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        answers.insert("K2SAV", FakeWebApi::Response::png(png_bytes(QSize(8, 8), Qt::blue)));
        open();
        show_stations({"K2SAV"});
        settle();
        QCOMPARE(requests_for("K2SAV"), 1);
        auto settings = written_settings();
        QVERIFY(!settings->contains("profile/avatar/k2sav"));
        QVERIFY(!written_checks()->contains("profile/avatar/k2sav"));
        QVERIFY(written_checks()->contains("profile/avatar_checked/k2sav"));
        QVERIFY(!retry_in("K2SAV"));
        QVERIFY(window->channels._profile_photo_retry_counts.isEmpty());
    }

    void an_oversized_picture_is_refused()
    {
        answers.insert("K3BIG", FakeWebApi::Response::png(png_declaring(5000)));
        open();
        show_stations({"K3BIG"});
        settle();
        QCOMPARE(requests_for("K3BIG"), 1);
        QVERIFY(!QFile::exists(cache_file("K3BIG.png")));
        QVERIFY(!temp->settings()->contains("profile/avatar/k3big"));
        QVERIFY(window->_profile_photo_path("K3BIG").isEmpty());
        QVERIFY(!retry_in("K3BIG"));

        // A stored file or channel artwork that declares as much counts as none.
        QDir().mkpath(cache_file(QString()));
        QFile stored(cache_file("K4OLD.png"));
        QVERIFY(stored.open(QIODevice::WriteOnly));
        stored.write(png_declaring(5000));
        stored.close();
        window->settings->setValue("profile/avatar/k4old", cache_file("K4OLD.png"));
        QVERIFY(window->channels._avatar_pictures.photo(cache_file("K4OLD.png")).isNull());
        const QVariantMap channel{{"name", "Big Art"}, {"avatar_data", QString::fromLatin1(png_declaring(5000).toBase64())}};
        window->channel_avatar_source_pixmap(channel, 64);  // decoded off the UI thread
        QTRY_VERIFY(window->channels._avatar_pictures.artwork_settled());
        const QImage art = window->channel_avatar_source_pixmap(channel, 64).toImage();
        QCOMPARE(art.size(), QSize(64, 64));
        QCOMPARE(art.pixelColor(1, 1), QColor("#DBEAFE"));
    }

    void at_most_four_downloads_run_at_once()
    {
        QStringList stations;
        for (int i = 0; i < 10; ++i) {
            const QString callsign = QStringLiteral("K%1SLOW").arg(i);
            stations << callsign;
            answers.insert(callsign, FakeWebApi::Response::json(404, QVariantMap{}).delayed(200));
        }
        open();
        show_stations(stations);
        QCOMPARE(window->channels._profile_photo_requests.size(), MAX_PROFILE_PHOTO_DOWNLOADS);
        QCOMPARE(window->channels._profile_photo_waiting.size(), 6);
        // A refill asks again for all of them; none is queued twice.
        show_stations(stations);
        QCOMPARE(window->channels._profile_photo_waiting.size(), 6);
        QTRY_VERIFY_WITH_TIMEOUT(window->channels._profile_photo_requests.isEmpty()
                                     && window->channels._profile_photo_waiting.isEmpty(),
                                 15000);
        for (const QString& callsign : stations) {
            QCOMPARE(requests_for(callsign), 1);
        }
    }

    // Failures close together are retried a few a turn, spread over a moment rather than
    // all at once; every member still gets its retry, a station that left none.
    void many_failed_downloads_are_retried_a_few_at_a_time()
    {
        QStringList stations;
        for (int i = 0; i < 30; ++i) {
            stations << QStringLiteral("K%1RTY").arg(i);
        }
        open();
        QElapsedTimer since_failures;
        since_failures.start();
        show_stations(stations + QStringList{"K9GONE"});
        QTRY_VERIFY_WITH_TIMEOUT(window->channels._profile_photo_requests.isEmpty()
                                     && window->channels._profile_photo_waiting.isEmpty(),
                                 15000);
        QSet<double> dues;
        for (const QString& callsign : stations) {
            QCOMPARE(requests_for(callsign), 1);
            QVERIFY2(retried_after(retry_in(callsign), 15.0), qPrintable(callsign));
            dues.insert(*window->channels._profile_photo_retries.due(callsign));
        }
        QVERIFY(dues.size() > 20);
        QTimer* timer = window->channels._profile_photo_retry_timer;
        QVERIFY(timer && timer->isActive() && timer->isSingleShot());
        // Due about 15 s after the failures, not now (less the time the downloads took).
        QVERIFY2(timer->remainingTime() > 14000 - since_failures.elapsed(), qPrintable(QString::number(timer->remainingTime())));
        show_stations(stations);  // K9GONE leaves

        clock.advance(17);
        window->_run_profile_photo_retries();
        const auto retried_now = [&] {
            return window->channels._profile_photo_requests.size() + window->channels._profile_photo_waiting.size();
        };
        // Eight taken; K9GONE, when among them, fetches nothing.
        const bool gone_first = !retry_in("K9GONE");
        QCOMPARE(retried_now(), gone_first ? 7 : 8);
        QCOMPARE(window->channels._profile_photo_retries.size(), 31 - 8);
        // The next few wait a moment, even though they are due.
        QVERIFY(timer->isActive() && timer->remainingTime() >= 50);
        int batches = 1;
        while (window->channels._profile_photo_retries.size() > 0 && batches < 20) {
            settle();
            window->_run_profile_photo_retries();
            QVERIFY(retried_now() <= 8);
            ++batches;
        }
        settle();
        QTRY_VERIFY_WITH_TIMEOUT(window->channels._profile_photo_waiting.isEmpty(), 15000);
        settle();
        for (const QString& callsign : stations) {
            QCOMPARE(requests_for(callsign), 2);
            // Failed again: the next retry after 30 s.
            QVERIFY2(retried_after(retry_in(callsign), 30.0), qPrintable(callsign));
        }
        QCOMPARE(requests_for("K9GONE"), 1);
        QVERIFY(!retry_in("K9GONE"));
        QVERIFY(batches >= 4);
    }

    // A photo server that gives no answer, with a busy channel listed: the downloads in
    // flight stay within the bound, the ones that failed are only those under way when the
    // first failed (the rest wait, unasked), and no failure repaints a row.
    void an_unreachable_photo_server_is_not_asked_for_every_station_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("refused") << "refused";
        QTest::newRow("closed without a reply") << "closed";
        QTest::newRow("never answers") << "hangs";
    }

    void an_unreachable_photo_server_is_not_asked_for_every_station()
    {
        QFETCH(QString, server);
        open();
        if (server == QLatin1String("refused")) {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            DEFAULT_PUBLIC_API_URL = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        } else {
            unreachable = server == QLatin1String("closed") ? FakeWebApi::Response::no_reply()
                                                            : FakeWebApi::Response::json(404, QVariantMap{}).delayed(600000);
        }
        const QStringList stations = busy_channel(STATIONS);
        QSignalSpy repainted(model(), &QAbstractItemModel::dataChanged);
        show_stations(stations);
        repainted.clear();
        int most_in_flight = 0;
        QElapsedTimer watched;
        watched.start();
        while (watched.elapsed() < 1500) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            most_in_flight = std::max(most_in_flight, int(window->channels._profile_photo_requests.size()));
            if (server == QLatin1String("hangs")) {
                most_in_flight = std::max(most_in_flight, int(avatar_requests().size()) - api->closed_connections());
            }
        }
        QVERIFY2(most_in_flight <= MAX_PROFILE_PHOTO_DOWNLOADS, qPrintable(QString::number(most_in_flight)));
        int failed = 0;
        for (const int failures : std::as_const(window->channels._profile_photo_retry_counts)) {
            failed += failures;
        }
        if (server == QLatin1String("hangs")) {
            QCOMPARE(int(avatar_requests().size()), MAX_PROFILE_PHOTO_DOWNLOADS);
            QCOMPARE(failed, 0);
        } else {
            QVERIFY2(failed >= 1 && failed <= MAX_PROFILE_PHOTO_DOWNLOADS, qPrintable(QString::number(failed)));
            QVERIFY(window->channels._profile_photo_requests.isEmpty());
        }
        if (server == QLatin1String("closed")) {
            QCOMPARE(int(avatar_requests().size()), failed);
        }
        // Every other station waits its turn, once.
        QCOMPARE(window->channels._profile_photo_waiting.size() + window->channels._profile_photo_requests.size() + failed,
                 STATIONS);
        QCOMPARE(window->channels._profile_photo_waiting_set.size(), window->channels._profile_photo_waiting.size());
        QCOMPARE(repainted.count(), 0);
    }

    // After downloads it did not answer the server is asked again by one download once the
    // retry delay of its failures in a row is over (15 s, 30 s, 60 s, ...), retries due
    // meanwhile wait with the rest; the first answer lets the queue go on within the bound.
    // No callsign is asked again sooner than its own retry delay allows.
    void an_unreachable_photo_server_is_asked_again_by_one_download_with_back_off()
    {
        open();
        unreachable = FakeWebApi::Response::no_reply();
        show_stations(busy_channel(STATIONS));
        const auto idle = [&] {
            return window->channels._profile_photo_requests.isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        QCoreApplication::processEvents();
        const int first = int(avatar_requests().size());
        QVERIFY(first >= 1 && first <= MAX_PROFILE_PHOTO_DOWNLOADS);
        // The server's quiet time, then how many downloads its end lets go.
        const auto step = [&](double seconds) {
            clock.advance(seconds);
            window->_run_profile_photo_retries();
            window->_start_waiting_profile_photos();
            QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
            QCoreApplication::processEvents();
        };
        int asked = first;
        const QList<std::pair<double, int>> steps = {
            {14.0, 0}, {1.5, 1},  // 15 s after the first failure: one
            {29.0, 0}, {1.5, 1},  // then 30 s
            {59.0, 0}, {1.5, 1},  // then 60 s
        };
        for (const auto& [seconds, more] : steps) {
            step(seconds);
            QCOMPARE(int(avatar_requests().size()), asked + more);
            asked += more;
        }
        QCOMPARE(window->channels._profile_photo_server_failures, 4);

        // The server answers again (no photos): after its quiet time the queue runs, at most
        // four at a time.
        unreachable = FakeWebApi::Response::json(404, QVariantMap{});
        clock.advance(121.0);
        window->_run_profile_photo_retries();
        window->_start_waiting_profile_photos();
        int most_in_flight = 0;
        QElapsedTimer watched;
        watched.start();
        while (avatar_requests().size() < asked + 200 && watched.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            most_in_flight = std::max(most_in_flight, int(window->channels._profile_photo_requests.size()));
        }
        QVERIFY(avatar_requests().size() >= asked + 200);
        QVERIFY2(most_in_flight <= MAX_PROFILE_PHOTO_DOWNLOADS, qPrintable(QString::number(most_in_flight)));
        QCOMPARE(window->channels._profile_photo_server_failures, 0);
        // Retries none beyond the rule: a callsign's next download comes at least its retry
        // delay after the one before.
        for (auto it = asked_at.cbegin(); it != asked_at.cend(); ++it) {
            for (qsizetype k = 1; k < it->size(); ++k) {
                QVERIFY2(it->at(k) - it->at(k - 1) >= profile_photo_retry_delay(int(k)),
                         qPrintable(it.key() + QStringLiteral(" asked again after %1 s").arg(it->at(k) - it->at(k - 1))));
            }
        }
    }

    void nothing_is_fetched_without_a_token_or_for_the_product()
    {
        open(QString());
        show_stations({"K5TOK"});
        QVERIFY(window->channels._profile_photo_requests.isEmpty());
        window.reset();
        open();
        const QIcon brand = window->_avatar_icon_for_user("tarvex");
        QVERIFY(!brand.isNull());
        QVERIFY(window->channels._profile_photo_requests.isEmpty());
        QCOMPARE(api->requests().size(), 0);
    }

    void drawn_fallbacks()
    {
        open(QString());
        // The initials disc: transparent corners, "#eff6ff" inside.
        // At this scale max(96 scaled, 64) is 72 pixels.
        const QImage disc = window->_avatar_icon_for_user("W1").pixmap(QSize(200, 200), 1.0).toImage();
        QCOMPARE(disc.size(), QSize(72, 72));
        QCOMPARE(disc.pixelColor(1, 1).alpha(), 0);
        QCOMPARE(disc.pixelColor(8, 36), QColor("#eff6ff"));
        // Channel artwork: the initials square, the brand for an official channel, the stored
        // square before the full picture.
        const QImage square = window->channel_avatar_source_pixmap({{"name", ""}}, 80).toImage();
        QCOMPARE(square.size(), QSize(80, 80));
        QCOMPARE(square.pixelColor(0, 0), QColor("#DBEAFE"));
        const QImage invalid = window->channel_avatar_source_pixmap({{"avatar_data", "not base64!"}}, 80).toImage();
        QCOMPARE(invalid.pixelColor(0, 0), QColor("#DBEAFE"));
        const QImage official = window->channel_avatar_source_pixmap({{"official", true}}, 80).toImage();
        QVERIFY(official.pixelColor(0, 0) != QColor("#DBEAFE"));
        const QVariantMap both{{"avatar_data", QString::fromLatin1(png_bytes(QSize(4, 4), Qt::green).toBase64())},
                               {"avatar_full_data", QString::fromLatin1(png_bytes(QSize(6, 3), Qt::red).toBase64())}};
        // Decoded off the UI thread: the drawn square until they come.
        QTRY_COMPARE(window->channel_avatar_thumbnail_pixmap(both, 32).size(), QSize(4, 4));
        QTRY_COMPARE(window->channel_avatar_source_pixmap(both, 32).size(), QSize(6, 3));
    }
};

TARVEX_TEST_MAIN(StationAvatarsTest)
#include "tst_station_avatars.moc"
