/*
 * Checks how session tokens are stored, loaded and deleted by callsign. The free functions work on
 * whichever store was last installed, and init() installs a fresh in-memory one before each test,
 * so a test can inspect its entries and its read and write counters, or make it absent or failing.
 * The last test leaves that store aside and drives the keychain class directly.
 */
#include "session/credential_store.h"
#include "support/memory_credential_store.h"

#include <QtTest>

using namespace tarvex;

class CredentialStoreTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        store = std::make_shared<test::MemoryCredentialStore>();
        set_credential_store(store);
    }
    void cleanupTestCase() { set_credential_store(nullptr); }

    void stores_under_upper_case_callsign()
    {
        QVERIFY(_store_secure_session(" wx1abc ", "tok-1"));
        // The key is trimmed and upper-cased: " wx1abc " is filed as WX1ABC. The map is read
        // directly because a load would convert its own argument the same way and hide the
        // difference.
        QCOMPARE(store->entries.value("WX1ABC"), QString("tok-1"));
        QCOMPARE(_load_secure_session("wx1abc"), QString("tok-1"));
        QVERIFY(_store_secure_session("WX1ABC", "tok-2"));  // replaces
        QCOMPARE(_load_secure_session("WX1ABC"), QString("tok-2"));
        _delete_secure_session("Wx1Abc");
        QCOMPARE(_load_secure_session("WX1ABC"), QString());
        _delete_secure_session("WX1ABC");  // a missing entry is ignored
    }

    void empty_arguments_do_nothing()
    {
        QVERIFY(!_store_secure_session("", "tok"));
        QVERIFY(!_store_secure_session("K1ABC", ""));
        QCOMPARE(store->writes, 0);
        QCOMPARE(_load_secure_session("  "), QString());
        // Two blanks trim to nothing, so the load ends before it reaches the store.
        QCOMPARE(store->reads, 0);
    }

    void absent_store_reports_no_token()
    {
        // Planted in the map rather than stored, so the counters stay at zero and the entry can
        // show that the delete left it alone.
        store->entries["K1ABC"] = "tok";
        store->is_available = false;
        QVERIFY(!_store_secure_session("K1ABC", "new"));
        QCOMPARE(_load_secure_session("K1ABC"), QString());
        _delete_secure_session("K1ABC");
        QCOMPARE(store->entries.value("K1ABC"), QString("tok"));
        QCOMPARE(store->reads + store->writes, 0);
    }

    void failures_are_logged_without_the_secret()
    {
        store->fail = true;
        // The expectation must be set before the call. The whole text has to match, so a message
        // that also carried the token would fail the test.
        QTest::ignoreMessage(QtWarningMsg, "Unable to store secure desktop session: store failure");
        QVERIFY(!_store_secure_session("K1ABC", "secret-token"));
        QTest::ignoreMessage(QtWarningMsg, "Unable to load secure desktop session: load failure");
        QCOMPARE(_load_secure_session("K1ABC"), QString());
        _delete_secure_session("K1ABC");  // silent
    }

    // Against the real Secret Service when the test run provides one.
    void keychain_round_trip()
    {
        KeychainCredentialStore real(QStringLiteral("Tarvex Desktop Session Test"));
        if (!real.available()) {
            QSKIP("No Secret Service on this session bus");
        }
        QString error;
        QCOMPARE(real.store("K1TEST", "tok-real", &error), CredentialStore::Result::Ok);
        QString secret;
        QCOMPARE(real.load("K1TEST", &secret, &error), CredentialStore::Result::Ok);
        QCOMPARE(secret, QString("tok-real"));
        QCOMPARE(real.remove("K1TEST", &error), CredentialStore::Result::Ok);
        // A removed entry reports NotFound, which callers can tell apart from a failing keychain.
        QCOMPARE(real.load("K1TEST", &secret, &error), CredentialStore::Result::NotFound);
    }

private:
    std::shared_ptr<test::MemoryCredentialStore> store;
};

QTEST_GUILESS_MAIN(CredentialStoreTest)
#include "tst_credential_store.moc"
