// The development server's web API and accounts, called with the program's own web
// API code: sign-in, the life of a session token, tickets, profile and photos.
#include "session/web_api.h"
#include "support/dev_server.h"
#include "support/dev_web_api.h"
#include "support/fake_web_api.h"
#include "support/test_data.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// One reply cut down to what the tests compare. body holds the parsed JSON object and stays empty
// when the reply is something else, such as a PNG, so raw keeps the untouched bytes for the photo
// comparisons.
struct Answer {
    int status = 0;
    QJsonObject body;
    QByteArray raw;
    QByteArray content_type;
};

// Sends body through the client's own call code and hands back the reply whatever its status, so
// refusals are read the same way as successes. A reply that is not a JSON object gives an empty
// body, whose missing fields read as empty strings and fail a comparison instead of crashing.
Answer post(const QString& base, const QString& path, const JsonObject& body)
{
    WebApiCall call = WebApiCall::post_json(path, body, 5000);
    call.base_url = base;
    const WebApiReply reply = run_web_api_call(call);
    return Answer{reply.status, QJsonDocument::fromJson(reply.body).object(), reply.body, reply.content_type};
}

// The authorization argument is the whole header value, so callers put "Bearer " before the token
// themselves. Left out, it stays empty, which is how the photo test asks without a session. The
// accepted type is fixed to image/png, so JSON endpoints need a call of their own, as in
// fixed_answers.
Answer get(const QString& base, const QString& path, const QByteArray& authorization = QByteArray())
{
    WebApiCall call = WebApiCall::get(path, "image/png", 5000);
    call.base_url = base;
    call.authorization = authorization;
    const WebApiReply reply = run_web_api_call(call);
    return Answer{reply.status, QJsonDocument::fromJson(reply.body).object(), reply.body, reply.content_type};
}

// Returns only the token and drops the status: a refused sign-in shows up as an empty string,
// which a caller has to check if it matters.
QString sign_in(const QString& base, const QString& who)
{
    return post(base, WEB_API_LOGIN_PATH,
                JsonObject{{"identifier", who}, {"password", DevServerThread::TEST_PASSWORD}, {"client_name", "t"}})
        .body.value("session_token")
        .toString();
}

// The relative path climbs two levels from the test data, so moving either directory means
// changing it here.
QString sample_accounts() { return test_data_path(QStringLiteral("../../devserver/sample_accounts.json")); }

}  // namespace

