/*
 * Exercises the web API client over real sockets: a test registers replies on a fake server on
 * loopback, runs a call, then checks the reply and the requests the fake recorded. init starts a
 * fresh fake and points the global default address at it, so a call that names no base address
 * reaches it. Replies have to be registered before the call runs. Time-outs, the call ceiling and
 * the TLS defaults are process-wide settings, which cleanup puts back. A few tests need no server
 * and feed the helpers for JSON, media types and address warnings directly.
 */
#include "session/constants.h"
#include "session/web_api.h"
#include "support/fake_web_api.h"
#include "support/peak_memory.h"
#include "support/test_data.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslKey>
#include <QtTest>

using namespace tarvex;
using tarvex::test::FakeWebApi;

namespace {

// The stock request of these tests, a small POST with a known body. It leaves base_url unset, so
// it goes to DEFAULT_PUBLIC_API_URL unless the test fills that field in afterwards.
WebApiCall logout_call(const QString& token = QStringLiteral("tok"))
{
    return WebApiCall::post_json(WEB_API_LOGOUT_PATH, JsonObject{{"session_token", token}}, WEB_API_LOGOUT_TIMEOUT_MS);
}

// Folds the outcome and the timed_out flag into one word. A time-out shares Outcome::NetworkError
// with a refused or dropped connection, so comparing the enum alone could not tell them apart.
QString outcome_name(const WebApiReply& reply)
{
    // There is no default label, so a compiler that checks switches over enums can point out an
    // outcome added later. The return below covers a value outside the listed ones.
    switch (reply.outcome) {
    case WebApiReply::Outcome::Success: return "success";
    case WebApiReply::Outcome::HttpError: return "http-error";
    case WebApiReply::Outcome::NetworkError: return reply.timed_out ? "timed-out" : "network-error";
    }
    return QString();
}

}  // namespace

class WebApiTest : public QObject {
    Q_OBJECT

private:
    // Has this object as its QObject parent, but cleanup deletes it after every test, so no
    // registered reply or recorded request carries over into the next one.
    FakeWebApi* api_ = nullptr;
    // The default TLS configuration as it was before a test replaced it. It has a meaning only
    // while restore_tls_ is true.
    QSslConfiguration saved_tls_;
    bool restore_tls_ = false;

private slots:
    // Qt Test calls this before every test function and again before every data row, so rows do
    // not share a server either.
    void init()
    {
        api_ = new FakeWebApi(this);
        QVERIFY(api_->listen());
        // The address contains the port the fake listens on, so it is read after listen() has
        // succeeded.
        DEFAULT_PUBLIC_API_URL = api_->base_url();
        // 0 switches the override off, which lets a call's own timeout_ms count again.
        set_web_api_timeout_override_ms(0);
    }

    // Qt Test calls this after a failed test as well. QVERIFY and QCOMPARE leave the test function
    // at the first failure, so the process-wide settings are put back here and not at the end of
    // the test bodies.
    void cleanup()
    {
        delete api_;
        api_ = nullptr;
        if (restore_tls_) {
            // Without this the fake's certificate would stay trusted for the rest of the process,
            // and self_signed_certificate_is_refused depends on it being unknown.
            QSslConfiguration::setDefaultConfiguration(saved_tls_);
            restore_tls_ = false;
        }
        set_web_api_timeout_override_ms(0);
        set_web_api_call_ceiling_override_ms(0);
    }

