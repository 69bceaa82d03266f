// System announcements on a window offscreen: the banner's choice and text, the details
// box, the pushes and their cancellation, and the fetch from the loopback web API.
#include "session/web_api.h"
#include "support/fake_audio.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/test_window_services.h"
#include "support/wire_harness.h"
#include "window/ui/tarvex_window.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace tarvex;

namespace {
// The message carries the id, so a banner or details text shows which record it came from. The end
// time is fixed, and tests that need it absent remove the key.
QVariantMap announcement(int id, const QString& severity, const QString& starts_at, const QString& title = "T")
{
    return {{"announcement_id", id},
            {"severity", severity},
            {"starts_at", starts_at},
            {"title", title},
            {"message", QString("Message %1").arg(id)},
            {"ends_at", "2026-12-16 04:00"}};
}

// Ids are compared as text, so a number from a local record and one parsed from JSON give the same
// result.
QStringList ids_of(const QVariantList& records)
{
    QStringList out;
    for (const QVariant& item : records) {
        out << item.toMap().value("announcement_id").toString();
    }
    return out;
}
}  // namespace

class AnnouncementsTest : public QObject {
    Q_OBJECT

private:
    // The order matters: the window is declared last because it uses the members above it, and
    // cleanup takes things down from the window backwards as well.
    std::unique_ptr<test::TempSettings> temp;
    test::FakePrompts prompts;
    test::FakeAudioBackend audio;
    std::unique_ptr<test::WireHarness> wire;  // its web API is the program's during a test
    std::unique_ptr<TarvexWindow> window;

    QFrame* banner() const { return window->shell_ui.announcement_banner; }
    QString banner_text() const { return window->shell_ui.announcement_text->text(); }

