/*
 * Runs the session restore against a fake web API on the local machine, an in-memory credential
 * store and temporary settings. A typical test seeds a remembered callsign and its token, sets the
 * reply to POST /auth/restore, then checks the returned session, the logged warning and what is
 * left in the store. The store and the API base URL are process-wide, so they are set again before
 * every test and a test may change them freely.
 */
#include "session/constants.h"
#include "session/credential_store.h"
#include "session/session_keys.h"
#include "session/session_restore.h"
#include "support/fake_web_api.h"
#include "support/log_capture.h"
#include "support/memory_credential_store.h"
#include "support/temp_settings.h"

#include <QtTest>

using namespace tarvex;
using test::FakeWebApi;

class SessionRestoreTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before every data row as well, so no row sees the entries or requests of
    // the one before. The store is shared: the restore reads it through the global, while the test
    // inspects the same entries through its own pointer.
    void init()
    {
        store = std::make_shared<test::MemoryCredentialStore>();
        set_credential_store(store);
        settings = std::make_unique<test::TempSettings>();
        api = std::make_unique<FakeWebApi>();
        QVERIFY(api->listen());
        DEFAULT_PUBLIC_API_URL = api->base_url();
    }
    void cleanup()
    {
        api.reset();
        settings.reset();
    }
    // Runs once after the last test. Between tests the old store stays installed until init
    // replaces it.
    void cleanupTestCase() { set_credential_store(nullptr); }

    // Covers both halves of the precondition: first a stored token with no remembered callsign,
    // then a remembered callsign with no token stored under it.
    void nothing_remembered_sends_nothing()
    {
        store->entries["K1ABC"] = "tok";
        QVERIFY(!_restore_secure_session());
        settings->settings()->setValue(keys::LOGIN_REMEMBERED_CALLSIGN, "N0TOKEN");
        QVERIFY(!_restore_secure_session());
        QCOMPARE(api->requests().size(), 0);
    }

    void restored_account_keeps_the_stored_token()
    {
        // The callsign is saved with its spaces and lower case, but the token lies under "K1ABC",
        // so it is found only if the restore trims and upper-cases first. The reply offers the
        // token "other" to prove that the stored one wins.
        remember(" k1abc ", "tok-1");
        api->on("POST", "/auth/restore",
                FakeWebApi::Response::json(200, QVariantMap{{"account", FakeWebApi::sample_account()},
                                                            {"session_token", "other"}}));
        const auto restored = _restore_secure_session();
        QVERIFY(restored);
        QCOMPARE(restored->session_token, QString("tok-1"));
        QCOMPARE(restored->account.value("callsign").toString(), QString("K1ABC"));
        QCOMPARE(api->last_request().json().toObject().value("session_token").toString(), QString("tok-1"));
    }

    // Only 401 and 403 cost the user the stored token. The HTML body in the 403 row shows that the
    // status decides before the body is looked at.
    void refusals_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("logged");  // after "Web API call POST /auth/restore failed: "
        const QString no_account = "The reply has no account with a callsign";
        QTest::newRow("401 deletes") << 401 << QByteArray("{}") << false << "HTTP 401";
        QTest::newRow("403 deletes") << 403 << QByteArray("<html>no</html>") << false << "HTTP 403";
        QTest::newRow("500 keeps") << 500 << QByteArray("{}") << true << "HTTP 500";
        QTest::newRow("empty callsign keeps") << 200 << QByteArray("{\"account\":{\"callsign\":\"\"}}") << true
                                              << no_account;
        QTest::newRow("no account keeps") << 200 << QByteArray("{\"ok\":true}") << true << no_account;
        QTest::newRow("array keeps") << 200 << QByteArray("[1,2]") << true << no_account;
    }

    void refusals()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, kept);
        QFETCH(QString, logged);
        remember("K1ABC", "tok-secret-77");
        api->on("POST", "/auth/restore", FakeWebApi::Response::bytes(status, "application/json", body));
        {
            // The capture ends with this block, so the warning from the second restore below is
            // not counted.
            test::LogCapture log;
            QVERIFY(!_restore_secure_session());
            QCOMPARE(log.count(QtWarningMsg, "Web API call POST /auth/restore failed: " + logged), 1);
            for (const auto& entry : log.entries())
                QVERIFY(!entry.message.contains("tok-secret-77"));
        }
        QCOMPARE(store->entries.contains("K1ABC"), kept);
        // A kept entry is tried again at the next start; a deleted one sends nothing.
        api->clear_requests();
        _restore_secure_session();
        QCOMPARE(api->requests().size(), kept ? 1 : 0);
    }

    void offline_account_when_unreachable_data()
    {
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<QString>("cached");
        QTest::addColumn<int>("identities");
        QTest::addColumn<QString>("logged");  // after "Web API call POST /auth/restore failed: "
        QTest::newRow("unreachable") << true << "[{\"callsign\":\"K1ABC\",\"role\":\"user\"}]" << 1
                                     << "Connection refused";
        // A success status with a body that is not JSON falls back to the cached account, just
        // like a refused connection. JSON without an account, as in refusals, gives no session at
        // all.
        QTest::newRow("html success body") << false << "[{\"callsign\":\"K1ABC\"},{\"callsign\":\"K1ABC-L\"}]" << 2
                                           << "The reply is not JSON";
        // An unreadable cache costs only the station identities; the offline session is still
        // returned.
        QTest::newRow("damaged cache") << true << "[{broken" << 0 << "Connection refused";
        QTest::newRow("cache not a list") << true << "{\"a\":1}" << 0 << "Connection refused";
    }

    void offline_account_when_unreachable()
    {
        QFETCH(bool, unreachable);
        QFETCH(QString, cached);
        QFETCH(int, identities);
        QFETCH(QString, logged);
        remember("k1abc", "tok");
        auto s = settings->settings();
        s->setValue(keys::LOGIN_CACHED_STATION_IDENTITIES, cached);
        s->setValue(keys::ACCOUNT_EMAIL, "k1abc@example.org");
        s->setValue(keys::PROFILE_DISPLAY_NAME, "Pat");
        s->sync();
        if (unreachable) {
            // Nothing listens on this port, so the connection is refused at once.
            DEFAULT_PUBLIC_API_URL = QStringLiteral("http://127.0.0.1:%1").arg(FakeWebApi::unused_port());
        } else {
            api->on("POST", "/auth/restore", FakeWebApi::Response::html(200, "<html>maintenance</html>"));
        }
        test::LogCapture log;
        const auto restored = _restore_secure_session();
        QCOMPARE(log.count(QtWarningMsg, "Web API call POST /auth/restore failed: " + logged), 1);
        QVERIFY(restored);
        QCOMPARE(restored->session_token, QString("tok"));
        const QVariantMap account = restored->account;
        QCOMPARE(account.value("callsign").toString(), QString("K1ABC"));
        QCOMPARE(account.value("email").toString(), QString("k1abc@example.org"));
        QCOMPARE(account.value("full_name").toString(), QString("Pat"));
        // No setting above holds this value; the restore supplies it for an offline account.
        QCOMPARE(account.value("verification_status").toString(), QString("pending"));
        QCOMPARE(account.value("station_identities").toList().size(), identities);
        QVERIFY(!account.contains("public_email"));
        QVERIFY(store->entries.contains("K1ABC"));
    }

private:
    // Saves the callsign as given but files the token under its trimmed, upper-case form: " k1abc
    // " is remembered as is, and its token goes to "K1ABC".
    void remember(const QString& callsign, const QString& token)
    {
        auto s = settings->settings();
        s->setValue(keys::LOGIN_REMEMBERED_CALLSIGN, callsign);
        s->sync();
        store->entries[callsign.trimmed().toUpper()] = token;
    }

    std::shared_ptr<test::MemoryCredentialStore> store;
    std::unique_ptr<test::TempSettings> settings;
    std::unique_ptr<FakeWebApi> api;
};

QTEST_GUILESS_MAIN(SessionRestoreTest)
#include "tst_session_restore.moc"