    void trailing_slashes_give_the_same_address_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("none") << "";
        QTest::newRow("one") << "/";
        QTest::newRow("three") << "///";
    }

    void trailing_slashes_give_the_same_address()
    {
        QFETCH(QString, suffix);
        api_->install_default_endpoints();
        DEFAULT_PUBLIC_API_URL = api_->base_url() + suffix;
        QCOMPARE(web_api_base_url(), api_->base_url());
        const WebApiReply reply = run_web_api_call(logout_call());
        QVERIFY2(reply.succeeded(), qPrintable(reply.error));
        // The path is joined with exactly one slash: with the suffix "///" a plain concatenation
        // would ask for "////auth/logout".
        QCOMPARE(api_->last_request().target, QByteArray("/auth/logout"));
    }

    void parse_replies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<int>("type");
        QTest::newRow("record") << QByteArray("{\"ok\":true}") << true << int(QJsonValue::Object);
        QTest::newRow("list") << QByteArray(" [1, 2] ") << true << int(QJsonValue::Array);
        // A valid null has to stay distinct from a failed parse, which is why the result is an
        // optional: it holds a value here, and that value is of type Null.
        QTest::newRow("null") << QByteArray("null") << true << int(QJsonValue::Null);
        QTest::newRow("number") << QByteArray("42") << true << int(QJsonValue::Double);
        QTest::newRow("text") << QByteArray("\"hi\"") << true << int(QJsonValue::String);
        QTest::newRow("non-ASCII text") << QByteArray("{\"m\":\"\xc3\xa4\"}") << true << int(QJsonValue::Object);
        // 0xC3 opens a two-byte UTF-8 sequence, and 0x28 is no continuation byte (those run from
        // 0x80 to 0xBF). The row above has 0xA4 in that place and parses.
        QTest::newRow("bad UTF-8") << QByteArray("{\"m\":\"\xc3\x28\"}") << false << 0;
        // 0xE4 alone is an a-umlaut in Latin-1, but in UTF-8 it opens a three-byte sequence, which
        // the closing quote breaks off.
        QTest::newRow("latin-1 byte") << QByteArray("{\"m\":\"\xe4\"}") << false << 0;
        QTest::newRow("HTML") << QByteArray("<html><body>Bad gateway</body></html>") << false << 0;
        QTest::newRow("empty") << QByteArray("") << false << 0;
        // Such text would be fine between the brackets of an array, but a JSON document holds a
        // single value, so this and the trailing comma below must fail.
        QTest::newRow("two values") << QByteArray("1, 2") << false << 0;
        QTest::newRow("cut short") << QByteArray("{\"ok\":") << false << 0;
        QTest::newRow("trailing comma") << QByteArray("1,") << false << 0;
    }

    void parse_replies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, parses);
        QFETCH(int, type);
        QString error;
        const auto value = parse_json_reply(body, &error);
        QCOMPARE(value.has_value(), parses);
        // The type column is read for parsed rows only; the 0 in the failing rows is a filler,
        // although it is also the number of QJsonValue::Null.
        if (parses) {
            QCOMPARE(int(value->type()), type);
        } else {
            QVERIFY(!error.isEmpty());
            // For a body that is not JSON, such as a gateway's HTML page, error_reply_json gives
            // an empty object, so a caller can look up a key in it without checking the parse
            // first.
            QVERIFY(error_reply_json(body).isObject());
            QVERIFY(error_reply_json(body).toObject().isEmpty());
        }
    }

    void truthiness_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("truthy");
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("false") << QJsonValue(false) << false;
        QTest::newRow("zero") << QJsonValue(0) << false;
        QTest::newRow("empty text") << QJsonValue("") << false;
        QTest::newRow("empty list") << QJsonValue(QJsonArray()) << false;
        QTest::newRow("empty record") << QJsonValue(QJsonObject()) << false;
        QTest::newRow("true") << QJsonValue(true) << true;
        // Text counts by its length and not by its meaning, so the word "false" is true while ""
        // is not.
        QTest::newRow("text false") << QJsonValue("false") << true;
        QTest::newRow("number") << QJsonValue(2) << true;
    }

    void truthiness()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, truthy);
        QCOMPARE(json_truthy(value), truthy);
    }

    // Media types compare without regard to case. The helper lowers the letters, drops what
    // follows the semicolon and trims the blanks, so " image/png ; charset=binary" becomes
    // "image/png"; empty input stays empty.
    void media_types()
    {
        QCOMPARE(media_type("IMAGE/PNG"), QByteArray("image/png"));
        QCOMPARE(media_type(" image/png ; charset=binary"), QByteArray("image/png"));
        QCOMPARE(media_type(""), QByteArray());
    }

    void post_sends_one_ascii_json_object()
    {
        api_->install_default_endpoints();
        const QString token = QString::fromUtf8("t\xc3\xa4\xf0\x9f\x98\x80");
        const WebApiReply reply = run_web_api_call(logout_call(token));
        QVERIFY(reply.succeeded());
        const FakeWebApi::Request sent = api_->last_request();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(sent.header("Accept"), QByteArray("application/json"));
        QVERIFY(!sent.has_header("Authorization"));
        // The body is compact and pure ASCII. U+1F600 goes out as a surrogate pair: less 0x10000
        // it is 0xF600, whose upper ten bits 0x3D give d83d and whose lower ten bits 0x200 give
        // de00.
        QCOMPARE(sent.body, QByteArray("{\"session_token\":\"t\\u00e4\\ud83d\\ude00\"}"));
    }

    // A GET has no body, so a Content-Type would describe nothing. Authorization must be missing
    // as well, because the call was given no value for it.
    void get_sends_accept_only()
    {
        api_->install_default_endpoints();
        WebApiCall call = WebApiCall::get(WEB_API_ANNOUNCEMENTS_PATH, "application/json", 1000);
        const WebApiReply reply = run_web_api_call(call);
        QVERIFY(reply.succeeded());
        const FakeWebApi::Request sent = api_->last_request();
        QCOMPARE(sent.method, QByteArray("GET"));
        QCOMPARE(sent.header("Accept"), QByteArray("application/json"));
        QVERIFY(!sent.has_header("Content-Type"));
        QVERIFY(!sent.has_header("Authorization"));
        QVERIFY(sent.body.isEmpty());
    }

    // What Qt's network access sends, the plain http transport sends too.
    void request_headers()
    {
        api_->install_default_endpoints();
        WebApiCall call = logout_call();
        // The field holds the complete header value, scheme word included, and is expected on the
        // wire unchanged.
        call.authorization = "Bearer abc";
        QVERIFY(run_web_api_call(call).succeeded());
        const FakeWebApi::Request sent = api_->last_request();
        // The port belongs in Host because it is not the default port of http.
        QCOMPARE(sent.header("Host"), QStringLiteral("127.0.0.1:%1").arg(api_->port()).toLatin1());
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer abc"));
        // The body's length is known before sending, so it is announced with Content-Length. That
        // rules out Transfer-Encoding, which is checked to be missing below.
        QCOMPARE(sent.header("Content-Length"), QByteArray::number(call.body.size()));
        QCOMPARE(sent.header("User-Agent"), QByteArray("Mozilla/5.0"));
        QVERIFY(sent.header("Accept-Encoding").contains("gzip"));
        QVERIFY(sent.header("Accept-Encoding").contains("deflate"));
        QVERIFY(sent.header("Accept-Language").endsWith(",*"));
        QVERIFY(!sent.has_header("Expect"));
        QVERIFY(!sent.has_header("Transfer-Encoding"));
    }

    // After 301, 302 and 303 the POST becomes a GET without body or Content-Type; 307 and 308
    // demand the same method and body again.
    void same_origin_redirect_keeps_the_method_as_qt_does_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("kept");
        QTest::newRow("301") << 301 << false;
        QTest::newRow("302") << 302 << false;
        QTest::newRow("303") << 303 << false;
        QTest::newRow("307") << 307 << true;
        QTest::newRow("308") << 308 << true;
    }

    void same_origin_redirect_keeps_the_method_as_qt_does()
    {
        QFETCH(int, status);
        QFETCH(bool, kept);
        api_->on("POST", WEB_API_LOGOUT_PATH, FakeWebApi::Response::redirect(status, "/v2/auth/logout"));
        // The target is registered under the method the row expects, so a redirect followed with
        // the other method does not find this reply.
        api_->on(kept ? "POST" : "GET", "/v2/auth/logout",
                 FakeWebApi::Response::json(200, QByteArray("{\"ok\":true}")));
        WebApiCall call = logout_call("secret");
        call.authorization = "Bearer abc";
        const WebApiReply reply = run_web_api_call(call);
        QVERIFY2(reply.succeeded(), qPrintable(reply.error));
        const auto followed = api_->requests_to("/v2/auth/logout");
        QCOMPARE(followed.size(), 1);
        QCOMPARE(followed.first().method, QByteArray(kept ? "POST" : "GET"));
        QCOMPARE(followed.first().body, kept ? call.body : QByteArray());
        QCOMPARE(followed.first().has_header("Content-Type"), kept);
        QCOMPARE(followed.first().header("Accept"), QByteArray("application/json"));
        // The credentials go along in both cases because scheme, host and port stay the same.
        // Compare cross_origin_redirect_is_not_followed, where the second request must not be made
        // at all.
        QCOMPARE(followed.first().header("Authorization"), QByteArray("Bearer abc"));
    }

    void outcomes_data()
    {
        QTest::addColumn<FakeWebApi::Response>("response");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("200 JSON") << FakeWebApi::Response::json(200, QByteArray("{\"ok\":true}")) << "success" << 200
                                  << QByteArray("{\"ok\":true}");
        // An empty body is a success too: the status decides the outcome, and the client does not
        // ask for JSON at this level.
        QTest::newRow("204 empty") << FakeWebApi::Response::bytes(204, "", "") << "success" << 204 << QByteArray();
        // An HTTP error keeps its status and body, so the caller can still read the service's own
        // message. A network error has neither: status 0 and an empty body.
        QTest::newRow("401 JSON kept") << FakeWebApi::Response::json(401, QByteArray("{\"error\":\"no\"}"))
                                       << "http-error" << 401 << QByteArray("{\"error\":\"no\"}");
        QTest::newRow("503 HTML kept") << FakeWebApi::Response::html(503, "<h1>down</h1>") << "http-error" << 503
                                       << QByteArray("<h1>down</h1>");
        QTest::newRow("closed without reply") << FakeWebApi::Response::no_reply() << "network-error" << 0
                                              << QByteArray();
        FakeWebApi::Response slow = FakeWebApi::Response::json(200, QByteArray("{}"));
        // Ten times the 300 ms time-out that outcomes() sets, so a slow machine does not blur
        // which of the two comes first.
        slow.delay_ms = 3000;
        QTest::newRow("no answer in time") << slow << "timed-out" << 0 << QByteArray();
    }

    // One path for all rows: the registered response varies, the request stays the same, and
    // outcome, status and body are checked together.
    void outcomes()
    {
        QFETCH(FakeWebApi::Response, response);
        QFETCH(QString, outcome);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        set_web_api_timeout_override_ms(300);
        api_->on("POST", WEB_API_LOGOUT_PATH, response);
        const WebApiReply reply = run_web_api_call(logout_call());
        QCOMPARE(outcome_name(reply), outcome);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body, body);
        if (reply.network_error()) {
            QVERIFY(!reply.error.isEmpty());
        }
    }

    void refused_connection_is_a_network_error()
    {
        WebApiCall call = logout_call();
        // The call's own base_url must win here. The default address still points at a live fake,
        // which would have answered, so the error also shows that the field is honoured.
        call.base_url = QStringLiteral("http://127.0.0.1:%1").arg(FakeWebApi::unused_port());
        const WebApiReply reply = run_web_api_call(call);
        QCOMPARE(outcome_name(reply), QString("network-error"));
        QVERIFY(!reply.error.isEmpty());
    }

    // The time-out is a wait for data: a reply that keeps coming is read to its end
    // however long it takes, one that stalls or only dribbles is ended.
    void time_out_counts_each_wait_data()
    {
        QTest::addColumn<FakeWebApi::Response>("response");
        QTest::addColumn<int>("ceiling_ms");  // 0: the real one
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("min_ms");
        // Builds a JSON string of exactly size bytes; the two quotes are part of the count.
        const auto json_of = [](qsizetype size) { return "\"" + QByteArray(size - 2, 'x') + "\""; };
        // Pieces every 400 ms against a 1000 ms time-out, past the time-out's grace.
        FakeWebApi::Response steady = FakeWebApi::Response::json(200, json_of(8 * 2048));
        steady.chunk_bytes = 2048;
        steady.chunk_interval_ms = 400;
        // 8 pieces with 7 gaps of 400 ms take about 2800 ms in all, while no single gap reaches
        // the 1000 ms time-out. The rate is 2048 bytes per 0.4 s, or 5120 bytes a second.
        QTest::newRow("steady reply over three time-outs") << steady << 0 << "success" << "" << 2400;
        FakeWebApi::Response small = FakeWebApi::Response::json(200, QByteArray("[\"aaaaaaaa\",\"bbbb\"]"));
        // The text has 19 bytes, so it leaves as pieces of 5, 5, 5 and 4. That is about 14 bytes a
        // second over 1.35 s, below the 256 named for the trickle, and the reply must still
        // succeed.
        small.chunk_bytes = 5;
        small.chunk_interval_ms = 450;  // 4 pieces, the last after 1.35 s
        QTest::newRow("small reply in pieces") << small << 0 << "success" << "" << 1200;
        FakeWebApi::Response trickled = FakeWebApi::Response::json(200, json_of(400));
        // One byte every 200 ms keeps each wait far under 1000 ms, so a rule that looks at silence
        // alone would let all 400 bytes run for about 80 s. The rate of 5 bytes a second is what
        // ends the call.
        trickled.chunk_bytes = 1;
        trickled.chunk_interval_ms = 200;
        QTest::newRow("trickle") << trickled << 0 << "timed-out"
                                 << "The request timed out: data came slower than 256 bytes a second" << 1800;
        FakeWebApi::Response stalled = FakeWebApi::Response::json(200, QByteArray("{}"));
        // The headers have already arrived when the silence begins, so the wait must be counted
        // for the body too and not just for the first answer.
        stalled.body_delay_ms = 6000;  // headers at once, then silence
        QTest::newRow("stall after the headers") << stalled << 0 << "timed-out"
                                                 << "The request timed out: nothing arrived for 1000 ms" << 800;
        // The same reply that succeeds in the first row needs about 2800 ms, so a ceiling of 1500
        // ms ends it although data is still flowing well.
        QTest::newRow("steady reply past the ceiling") << steady << 1500 << "timed-out"
                                                       << "The request timed out: the call lasted over 1500 ms" << 1300;
    }

    // The minimum times lie a little under the nominal ones, 800 for a wait of 1000 ms and 1300
    // for a ceiling of 1500 ms, to leave room for timer jitter. There is no upper bound, since a
    // loaded machine may be late.
    void time_out_counts_each_wait()
    {
        QFETCH(FakeWebApi::Response, response);
        QFETCH(int, ceiling_ms);
        QFETCH(QString, outcome);
        QFETCH(QString, error);
        QFETCH(int, min_ms);
        // The number shows up in the expected text "nothing arrived for 1000 ms", so the two have
        // to change together. The same goes for the ceiling of 1500.
        set_web_api_timeout_override_ms(1000);
        set_web_api_call_ceiling_override_ms(ceiling_ms);
        api_->on("POST", WEB_API_LOGOUT_PATH, response);
        QElapsedTimer clock;
        clock.start();
        const WebApiReply reply = run_web_api_call(logout_call());
        const qint64 elapsed = clock.elapsed();
        set_web_api_call_ceiling_override_ms(0);
        QCOMPARE(outcome_name(reply), outcome);
        // A successful call must leave the error text empty, which the rows with "" check.
        QCOMPARE(reply.error, error);
        if (reply.succeeded()) {
            QCOMPARE(reply.body, response.body);
        }
        // Not ended before the waits it had to sit through; which rule ended it is the
        // outcome and its text (a rule that did not fire would have let the reply succeed).
        QVERIFY2(elapsed >= min_ms, qPrintable(QString::number(elapsed)));
    }

    // A large body sent over a slow uplink: the bytes going out are data flowing
    // too, though nothing comes back until the server has read them all.
    void slow_upload_is_not_cut()
    {
        // Replaces the 30000 ms given to the call below. With the call's own value the upload
        // would finish in time even if outgoing bytes did not count as data.
        set_web_api_timeout_override_ms(1500);
        // 8 MB at about 2.5 MB/s, the rest at once: the system's send buffer (up to
        // 4 MB on loopback) is then never drained behind the client's back for long.
        api_->set_read_throttle(256 * 1024, 100, 8 * 1024 * 1024);
        // The body is the 12 MiB text plus its JSON wrapping, so the fake's limit is set above
        // that.
        api_->set_max_body_bytes(16 * 1024 * 1024);
        api_->install_default_endpoints();
        const QString photo(12 * 1024 * 1024, QLatin1Char('A'));
        WebApiCall call = WebApiCall::post_json(
            WEB_API_AVATAR_UPLOAD_PATH, JsonObject{{"session_token", "tok"}, {"image_base64", photo}}, 30000);
        QElapsedTimer clock;
        clock.start();
        const WebApiReply reply = run_web_api_call(call);
        qInfo("upload of %lld bytes took %lld ms", qint64(call.body.size()), qint64(clock.elapsed()));
        QVERIFY2(reply.succeeded(), qPrintable(reply.error));
        // The upload itself outlasted the time-out twice over.
        QVERIFY2(clock.elapsed() > 3000, qPrintable(QString::number(clock.elapsed())));
        // The size the fake received is compared as well, because a success status alone does not
        // show that the whole body arrived.
        QCOMPARE(api_->last_request().body.size(), call.body.size());
    }

    // The cap itself is still allowed and one byte more is not. The rows repeat that edge for each
    // way a body can be framed: announced length, chunks, and neither.
    void replies_are_capped_data()
    {
        QTest::addColumn<FakeWebApi::Response>("response");
        QTest::addColumn<bool>("ok");
        // A JSON text of exactly `size` bytes.
        const auto text_of = [](qint64 size) {
            return "\"" + QByteArray(size - 2, 'x') + "\"";
        };
        QTest::newRow("at the cap") << FakeWebApi::Response::json(200, text_of(WEB_API_MAX_BODY_BYTES)) << true;
        QTest::newRow("one byte over") << FakeWebApi::Response::json(200, text_of(WEB_API_MAX_BODY_BYTES + 1))
                                       << false;
        FakeWebApi::Response unannounced = FakeWebApi::Response::json(200, text_of(WEB_API_MAX_BODY_BYTES + 1));
        // With no length in the headers the client cannot refuse early and has to count what it
        // reads.
        unannounced.omit_content_length = true;
        QTest::newRow("one byte over, no length") << unannounced << false;
        FakeWebApi::Response endless = FakeWebApi::Response::json(200, QByteArray("["));
        endless.endless = true;
        QTest::newRow("endless") << endless << false;
        FakeWebApi::Response chunked_at = FakeWebApi::Response::json(200, text_of(WEB_API_MAX_BODY_BYTES));
        chunked_at.chunked = true;
        QTest::newRow("chunked, at the cap") << chunked_at << true;
        FakeWebApi::Response chunked_over = FakeWebApi::Response::json(200, text_of(WEB_API_MAX_BODY_BYTES + 1));
        chunked_over.chunked = true;
        QTest::newRow("chunked, one byte over") << chunked_over << false;
        // The cap goes before the status: an oversized 503 page ends as a network error without a
        // body, not as an HTTP error with a shortened one.
        QTest::newRow("error page over") << FakeWebApi::Response::html(503, text_of(WEB_API_MAX_BODY_BYTES + 1))
                                         << false;
    }

    void replies_are_capped()
    {
        QFETCH(FakeWebApi::Response, response);
        QFETCH(bool, ok);
        api_->on("POST", WEB_API_LOGOUT_PATH, response);
        const WebApiReply reply = run_web_api_call(logout_call());
        if (ok) {
            QVERIFY2(reply.succeeded(), qPrintable(reply.error));
            QCOMPARE(reply.body.size(), WEB_API_MAX_BODY_BYTES);
        } else {
            // body_over_limit tells this case from other network errors. No partial body is handed
            // out, so a caller cannot mistake a cut reply for a whole one.
            QVERIFY(reply.network_error());
            QVERIFY(reply.body_over_limit);
            QVERIFY(reply.body.isEmpty());
            // 8388608 is 8 * 1024 * 1024. The text holds the figure literally, so a changed cap
            // has to be changed here too.
            QCOMPARE(reply.error, QString("The reply is larger than 8388608 bytes"));
        }
    }

    // A body that never pauses and never ends: Qt's HTTP thread parses it faster than
    // the reply is read, so the cap has to hold whatever the transport buffers.
    void endless_chunked_reply_is_refused_at_the_cap_data()
    {
        QTest::addColumn<bool>("get");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("chunk_bytes");
        QTest::addColumn<bool>("one_chunk");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("chunked");  // else no framing: the body ends with the connection
        // The columns after the status are the piece size, one_chunk, tls and chunked. Small
        // pieces mean many chunk headers to parse, large ones mean much data between two looks at
        // the total.
        QTest::newRow("POST, 64 KiB chunks") << false << 200 << 64 * 1024 << false << false << true;
        QTest::newRow("POST, 4 KiB chunks") << false << 200 << 4 * 1024 << false << false << true;
        QTest::newRow("POST, 1 MiB chunks") << false << 200 << 1024 * 1024 << false << false << true;
        QTest::newRow("POST, error status") << false << 503 << 64 * 1024 << false << false << true;
        QTest::newRow("GET, 4 KiB chunks") << true << 200 << 4 * 1024 << false << false << true;
        QTest::newRow("GET, 64 KiB chunks") << true << 200 << 64 * 1024 << false << false << true;
        // One chunk that never ends: Qt reads a plain socket unbuffered and stays inside
        // one chunk for as long as the system has bytes for it, with no signal.
        QTest::newRow("POST, one huge chunk") << false << 200 << 64 * 1024 << true << false << true;
        QTest::newRow("GET, one huge chunk") << true << 200 << 1024 * 1024 << true << false << true;
        QTest::newRow("POST, one huge chunk, error status") << false << 503 << 64 * 1024 << true << false << true;
        QTest::newRow("POST, no length") << false << 200 << 64 * 1024 << false << false << false;
        QTest::newRow("GET, no length") << true << 200 << 1024 * 1024 << false << false << false;
        // Over TLS the bytes pass through a decrypting layer with its own buffers, so the cap is
        // tried there again.
        QTest::newRow("TLS, POST, 64 KiB chunks") << false << 200 << 64 * 1024 << false << true << true;
        QTest::newRow("TLS, POST, one huge chunk") << false << 200 << 64 * 1024 << true << true << true;
        QTest::newRow("TLS, GET, one huge chunk") << true << 200 << 1024 * 1024 << true << true << true;
    }

    void endless_chunked_reply_is_refused_at_the_cap()
    {
        QFETCH(bool, get);
        QFETCH(int, status);
        QFETCH(int, chunk_bytes);
        QFETCH(bool, one_chunk);
        QFETCH(bool, tls);
        QFETCH(bool, chunked);
        // Setting this variable skips the plain rows with one huge chunk; the TLS rows run either
        // way.
        if (one_chunk && !tls && qEnvironmentVariableIsSet("TARVEX_WEB_API_HTTP_THROUGH_QT")) {
            QSKIP("Qt reads one endless chunk from a plain socket without bound");
        }
        if (tls) {
            // The fake's own certificate trusted for this test: the call checks it as always.
            QFile cert_file(test_data_path(QStringLiteral("loopback_self_signed.crt")));
            QFile key_file(test_data_path(QStringLiteral("loopback_self_signed.key")));
            QVERIFY(cert_file.open(QIODevice::ReadOnly));
            QVERIFY(key_file.open(QIODevice::ReadOnly));
            const QSslCertificate certificate(cert_file.readAll());
            // init has already started a plain server. It is replaced by one that speaks TLS, and
            // the default address is read again because scheme and port may both differ.
            delete api_;
            api_ = new FakeWebApi(this);
            QVERIFY(api_->listen_tls(certificate, QSslKey(key_file.readAll(), QSsl::Rsa)));
            DEFAULT_PUBLIC_API_URL = api_->base_url();
            // Saved before anything is changed. From the restore flag below onwards, cleanup puts
            // this copy back even if a later check fails.
            saved_tls_ = QSslConfiguration::defaultConfiguration();
            QSslConfiguration trusting = saved_tls_;
            // Adds one authority to a copy of the defaults. Verification itself stays on, so the
            // call still checks the certificate against this list.
            trusting.addCaCertificate(certificate);
            QSslConfiguration::setDefaultConfiguration(trusting);
            restore_tls_ = true;
        }
        FakeWebApi::Response flood = FakeWebApi::Response::json(status, QByteArray("["));
        flood.endless = true;
        flood.chunked = chunked;
        // Chunks and an announced length exclude each other in HTTP/1.1. Without both, the end of
        // the connection is the only end of the body, and this body has none.
        flood.omit_content_length = !chunked;
        flood.endless_chunk_bytes = chunk_bytes;
        flood.one_huge_chunk = one_chunk;
        const WebApiCall call = get ? WebApiCall::get(WEB_API_ANNOUNCEMENTS_PATH, "application/json",
                                                      WEB_API_ANNOUNCEMENTS_TIMEOUT_MS)
                                    : logout_call();
        // Registered under the call's own method and path, so the same line serves the GET and the
        // POST rows.
        api_->on(call.method, call.path, flood);
        // Has the fake note the moment at which it has sent as many bytes as the cap allows;
        // endless_mark_ms() below reads it back.
        api_->mark_endless_bytes(WEB_API_MAX_BODY_BYTES);
        // The peak belongs to the whole process and would otherwise still show an earlier row's
        // high point. The fake lives in this process too, so its buffers are part of the figure.
        test::reset_peak_resident();
        const qint64 before_kb = test::resident_kb();
        QElapsedTimer clock;
        clock.start();
        const WebApiReply reply = run_web_api_call(call);
        const qint64 elapsed = clock.elapsed();
        // Start plus duration gives the end of the call on the clock's own time line, and the mark
        // is subtracted from it. A start at 5000, a duration of 120 and a mark at 5090 give 30 ms.
        // The figure is logged and not checked.
        const qint64 after_cap_ms = clock.msecsSinceReference() + elapsed - api_->endless_mark_ms();
        const qint64 sent = api_->endless_bytes_sent();
        const qint64 peak_kb = test::peak_resident_kb();
        qInfo("endless chunked reply refused after %lld ms (%lld ms after the cap was sent), %lld bytes sent; "
              "resident %lld kB before, peak %lld kB",
              elapsed, after_cap_ms, sent, before_kb, peak_kb);
        QCOMPARE(reply.error, QString("The reply is larger than 8388608 bytes"));
        QVERIFY(reply.network_error());
        QVERIFY(reply.body_over_limit);
        // Refused as the cap was passed, not after a flood: what the system's and Qt's
        // buffers hold beyond the cap is a few MB on loopback.
        QVERIFY2(sent < 64 * 1024 * 1024, qPrintable(QString::number(sent)));
#if !defined(__SANITIZE_ADDRESS__)
        // A peak that is not above 0 counts as no figure and skips the check. The limit is in kB,
        // so 100 * 1024 means 100 MiB. AddressSanitizer builds leave it out because their
        // bookkeeping inflates the number.
        if (peak_kb > 0) {
            QVERIFY2(peak_kb < 100 * 1024, qPrintable(QString::number(peak_kb)));
        }
#endif
    }

    // Compressed replies Qt will not inflate are refused with a cause in the log, and a
    // bomb costs little.
    void refused_compressed_replies_name_their_cause_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("body");
        // 64 MiB that pack into about 64 KB.
        const QByteArray bomb = qCompress(QByteArray(64 * 1024 * 1024, '['), 9).mid(4);
        QTest::newRow("gzip bomb") << QByteArray("gzip") << bomb;
        QTest::newRow("deflate bomb") << QByteArray("deflate") << bomb;
        // Plain text under a compression label fails at its very start, where the bombs fail on
        // their ratio. Both kinds are expected to give the same text.
        QTest::newRow("damaged gzip") << QByteArray("gzip") << QByteArray("not compressed at all, whatever it says");
        QTest::newRow("damaged deflate") << QByteArray("deflate") << QByteArray("not compressed at all either");
    }

    void refused_compressed_replies_name_their_cause()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, body);
        api_->on("POST", WEB_API_LOGOUT_PATH,
                 FakeWebApi::Response::bytes(200, "application/json", body).with_header("Content-Encoding", encoding));
        const QString logged = QStringLiteral(
            "Web API call POST /auth/logout failed: Decompression failed: the compressed reply is damaged or expands "
            "too far for its size (taken for a decompression bomb)");
        // Besides hiding the warning this demands it: Qt Test fails the test if the exact message
        // does not turn up. It has to be set before the call.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(logged));
        // Fails the test on a warning that ends in a colon and a blank, which is how a message
        // with an empty cause would look.
        QTest::failOnWarning(QRegularExpression(": $"));
        test::reset_peak_resident();
        const WebApiReply reply = run_web_api_call(logout_call());
        qInfo("peak resident %lld kB", test::peak_resident_kb());
        QVERIFY(reply.network_error());
        // The expected error is cut out of the log line from "Decompression" on, so the log and
        // the caller must get the same words.
        QCOMPARE(reply.error, logged.mid(logged.indexOf("Decompression")));
    }

    // Compressed replies are inflated, and the cap holds for what they inflate to.
    void compressed_replies_are_inflated_within_the_cap_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("body");
        // False leaves out Content-Length. Where it is sent, it counts the compressed bytes and
        // says nothing about the inflated size.
        QTest::addColumn<bool>("announced");
        QTest::addColumn<QByteArray>("inflated");  // empty: refused past the cap
        const QByteArray ok("{\"ok\":true}");
        // gzip's own wrapping, as a service sends it.
        const QByteArray gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\xca\xcf\x56\xb2\x2a\x29\x2a\x4d"
                              "\xad\x05\x00\x90\x5f\xd4\xa7\x0b\x00\x00\x00",
                              31);
        // Yields a bare zlib stream, as in the bomb rows. Rows below send it under the name gzip
        // as well, and one of them must succeed, so the label does not have to match the wrapping.
        const auto zlib = [](const QByteArray& data) { return qCompress(data, 9).mid(4); };
        QTest::newRow("gzip") << QByteArray("gzip") << gzip << true << ok;
        QTest::newRow("deflate") << QByteArray("deflate") << zlib(ok) << true << ok;
        QTest::newRow("gzip, no length") << QByteArray("gzip") << gzip << false << ok;
        const QByteArray at_cap(WEB_API_MAX_BODY_BYTES, '[');
        QTest::newRow("inflates to the cap") << QByteArray("gzip") << zlib(at_cap) << true << at_cap;
        // The compressed body is a tiny part of the cap, so its announced length gives no reason
        // to refuse it. Only counting the inflated bytes finds the one too many.
        QTest::newRow("inflates one byte past the cap")
            << QByteArray("gzip") << zlib(at_cap + '[') << true << QByteArray();
        // Hardly compressible: past the cap long before it could pass for a bomb.
        QByteArray noise(9 * 1024 * 1024, Qt::Uninitialized);
        // A fixed start value gives the same noise in every run, so a failure can be repeated.
        quint32 state = 12345;
        for (char& byte : noise) {
            state = state * 1664525u + 1013904223u;
            // Takes the top eight bits of the state. In a generator of this kind, with arithmetic
            // modulo 2^32, the low bits repeat after short periods and would compress well.
            byte = char(state >> 24);
        }
        QTest::newRow("9 MiB of noise, no length") << QByteArray("deflate") << zlib(noise) << false << QByteArray();
    }

    void compressed_replies_are_inflated_within_the_cap()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, body);
        QFETCH(bool, announced);
        QFETCH(QByteArray, inflated);
        FakeWebApi::Response response =
            FakeWebApi::Response::bytes(200, "application/json", body).with_header("Content-Encoding", encoding);
        response.omit_content_length = !announced;
        api_->on("POST", WEB_API_LOGOUT_PATH, response);
        const WebApiReply reply = run_web_api_call(logout_call());
        // An empty inflated column stands for a refusal, so a row that expects an empty reply to
        // succeed cannot be written in this table.
        if (inflated.isEmpty()) {
            QVERIFY(reply.network_error());
            QVERIFY(reply.body_over_limit);
            QCOMPARE(reply.error, QString("The reply is larger than 8388608 bytes"));
        } else {
            QVERIFY2(reply.succeeded(), qPrintable(reply.error));
            QCOMPARE(reply.body.size(), inflated.size());
            // The sizes are compared first so that a mismatch shows two numbers. The contents, up
            // to 8 MiB, go through QVERIFY, which does not print them.
            QVERIFY(reply.body == inflated);
        }
        QCOMPARE(api_->last_request().header("Accept-Encoding").contains("gzip"), true);
    }

    void announced_huge_body_is_refused_without_reading()
    {
        // Headers that promise 2 GiB, then a body that never ends. Refused on the headers,
        // the call reads none of it: the fake gets no further than what the sockets hold,
        // far short of the cap a reader of the body would have to reach first.
        FakeWebApi::Response huge = FakeWebApi::Response::json(200, QByteArray("["));
        huge.endless = true;
        // 2147483648 is 2^31, one more than a signed 32-bit integer can hold, so a length kept in
        // an int would not survive this row.
        huge.with_header("Content-Length", "2147483648");
        api_->on("POST", WEB_API_LOGOUT_PATH, huge);
        const WebApiReply reply = run_web_api_call(logout_call());
        QVERIFY(reply.network_error());
        QVERIFY(reply.body_over_limit);
        // Bytes the fake has handed to its socket may never have been read by the client, so this
        // count is an upper bound for what was read.
        const qint64 sent = api_->endless_bytes_sent();
        QVERIFY2(sent < WEB_API_MAX_BODY_BYTES, qPrintable(QString::number(sent)));
    }

    // Measured, not asserted tightly: what refused bodies (40 MB read in all) leave resident.
    void refused_body_returns_its_memory()
    {
        // Reads the VmRSS line of the process status: after the six characters of the label and
        // the blanks, the first word is the number of kB. Where that file or line does not exist
        // the result is -1, and the check at the end is skipped.
        const auto resident_kb = [] {
            QFile status("/proc/self/status");
            if (!status.open(QIODevice::ReadOnly))
                return qint64(-1);
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:"))
                    return line.mid(6).trimmed().split(' ').value(0).toLongLong();
            return qint64(-1);
        };
        FakeWebApi::Response large = FakeWebApi::Response::json(200, QByteArray("["));
        large.endless = true;  // fed as it drains, so the fake holds little of it
        large.omit_content_length = true;
        api_->on("POST", WEB_API_LOGOUT_PATH, large);
        // The first call pays for lasting allocations such as threads and caches. Made before the
        // first reading, they do not count as memory left behind by the refused bodies.
        run_web_api_call(logout_call());  // warms up the network stack
        const qint64 before = resident_kb();
        // Five bodies of just over 8 MiB come to about 40 MiB. If all of them stayed resident, the
        // growth would pass the limit of 32 MiB checked below.
        for (int i = 0; i < 5; ++i) {  // each reads just past the cap
            WebApiReply reply = run_web_api_call(logout_call());
            // On a loaded machine the fake's feed can stall past a wait: that call is made again.
            for (int again = 0; again < 3 && reply.timed_out; ++again)
                reply = run_web_api_call(logout_call());
            QVERIFY2(reply.body_over_limit, qPrintable(reply.error));
        }
        const qint64 after = resident_kb();
        qInfo("resident before %lld kB, after %lld kB", before, after);
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer keeps freed memory in quarantine: only the figure is reported.
        return;
#endif
        // Both readings must be real figures: with a -1 on one side the difference would mean
        // nothing.
        if (before > 0 && after > 0)
            QVERIFY2(after - before < 32 * 1024, qPrintable(QString::number(after - before)));
    }

    void same_origin_redirect_is_followed()
    {
        api_->on("POST", WEB_API_LOGOUT_PATH, FakeWebApi::Response::redirect(307, "/v2/auth/logout"));
        api_->on("POST", "/v2/auth/logout", FakeWebApi::Response::json(200, QByteArray("{\"ok\":true}")));
        const WebApiReply reply = run_web_api_call(logout_call("secret"));
        QVERIFY2(reply.succeeded(), qPrintable(reply.error));
        QCOMPARE(reply.body, QByteArray("{\"ok\":true}"));
        const auto followed = api_->requests_to("/v2/auth/logout");
        QCOMPARE(followed.size(), 1);
        // Status 307 repeats the body, so the token is sent a second time. That is acceptable
        // within one origin and the very thing the cross-origin test rules out.
        QCOMPARE(followed.first().body, QByteArray("{\"session_token\":\"secret\"}"));
    }

    void cross_origin_redirect_is_not_followed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("other_host_name");
        QTest::newRow("301") << 301 << false;
        QTest::newRow("302") << 302 << false;
        QTest::newRow("303") << 303 << false;
        QTest::newRow("307") << 307 << false;
        QTest::newRow("308") << 308 << false;
        // An origin is scheme, host and port together. Here the port stays the same and only the
        // name differs, so a comparison of ports would miss it.
        QTest::newRow("same port, other host name") << 307 << true;
    }

    void cross_origin_redirect_is_not_followed()
    {
        QFETCH(int, status);
        QFETCH(bool, other_host_name);
        // A second server on its own port, able to answer a logout. If the client followed the
        // redirect, the call would succeed and the request would be on record.
        FakeWebApi other;
        QVERIFY(other.listen());
        other.install_default_endpoints();
        // In the host name row the target is api_ itself, reached as localhost instead of
        // 127.0.0.1.
        const QByteArray target = other_host_name
            ? QStringLiteral("http://localhost:%1/auth/logout").arg(api_->port()).toLatin1()
            : other.base_url().toLatin1() + "/auth/logout";
        api_->on("POST", WEB_API_LOGOUT_PATH, FakeWebApi::Response::redirect(status, target));
        const WebApiReply reply = run_web_api_call(logout_call("secret"));
        QVERIFY(!reply.succeeded());
        QCOMPARE(other.requests().size(), 0);
        // Needed for the host name row, where a followed redirect would come back to api_ as a
        // second request and leave the other server's count at 0.
        QCOMPARE(api_->requests().size(), 1);
    }

    void self_signed_certificate_is_refused()
    {
        QFile cert_file(test_data_path(QStringLiteral("loopback_self_signed.crt")));
        QFile key_file(test_data_path(QStringLiteral("loopback_self_signed.key")));
        QVERIFY(cert_file.open(QIODevice::ReadOnly));
        QVERIFY(key_file.open(QIODevice::ReadOnly));
        FakeWebApi secure;
        // The certificate is signed by its own key and, unlike in the TLS rows above, is not added
        // to the trusted ones.
        QVERIFY(secure.listen_tls(QSslCertificate(cert_file.readAll()), QSslKey(key_file.readAll(), QSsl::Rsa)));
        secure.install_default_endpoints();
        WebApiCall call = logout_call("secret");
        call.base_url = secure.base_url();
        // Makes sure the call really goes through TLS; over plain http the result would say
        // nothing about certificates.
        QVERIFY(call.base_url.startsWith("https://"));
        const WebApiReply reply = run_web_api_call(call);
        QCOMPARE(outcome_name(reply), QString("network-error"));
        // The refusal comes during the handshake, before any HTTP is sent, so the token in the
        // body does not reach the server.
        QCOMPARE(secure.requests().size(), 0);
    }

    void insecure_base_warning_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("warns");
        QTest::newRow("https") << "https://api.tarvex.example" << false;
        QTest::newRow("loopback v4") << "http://127.0.0.1:8080" << false;
        QTest::newRow("loopback range") << "http://127.0.0.2" << false;
        QTest::newRow("loopback v6") << "http://[::1]:9000" << false;
        QTest::newRow("localhost") << "http://LocalHost:8080/api" << false;
        QTest::newRow("remote") << "http://api.tarvex.example" << true;
        QTest::newRow("capital scheme") << "HTTP://10.0.0.5" << true;
        // Starts with the digits of a loopback address but is an ordinary DNS name that can lead
        // anywhere, so the host has to be compared as a whole and not by its beginning.
        QTest::newRow("look-alike host") << "http://127.0.0.1.example.org" << true;
    }

    void insecure_base_warning()
    {
        QFETCH(QString, base);
        QFETCH(bool, warns);
        QCOMPARE(!insecure_api_base_warning(base).isEmpty(), warns);
    }

    void insecure_base_is_warned_about_once()
    {
        const QString base = QStringLiteral("http://api.tarvex.example");
        // The first warning is required and swallowed here. The rule set below then fails the test
        // on a further one that contains "plain HTTP".
        QTest::ignoreMessage(QtWarningMsg, qPrintable(insecure_api_base_warning(base)));
        QTest::failOnWarning(QRegularExpression("plain HTTP"));
        warn_once_about_insecure_api_base(base);
        warn_once_about_insecure_api_base(base);
        // A different address stays silent too, so the limit is one warning in all and not one per
        // address. The first call in this test must therefore be the first with an insecure
        // address in the whole process.
        warn_once_about_insecure_api_base(QStringLiteral("http://other.example"));
    }

    // Abandoned while it waits for a reply that comes only after its time-out: the call
    // ends then, not with the time-out (which would mark it timed out).
    void abandoned_call_ends_at_once()
    {
        FakeWebApi::Response slow = FakeWebApi::Response::json(200, QByteArray("{}"));
        slow.delay_ms = 600000;
        api_->on("POST", WEB_API_LOGOUT_PATH, slow);
        // Shared between the test, the lambda below and the call, so it lives as long as the last
        // of them needs it.
        auto control = std::make_shared<WebApiCallControl>();
        // The signal fires when the fake has received the request, so the call is abandoned while
        // it waits for an answer and not before it has sent anything.
        connect(api_, &FakeWebApi::request_received, this, [control] { control->abandon(); });
        WebApiCall call = logout_call();
        // Three times fit this order: the abandonment at once, the time-out after 120 s, the reply
        // after 600 s. The check on the elapsed time allows 60 s, far from the first and well
        // before the second.
        call.timeout_ms = 120000;
        QElapsedTimer clock;
        clock.start();
        const WebApiReply reply = run_web_api_call(call, control);
        QVERIFY(reply.abandoned);
        // Abandonment is reported as a network error with its own flag, so code that looks only at
        // network_error() still treats the call as failed.
        QVERIFY(reply.network_error());
        QVERIFY2(!reply.timed_out, qPrintable(reply.error));
        QCOMPARE(reply.error, QString("The request was abandoned"));
        QVERIFY2(clock.elapsed() < call.timeout_ms / 2, qPrintable(QString::number(clock.elapsed())));

        // A call abandoned before it starts sends nothing.
        api_->clear_requests();
        // The same control is used again without a reset: once abandoned, it also stops a call
        // that is handed to it later.
        QVERIFY(run_web_api_call(logout_call(), control).abandoned);
        QCOMPARE(api_->requests().size(), 0);
    }
};

// Provides a main() with a QCoreApplication and no GUI, so no display is needed. The moc output is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(WebApiTest)
#include "tst_web_api.moc"
