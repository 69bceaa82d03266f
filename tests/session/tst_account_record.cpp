/*
 * Checks that an account record copes with loosely shaped JSON: members come out as text, missing
 * or null ones as an empty string, and malformed identities are passed over. The readers sit on
 * top of the raw record, which stays available whole.
 */
#include "session/account_record.h"
#include "support/json_records.h"

#include <QtTest>

using namespace tarvex;
using tarvex::test::json_record;

class AccountRecordTest : public QObject {
    Q_OBJECT

private slots:
    void members_read_as_text()
    {
        const AccountRecord account(json_record(
            "{'account_id': 1042, 'email': 'pat@example.org', 'callsign': 'k1abc', 'country': null,"
            " 'full_name': 'Pat', 'unused': 'kept'}"));
        // The id is a JSON number and still reads as text. A null country and an absent location
        // give the same empty string, so a caller cannot tell them apart.
        QCOMPARE(account.account_id(), QString("1042"));
        QCOMPARE(account.email(), QString("pat@example.org"));
        QCOMPARE(account.callsign(), QString("k1abc"));
        QCOMPARE(account.country(), QString());
        QCOMPARE(account.location(), QString());
        QCOMPARE(account.public_email(), QString());
        QCOMPARE(account.verification_status(), QString());
        // Passed on whole, members no reader uses included.
        QCOMPARE(account.record().value("unused").toString(), QString("kept"));
    }

    void verification_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("verified");
        QTest::newRow("verified") << "verified" << true;
        // The status counts by its beginning, with case ignored: this one passes, while
        // "unverified" holds the word but does not start with it.
        QTest::newRow("capitals and suffix") << "Verified_by_admin" << true;
        QTest::newRow("pending") << "pending" << false;
        QTest::newRow("unverified") << "unverified" << false;
        QTest::newRow("empty") << "" << false;
    }

    void verification()
    {
        QFETCH(QString, status);
        QFETCH(bool, verified);
        QVariantMap record;
        record.insert("verification_status", status);
        QCOMPARE(AccountRecord(record).is_verified(), verified);
    }

    void station_identities()
    {
        const AccountRecord account(json_record(
            "{'station_identities': [{'callsign': 'K1ABC', 'role': 'user', 'display_name': 'Pat'},"
            " 'K1ABC-L', null, {'callsign': 'k1abc-l', 'role': ' LINK ', 'city_state': 'Ohio'}]}"));
        const QList<StationIdentity> identities = account.station_identities();
        // Four entries, two kept: the bare string and the null are not objects. The role ' LINK '
        // is trimmed and lower-cased.
        QCOMPARE(identities.size(), 2);
        QCOMPARE(identities.at(1).role(), QString("link"));
        QCOMPARE(identities.at(1).city_state(), QString("Ohio"));
        QCOMPARE(identities.at(1).country(), QString());

        // The search ignores case and outer spaces, but returns the callsign as stored.
        const auto link = account.find_identity(" K1ABC-L ");
        QVERIFY(link.has_value());
        QCOMPARE(link->callsign(), QString("k1abc-l"));
        QVERIFY(!account.find_identity("K1ABC-R").has_value());
        QVERIFY(!account.find_identity("").has_value());
        // An object in place of the list yields no identities.
        QVERIFY(AccountRecord(json_record("{'station_identities': {'callsign': 'K1ABC'}}")).station_identities().isEmpty());
    }
};

QTEST_GUILESS_MAIN(AccountRecordTest)
#include "tst_account_record.moc"