// Tests of the HTTP side each start their own DevServerThread and reach it through post() and
// get(), so sessions, photos and recorded calls do not carry over between tests or data rows.
// Tests of tickets and accounts files work on DevAccounts directly, without a server. Qt Test
// feeds each row of a slot ending in _data to the slot of the same name without that ending.
class DevWebApiTest : public QObject {
    Q_OBJECT

private slots:
    // Rows with status 200 must all resolve to K1ALF, because sign_in_answers compares the
    // returned account with that callsign and its three stations. A successful row for another
    // account would need its own expectations.
    void sign_in_answers_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::newRow("callsign") << "K1ALF" << DevServerThread::TEST_PASSWORD << 200;
        QTest::newRow("callsign in lower case, blanks around") << "  k1alf " << DevServerThread::TEST_PASSWORD << 200;
        QTest::newRow("e-mail in capitals") << "K1ALF@EXAMPLE.ORG" << DevServerThread::TEST_PASSWORD << 200;
        QTest::newRow("wrong password") << "K1ALF" << "loopback-only-tesT" << 401;
        QTest::newRow("empty password") << "W2BRV" << "" << 401;
        // K1ALF-L is a station of the K1ALF account and can get tickets, but it does not work as a
        // sign-in name, even with the right password.
        QTest::newRow("a station badge is not an account") << "K1ALF-L" << DevServerThread::TEST_PASSWORD << 401;
        QTest::newRow("unknown") << "Q9ZZZ" << DevServerThread::TEST_PASSWORD << 401;
    }

    void sign_in_answers()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, password);
        QFETCH(int, status);
        // A new server for each row keeps the count of recorded sign-in calls below at exactly
        // one.
        DevServerThread server;
        const Answer answer = post(server.api_url(), WEB_API_LOGIN_PATH,
                                   JsonObject{{"identifier", identifier}, {"password", password},
                                              {"client_name", "Tarvex Desktop 0.2.2"}});
        QCOMPARE(answer.status, status);
        if (status == 200) {
            QVERIFY(answer.body.value("ok").toBool());
            // Only a minimum length is required, so the token's format may change without touching
            // this test.
            QVERIFY(answer.body.value("session_token").toString().size() >= 32);
            const QJsonObject account = answer.body.value("account").toObject();
            QCOMPARE(account.value("callsign").toString(), QStringLiteral("K1ALF"));
            QCOMPARE(account.value("station_identities").toArray().size(), 3);
            // The order of the identities matters: index 1 is the link station, and
            // profile_and_photo_round_trip reads K1ALF-L from the same position.
            QCOMPARE(account.value("station_identities").toArray().at(1).toObject().value("role").toString(),
                     QStringLiteral("link"));
        } else {
            // The default of true makes a missing "ok" fail as well, so a refusal has to state
            // false explicitly.
            QCOMPARE(answer.body.value("ok").toBool(true), false);
            // An unknown name and a wrong password get the same text, so the answer does not
            // reveal which accounts exist.
            QCOMPARE(answer.body.value("error").toString(), DEV_SIGN_IN_FAILED_TEXT);
        }
        // The record of calls holds no body, so no password or token can linger in it.
        const QList<DevTraffic::Call> calls = server.traffic().calls(WEB_API_LOGIN_PATH);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().status, status);
    }

    // Follows one token through restore, a ticket for its own station, a ticket for someone
    // else's, and logout. The calls after logout repeat ones that worked before it, so only the
    // ended session can explain their refusal.
    void a_session_lives_until_logout()
    {
        DevServerThread server;
        const QString base = server.api_url();
        const QString token = sign_in(base, "W2BRV");
        QVERIFY(!token.isEmpty());

        Answer restored = post(base, WEB_API_RESTORE_PATH, JsonObject{{"session_token", token}});
        QCOMPARE(restored.status, 200);
        QCOMPARE(restored.body.value("account").toObject().value("callsign").toString(), QStringLiteral("W2BRV"));

        // The station is given in lower case and still counts as belonging to W2BRV, so ownership
        // is matched without regard to case.
        const Answer own = post(base, WEB_API_TICKET_PATH,
                                JsonObject{{"session_token", token}, {"station_callsign", "w2brv-r"}});
        QCOMPARE(own.status, 200);
        QVERIFY(!own.body.value("login_ticket").toString().isEmpty());
        // The token is valid here but the station belongs to another account, hence 403 and not
        // the 401 of a dead session. The error has to name the station refused.
        const Answer foreign = post(base, WEB_API_TICKET_PATH,
                                    JsonObject{{"session_token", token}, {"station_callsign", "K1ALF"}});
        QCOMPARE(foreign.status, 403);
        QVERIFY(foreign.body.value("login_ticket").toString().isEmpty());
        QVERIFY(foreign.body.value("error").toString().contains("K1ALF"));

        QCOMPARE(post(base, WEB_API_LOGOUT_PATH, JsonObject{{"session_token", token}}).status, 200);
        QCOMPARE(post(base, WEB_API_RESTORE_PATH, JsonObject{{"session_token", token}}).status, 401);
        // W2BRV is the account's own station, so the 401 comes from the session check and not from
        // ownership.
        const Answer after = post(base, WEB_API_TICKET_PATH,
                                  JsonObject{{"session_token", token}, {"station_callsign", "W2BRV"}});
        QCOMPARE(after.status, 401);
        QCOMPARE(after.body.value("error").toString(), QStringLiteral("Session expired; sign in again"));
    }

    // Uses DevAccounts without a server so that the ticket clock can be moved forward instead of
    // waiting for a ticket to run out.
    void tickets_are_one_time_and_expire()
    {
        DevAccounts accounts = DevServerThread::test_accounts();
        const QString token = *accounts.sign_in("K1ALF", DevServerThread::TEST_PASSWORD);
        const QString first = *accounts.issue_ticket(token, "k1alf");
        // Redeeming uses the ticket up, so the second attempt with the same string below must
        // fail. The station comes back as K1ALF although the ticket was asked for as k1alf.
        const std::optional<DevTicket> redeemed = accounts.redeem_ticket(first);
        QVERIFY(redeemed);
        QCOMPARE(redeemed->station, QStringLiteral("K1ALF"));
        QCOMPARE(redeemed->account_id, QStringLiteral("acct-k1alf"));
        QVERIFY(!accounts.redeem_ticket(first));

        const QString stale = *accounts.issue_ticket(token, "K1ALF-L");
        // Moves one second past the lifetime; what happens at exactly the lifetime is not pinned
        // down. The stale ticket was never redeemed, so age is the only reason to refuse it.
        accounts.advance_ticket_clock(DevAccounts::TICKET_LIFETIME + std::chrono::seconds(1));
        QVERIFY(!accounts.redeem_ticket(stale));
        QVERIFY(!accounts.redeem_ticket(QString()));
    }

    // The order of steps counts: the photo is asked for before any upload, then a refused upload,
    // then a good one, and only then is it read back.
    void profile_and_photo_round_trip()
    {
        DevServerThread server;
        const QString base = server.api_url();
        const QString token = sign_in(base, "K1ALF");
        // The display name is sent with blanks around it and must come back trimmed, " Alice Link
        // " as "Alice Link".
        const Answer saved = post(base, WEB_API_PROFILE_PATH,
                                  JsonObject{{"session_token", token}, {"station_callsign", "K1ALF-L"},
                                             {"account_email", "alice@example.org"}, {"display_name", " Alice Link "},
                                             {"city_state", "Boston"}, {"country", "United States"},
                                             {"public_email", ""}});
        QCOMPARE(saved.status, 200);
        QCOMPARE(saved.body.value("display_name").toString(), QStringLiteral("Alice Link"));
        QCOMPARE(saved.body.value("city_state").toString(), QStringLiteral("Boston"));
        // The next sign-in carries the saved profile on that identity, which My Profile shows.
        const QJsonArray identities = post(base, WEB_API_LOGIN_PATH,
                                           JsonObject{{"identifier", "K1ALF"},
                                                      {"password", DevServerThread::TEST_PASSWORD},
                                                      {"client_name", "t"}})
                                          .body.value("account")
                                          .toObject()
                                          .value("station_identities")
                                          .toArray();
        QCOMPARE(identities.at(1).toObject().value("city_state").toString(), QStringLiteral("Boston"));
        QCOMPARE(identities.at(1).toObject().value("country").toString(), QStringLiteral("United States"));
        QVERIFY(!identities.at(1).toObject().contains("public_email"));
        // A token that was never issued gets the same 401 as one that was logged out, even for a
        // station that exists.
        QCOMPARE(post(base, WEB_API_PROFILE_PATH, JsonObject{{"session_token", "nope"}, {"station_callsign", "K1ALF"}})
                     .status,
                 401);

        const QByteArray png = FakeWebApi::png_of_size(0);
        // This is the plain spelling of the path. The later request from the other account uses
        // k1alf%2Dl, which decodes to k1alf-l and must find the same photo, so the server has to
        // undo percent encoding and ignore case.
        const QString path = QStringLiteral("/profiles/K1ALF-L/avatar");
        // With a valid session but no photo stored yet the answer is 404. This check has to stay
        // ahead of the upload.
        QCOMPARE(get(base, path, "Bearer " + token.toUtf8()).status, 404);
        // The session, station and base64 are all good, but the decoded bytes start with the GIF
        // signature instead of the PNG one, so the upload is refused with 400.
        QCOMPARE(post(base, WEB_API_AVATAR_UPLOAD_PATH,
                      JsonObject{{"session_token", token}, {"station_callsign", "K1ALF-L"},
                                 {"image_base64", QString::fromLatin1(QByteArray("GIF89a").toBase64())}})
                     .status,
                 400);
        const Answer uploaded = post(base, WEB_API_AVATAR_UPLOAD_PATH,
                                     JsonObject{{"session_token", token}, {"station_callsign", "K1ALF-L"},
                                                {"image_base64", QString::fromLatin1(png.toBase64())}});
        QCOMPARE(uploaded.status, 200);
        QVERIFY(uploaded.body.value("ok").toBool());

        const Answer photo = get(base, path, "Bearer " + token.toUtf8());
        QCOMPARE(photo.status, 200);
        QCOMPARE(photo.content_type, QByteArray("image/png"));
        // Comparing whole byte arrays requires the server to return the upload unchanged, without
        // re-encoding it.
        QCOMPARE(photo.raw, png);
        // Another account may see it too, but nobody without a session.
        QCOMPARE(get(base, "/profiles/k1alf%2Dl/avatar", "Bearer " + sign_in(base, "W2BRV").toUtf8()).raw, png);
        QCOMPARE(get(base, path).status, 401);
    }

    void fixed_answers()
    {
        DevServerThread server;
        // Q9ZZZ is the name that sign_in_answers treats as unknown, yet the reset still answers
        // 200 with the usual message, so it does not tell whether an account exists.
        const Answer reset = post(server.api_url(), WEB_API_PASSWORD_RESET_PATH, JsonObject{{"identifier", "Q9ZZZ"}});
        QCOMPARE(reset.status, 200);
        QCOMPARE(reset.body.value("message").toString(), QStringLiteral("Check your registered email."));

        // Built by hand because get() asks for image/png, while this endpoint is asked for JSON.
        WebApiCall call = WebApiCall::get(WEB_API_ANNOUNCEMENTS_PATH, "application/json", 5000);
        call.base_url = server.api_url();
        const QJsonObject listed = QJsonDocument::fromJson(run_web_api_call(call).body).object();
        // Only the type is checked, so an empty list of announcements passes.
        QVERIFY(listed.value("announcements").isArray());
    }

    void an_oversized_body_is_refused_unread()
    {
        DevServerThread server;
        WebApiCall call = WebApiCall::post_json(WEB_API_LOGIN_PATH, JsonObject{}, 5000);
        call.base_url = server.api_url();
        // Replaces the body that post_json built with one a single byte over the limit, the
        // smallest size that must be refused. Its content does not matter, since the size alone
        // decides.
        call.body = QByteArray(DEV_MAX_REQUEST_BYTES + 1, ' ');
        // The answer may come while the body is still being sent, which the client then
        // sees as a closed connection; either way nothing reached the endpoint.
        const WebApiReply reply = run_web_api_call(call);
        QVERIFY(reply.status == 413 || reply.network_error());
        // Refused sign-ins are recorded too, as sign_in_answers shows, so an empty record means
        // the request was stopped before the endpoint.
        QVERIFY(server.traffic().calls(WEB_API_LOGIN_PATH).isEmpty());
    }

    void accounts_files_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::newRow("not JSON") << QByteArray("accounts") << false;
        QTest::newRow("no account list") << QByteArray("{\"accounts\": {}}") << false;
        QTest::newRow("an account without callsign") << QByteArray("{\"accounts\": [{\"email\": \"a@b\"}]}") << false;
        // The first account owns K1A through its own callsign, without listing it as an identity.
        // The second lists k1a, which is the same station once case is ignored, so the whole file
        // is rejected.
        QTest::newRow("one station in two accounts")
            << QByteArray("{\"accounts\": [{\"callsign\": \"K1A\"}, {\"callsign\": \"K2B\", "
                          "\"station_identities\": [{\"callsign\": \"k1a\"}]}]}")
            << false;
        // A callsign is all an account needs. It is written in lower case here so that
        // accounts_files can check that it is stored as K1A.
        QTest::newRow("smallest") << QByteArray("{\"accounts\": [{\"callsign\": \"k1a\"}]}") << true;
    }

    void accounts_files()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QString error;
        const std::optional<DevAccounts> accounts = DevAccounts::from_json(json, &error);
        QCOMPARE(accounts.has_value(), valid);
        // The error text must be empty exactly when loading succeeds, so every rejected file also
        // has to give a reason.
        QCOMPARE(error.isEmpty(), valid);
        if (valid) {
            // The personal station is always an identity of its account.
            QCOMPARE(accounts->accounts().first().identities.first().callsign, QStringLiteral("K1A"));
        }
    }

    // Checks the sample file as it is shipped, so editing its stations or switches can fail this
    // test without any change in code.
    void the_sample_file_signs_in_with_fresh_passwords()
    {
        QString error;
        std::optional<DevAccounts> accounts = DevAccounts::from_file(sample_accounts(), &error);
        QVERIFY2(accounts, qPrintable(error));
        QVERIFY(accounts->accounts().size() >= 2);
        // Every sample station signs in with the City / State and country that My Profile
        // requires, and with the server's copy of the alert switches, so that a fresh trial
        // plays the PTT start tone at the grant rather than the system beep.
        for (const DevAccount& account : accounts->accounts()) {
            const QJsonObject switches = account.preferences.value("notification_settings").toObject();
            // Each default is the opposite of the expected value, so a switch missing from the
            // file fails just like a wrong one.
            QCOMPARE(switches.value("ptt_start").toBool(false), true);
            QCOMPARE(switches.value("end_received").toBool(true), false);
            // Reads the identities from the account record instead of the stored ones, so the
            // check covers the form in which they are handed out.
            for (const QJsonValue& identity :
                 DevAccounts::account_record(account).value("station_identities").toArray()) {
                QVERIFY2(!identity.toObject().value("city_state").toString().isEmpty(), qPrintable(account.callsign));
                QVERIFY2(!identity.toObject().value("country").toString().isEmpty(), qPrintable(account.callsign));
            }
        }
        // Runs before any random password is assigned; a blank password must not open an account.
        QVERIFY(!accounts->sign_in(accounts->accounts().first().callsign, QString()));
        // Each entry pairs a callsign with its new password. The second call replaces what the
        // first one set: below, the first password must fail and the second must work for the
        // leading account.
        const auto first = accounts->assign_random_passwords();
        const auto second = accounts->assign_random_passwords();
        // One entry for each account in the file; an account left out would have no password to
        // sign in with.
        QCOMPARE(first.size(), accounts->accounts().size());
        QVERIFY(first.first().second != second.first().second);
        QVERIFY(!accounts->sign_in(first.first().first, first.first().second));
        QVERIFY(accounts->sign_in(second.first().first, second.first().second));
    }
};

// Runs the tests with a core application and no GUI, so no display is needed. The .moc include
// after it is required because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(DevWebApiTest)
#include "tst_dev_web_api.moc"