    // Queues an event and processes the queue at once. With the window's event timer stopped in
    // init, the effects are in place when this returns and the tests need no waiting.
    void post(const QString& type, const QVariant& data)
    {
        window->events->put(ClientEvent{type, data});
        window->_process_network_events();
    }

private slots:
    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        // The recorded prompts belong to the test object, which outlives a single test, so they
        // are replaced here. Otherwise count("information") would include boxes from earlier
        // tests.
        prompts = test::FakePrompts();
        wire = std::make_unique<test::WireHarness>();
        WindowServices services = test::test_window_services();
        // The services keep plain pointers to these members, so both must outlive the window.
        services.prompts = &prompts;
        services.audio = &audio;
        services.schedule_first_connection = false;
        window = std::make_unique<TarvexWindow>(QVariantMap{{"callsign", "k1abc"}, {"account_id", "42"}},
                                                QStringLiteral("token"), services);
        // Stopped so that queued events are processed only when post asks for it, not at some
        // moment in the middle of a test.
        window->server.event_timer->stop();
        // The window's own first fetch (1.2 s after it is made) is not these tests' to
        // count: a slow run reached the fetch tests' count after it had gone out too.
        if (auto* first_fetch = window->findChild<QTimer*>(QStringLiteral("first_announcements")))
            first_fetch->stop();
        window->show();
    }

    void cleanup()
    {
        // The window goes first, while the web API and the settings it was made with still exist.
        // The rest follows in the reverse of the order in init.
        window.reset();
        wire.reset();
        temp.reset();
    }

    void the_earliest_critical_is_on_the_banner()
    {
        // Record 3 starts in February and record 2 in March, so 3 comes first of the two critical
        // ones. Records 1 and 4 start earlier than both but still follow, since severity outranks
        // the start time.
        window->_apply_announcements({announcement(1, "warning", "2026-01-01"),
                                      announcement(2, "critical", "2026-03-01", "Later"),
                                      announcement(3, "critical", "2026-02-01", "<b>Outage</b>"),
                                      announcement(4, "information", "2026-01-01")});
        QCOMPARE(ids_of(window->social.active_announcements), QStringList({"3", "2", "1", "4"}));
        QVERIFY(banner()->isVisible());
        QCOMPARE(banner_text(), QString("<b>Outage</b>: Message 3"));
        // The title contains markup that must appear as typed. With rich text the tags would be
        // interpreted instead of shown.
        QCOMPARE(window->shell_ui.announcement_text->textFormat(), Qt::PlainText);
        QCOMPARE(banner()->property("severity").toString(), QString("critical"));
        QVERIFY(!window->shell_ui.announcement_dismiss_button->isVisible());
        // The banner shows one announcement, but all four become notifications, including those
        // that never reach the banner.
        QCOMPARE(window->social.notifications.size(), 4);

        // The box shows the banner's own record, 3, and adds its end time, which the banner leaves
        // out.
        window->shell_ui.announcement_details_button->click();
        QCOMPARE(prompts.last("information")->title, QString("<b>Outage</b>"));
        QCOMPARE(prompts.last("information")->text, QString("Message 3\n\nActive until: 2026-12-16 04:00 UTC"));
    }

    void no_critical_no_banner()
    {
        // Neither record is critical, so the banner stays hidden while both are still listed as
        // notifications.
        window->_apply_announcements({announcement(1, "warning", "b"), announcement(2, "maintenance", "a")});
        QVERIFY(!banner()->isVisible());
        QCOMPARE(window->social.notifications.size(), 2);
        window->_show_announcement_details();
        QCOMPARE(prompts.count("information"), 0);  // nothing was on the banner
    }

    void long_messages_are_cut_on_the_banner_only()
    {
        QVariantMap record = announcement(1, "critical", "a");
        // One character over the banner's limit: 240 are kept and an ellipsis is added, while the
        // details box shows all 241.
        record.insert("message", QString(241, QChar('m')));
        record.remove("ends_at");
        // The fallback title differs by place: "Tarvex notice" on the banner and "Tarvex system
        // notice" in the box. A missing end time reads "Not specified".
        record.remove("title");
        window->_apply_announcements({record});
        QCOMPARE(banner_text(), QString("Tarvex notice: ") + QString(240, QChar('m')) + QString("\u2026"));
        window->_show_announcement_details();
        QCOMPARE(prompts.last("information")->title, QString("Tarvex system notice"));
        QCOMPARE(prompts.last("information")->text, QString(241, QChar('m')) + "\n\nActive until: Not specified UTC");
    }

    void cancelling_the_banner_one_moves_on_or_hides()
    {
        post("system_announcement", announcement(1, "critical", "a", "First"));
        post("system_announcement", announcement(2, "critical", "b", "Second"));
        QCOMPARE(banner_text(), QString("First: Message 1"));
        // A push with the same id replaces it in place.
        post("system_announcement", announcement(1, "critical", "a", "First again"));
        QCOMPARE(banner_text(), QString("First again: Message 1"));
        QCOMPARE(window->social.notifications.size(), 2);

        // A cancellation carries just the id, not a record. Removing the one on the banner makes
        // the choice again among those left, so the second critical takes over until it is
        // cancelled too.
        post("system_announcement_cancelled", 1);
        QVERIFY(banner()->isVisible());
        QCOMPARE(banner_text(), QString("Second: Message 2"));
        post("system_announcement_cancelled", 2);
        QVERIFY(!banner()->isVisible());
        QVERIFY(window->social.active_announcements.isEmpty());
    }

    void an_id_that_is_not_a_whole_number_is_left_out_alone()
    {
        // The faulty record is critical, so it would take the banner if it were let in. The valid
        // warning beside it must still be applied.
        QVariantMap bad = announcement(0, "critical", "a", "Bad");
        bad.insert("announcement_id", "x");
        window->_apply_announcements({bad, announcement(2, "warning", "b")});
        QCOMPARE(ids_of(window->social.active_announcements), QStringList{"2"});
        QVERIFY(!banner()->isVisible());
    }

    void fetch_applies_and_failures_keep_the_list_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");

        // The fetched record has no start or end time and is still accepted. It replaces the list,
        // so id 1, applied before the fetch, is gone.
        QTest::newRow("list") << 200 << QByteArray(R"({"announcements":[{"announcement_id":9,"severity":"critical",)"
                                                   R"("title":"Fetched","message":"m"}]})")
                              << QStringList{"9"};
        QTest::newRow("http 500") << 500 << QByteArray(R"({"detail":"boom"})") << QStringList{"1"};
        // The status is a success here, so the parse failure alone must be enough to keep the old
        // list.
        QTest::newRow("bad json") << 200 << QByteArray("{not json") << QStringList{"1"};
    }

    void fetch_applies_and_failures_keep_the_list()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        // The answer is registered before the refresh, so the request cannot reach the API ahead
        // of it.
        wire->with_api([&](test::FakeWebApi& api) {
            api.on("GET", WEB_API_ANNOUNCEMENTS_PATH, test::FakeWebApi::Response::json(status, body));
        });
        // Gives the list something to lose: after a failed fetch, id 1 still being there tells a
        // kept list from an emptied one.
        window->_apply_announcements({announcement(1, "warning", "a")});
        window->_refresh_announcements();
        // The pending request doubles as the busy flag. It is set as soon as the refresh returns,
        // and the second call must leave the same object in place.
        QObject* first = window->social.announcement_request;
        QVERIFY(first);
        window->_refresh_announcements();  // one in flight: none started
        QCOMPARE(window->social.announcement_request, first);
        // The request goes back to null on success and on failure alike, so one wait serves every
        // row. If it stayed set after an error, later refreshes would start nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!window->social.announcement_request, 10000);
        QCOMPARE(ids_of(window->social.active_announcements), expected);
        if (expected == QStringList{"9"}) {
            QCOMPARE(banner_text(), QString("Fetched: m"));
        }
        // Exactly one request reached the web API.
        int fetches = 0;
        // The count is taken inside with_api and carried out through the captured variable. It
        // would be 2 if the second refresh had sent a request of its own.
        wire->with_api([&](test::FakeWebApi& api) { fetches = api.requests_to(WEB_API_ANNOUNCEMENTS_PATH).size(); });
        QCOMPARE(fetches, 1);
    }
};

TARVEX_TEST_MAIN(AnnouncementsTest)
#include "tst_announcements.moc"
