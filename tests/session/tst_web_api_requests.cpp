/*
 * Checks the account service's client requests end to end: each test sets up a local HTTP fake,
 * starts one request object or several, waits for their signals in the event loop and compares the
 * signals, the bytes the fake received, the log or the running threads with what is expected. Most
 * tests are table-driven, a _data() function giving the rows for the function of the same name.
 * The global DEFAULT_PUBLIC_API_URL and the time-out override are the state shared between tests,
 * so both are set before a request is started and set again before each row. Threads are watched
 * from outside, through the system's own list, so a test can wait until a request's worker has
 * really gone before it counts signals for the last time.
 */
#include "session/constants.h"
#include "session/profile_photo.h"
#include "session/web_api_requests.h"
#include "session/web_api_thread.h"
#include "support/fake_web_api.h"
#include "support/log_capture.h"
#include "support/peak_memory.h"
#include "support/test_data.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <memory>
#include <vector>

using namespace tarvex;
using tarvex::test::FakeWebApi;
using Response = FakeWebApi::Response;

namespace {

// Travels through the test tables as a plain int, which Qt Test can store without registering a
// type, hence the int(...) in the rows. SelfSigned is acted on by login_failures_log_their_cause()
// alone; arrange() would treat it like NoTrouble.
enum Trouble { NoTrouble, Refused, TimedOut, SelfSigned };

// Names of this process's threads as the system shows them (at most 15 bytes).
QStringList thread_names()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    // Linux shows one directory here for each thread. Without /proc the list is empty and every
    // thread counts as ended.
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        // A thread may end between the listing and this open; its file is then gone and the thread
        // is passed over.
        if (comm.open(QIODevice::ReadOnly)) {
            // The system ends the name with a line feed, which would spoil the comparison with a
            // name.
            names << QString::fromUtf8(comm.readAll()).trimmed();
        }
    }
    return names;
}

// The system cuts thread names to 15 bytes, so the wanted name is cut alike before the search. Two
// names with the same first 15 characters cannot be told apart here.
bool thread_running(const QString& name)
{
    return thread_names().contains(name.left(15));
}

// Takes its own copy of the response, so a row's original keeps its delay. The default of 3000 ms
// is ten times the 300 ms limit that arrange() sets for a time-out.
Response slow(Response response, int ms = 3000)
{
    response.delay_ms = ms;
    return response;
}

// Gives the same kind of map as the success signals carry, so the two can be compared whole. JSON
// that is broken or not an object gives an empty map.
QVariantMap parsed(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object().toVariantMap();
}

// The CRC-32 that PNG asks for: start with all bits set, work from the lowest bit up, invert at
// the end. For the four bytes "IEND" it gives 0xae426082, the checksum at the end of ordinary PNG
// files.
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        // Without the cast a char above 0x7f could be sign-extended and change the upper 24 bits
        // too.
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction makes a mask out of the lowest bit: 0 stays 0, and 1 becomes
            // 0xffffffff, so the polynomial is mixed in exactly when a set bit is shifted out.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Builds length, type, data and checksum in PNG's order. The length counts the data alone while
// the checksum covers type and data, so an empty IEND chunk takes 4 + 4 + 0 + 4 = 12 bytes. The
// type must have four bytes, since four are written whatever its size.
QByteArray png_chunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray chunk;
    // QDataStream writes numbers big-endian by default, as PNG requires. The raw writes below add
    // no length prefix, which operator<< would do for a QByteArray.
    QDataStream out(&chunk, QIODevice::WriteOnly);
    out << quint32(data.size());
    out.writeRawData(type.constData(), 4);
    out.writeRawData(data.constData(), int(data.size()));
    out << crc32(type + data);
    return chunk;
}

// A few hundred bytes that declare a 60000 x 60000 picture.
QByteArray png_declaring_huge_picture()
{
    QByteArray header;
    QDataStream out(&header, QIODevice::WriteOnly);
    // Width, height, 8 bits a channel, colour with alpha, then the default compression, filter and
    // interlace methods: 13 bytes. At four bytes a pixel the picture would need 60000 x 60000 x 4
    // = 14.4 billion bytes.
    out << quint32(60000) << quint32(60000) << quint8(8) << quint8(6) << quint8(0) << quint8(0) << quint8(0);
    // qCompress() puts a four-byte length of its own before the zlib stream; PNG wants the bare
    // stream, so those four bytes are cut off. The 1024 zeros would not fill even one row of
    // 240000 bytes.
    const QByteArray pixels = qCompress(QByteArray(1024, '\0')).mid(4);
    return QByteArray::fromHex("89504e470d0a1a0a") + png_chunk("IHDR", header) + png_chunk("IDAT", pixels)
        + png_chunk("IEND", QByteArray());
}

// The "extra" list is there to show that members the client has no use for are passed on as well.
// The trickled row below replaces the text "extra":[1,2] in it, so a change of that spelling must
// be made in both places.
const QByteArray kLoginOk =
    "{\"ok\":true,\"session_token\":\"s-1\",\"account\":{\"callsign\":\"K1ABC\"},\"extra\":[1,2]}";

}  // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each row, even a
// failed one. Helpers therefore stand under private, not among the slots, or they would be taken
// for tests.
class WebApiRequestsTest : public QObject {
    Q_OBJECT

private:
    // Made anew for every row, so its counts of requests, bytes and closed connections start
    // afresh and tests can compare them with exact numbers.
    FakeWebApi* api_ = nullptr;

    // Points the requests at the fake, at nothing, or at a fake that answers too late.
    void arrange(const QByteArray& method, const QString& path, const Response& response, int trouble)
    {
        // Clears any earlier limit first, so that the TimedOut branch alone runs with a short one.
        set_web_api_timeout_override_ms(0);
        if (trouble == Refused) {
            // With no listener on the port the connection is refused at once. The response is not
            // registered, so rows with Refused pass an empty one.
            DEFAULT_PUBLIC_API_URL = QStringLiteral("http://127.0.0.1:%1").arg(FakeWebApi::unused_port());
            return;
        }
        // The client may wait 300 ms and the answer takes 3000 ms, so the time-out comes first
        // even on a slow machine. The rows give a reply that would otherwise be accepted, which
        // leaves lateness as the one cause of failure.
        if (trouble == TimedOut) {
            set_web_api_timeout_override_ms(300);
            api_->on(method, path, slow(response));
            return;
        }
        api_->on(method, path, response);
    }

    // Waits until the request's thread has ended, then delivers what it posted. The photo
    // downloads' threads are kept for the next download: let go of here, their calls done.
    void settle(const QString& thread_name)
    {
        // Kept threads would not end by themselves, and the wait below would run its full ten
        // seconds and fail. Callers must have seen the download finish before this, since a call
        // still running would be abandoned.
        if (thread_name == AVATAR_DOWNLOAD_THREAD_NAME) {
            abandon_web_api_threads(10000);
        }
        // On failure this macro returns from settle() only; the calling test goes on with its next
        // line, already marked as failed.
        QTRY_VERIFY_WITH_TIMEOUT(!thread_running(thread_name), 10000);
        // With the thread gone nothing more can be posted by it, so a second outcome signal, if
        // there is one, is delivered here and shows in the counts that the callers compare next.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

private slots:
    void init()
    {
        // The parent is a second guard; cleanup() normally deletes the fake. The address is read
        // after listen() has succeeded, when the fake has its port.
        api_ = new FakeWebApi(this);
        QVERIFY(api_->listen());
        DEFAULT_PUBLIC_API_URL = api_->base_url();
        set_web_api_timeout_override_ms(0);
    }

    void cleanup()
    {
        // Deleting the fake also takes it off its parent's list, so it is not deleted twice.
        // DEFAULT_PUBLIC_API_URL stays as the test left it, because init() assigns it before the
        // next row.
        delete api_;
        api_ = nullptr;
        set_web_api_timeout_override_ms(0);
    }

    // Login

    void login_outcomes_data()
    {
        // The columns must follow the order of the values in each row. The message is compared for
        // failures alone, so successful rows leave it empty.
        QTest::addColumn<Response>("response");
        QTest::addColumn<int>("trouble");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        // Stands for replies that never came or could not be read. A readable reply that says no
        // gives the service's own text or "Sign in failed." instead.
        const QString unreachable = "Could not reach the Tarvex account service.";
        QTest::newRow("ok reply passed on whole") << Response::json(200, kLoginOk) << int(NoTrouble) << true << "";
        QTest::newRow("ok without token or account") << Response::json(200, QByteArray("{\"ok\":1}")) << int(NoTrouble)
                                                     << true << "";
        // A number counts as true unless it is zero, and a text counts as true here even when it
        // spells false; the "200 ok zero" row shows the other side.
        QTest::newRow("ok as text false counts as true") << Response::json(200, QByteArray("{\"ok\":\"false\"}"))
                                                         << int(NoTrouble) << true << "";
        QTest::newRow("401 with error text") << Response::json(401, QByteArray("{\"ok\":false,\"error\":\"Wrong password.\"}"))
                                             << int(NoTrouble) << false << "Wrong password.";
        QTest::newRow("400 with numeric error") << Response::json(400, QByteArray("{\"error\":42}")) << int(NoTrouble)
                                                << false << "42";
        // An error text of blanks counts as none, so the user gets the generic sentence and not an
        // empty message.
        QTest::newRow("403 with blank error") << Response::json(403, QByteArray("{\"error\":\" \"}")) << int(NoTrouble)
                                              << false << "Sign in failed.";
        // The status is judged before the body: HTML with 502 is a refusal by the service, while
        // HTML with 200, further down, counts as not having reached it.
        QTest::newRow("502 HTML") << Response::html(502, "<html>Bad gateway</html>") << int(NoTrouble) << false
                                  << "Sign in failed.";
        // An error status outweighs a true ok in the body, yet the body's error text is still
        // used.
        QTest::newRow("500 claiming ok") << Response::json(500, QByteArray("{\"ok\":true,\"error\":\"Try later.\"}"))
                                         << int(NoTrouble) << false << "Try later.";
        QTest::newRow("200 ok false with error") << Response::json(200, QByteArray("{\"ok\":false,\"error\":\"Locked.\"}"))
                                                 << int(NoTrouble) << false << "Locked.";
        QTest::newRow("200 without ok") << Response::json(200, QByteArray("{\"session_token\":\"s\"}"))
                                        << int(NoTrouble) << false << "Sign in failed.";
        QTest::newRow("200 ok zero") << Response::json(200, QByteArray("{\"ok\":0}")) << int(NoTrouble) << false
                                     << "Sign in failed.";
        // Valid JSON that is not an object was readable, so it gives the generic sentence and not
        // the unreachable one, even if an object with a true ok is inside.
        QTest::newRow("200 list") << Response::json(200, QByteArray("[{\"ok\":true}]")) << int(NoTrouble) << false
                                  << "Sign in failed.";
        QTest::newRow("200 null") << Response::json(200, QByteArray("null")) << int(NoTrouble) << false
                                  << "Sign in failed.";
        QTest::newRow("401 list") << Response::json(401, QByteArray("[\"no\"]")) << int(NoTrouble) << false
                                  << "Sign in failed.";
        QTest::newRow("200 HTML") << Response::html(200, "<html>portal</html>") << int(NoTrouble) << false
                                  << unreachable;
        // The byte 0xff cannot occur in UTF-8. The reply is refused as a whole, although its ok
        // member comes before the bad byte.
        QTest::newRow("200 bad UTF-8") << Response::json(200, QByteArray("{\"ok\":true,\"x\":\"\xff\"}"))
                                       << int(NoTrouble) << false << unreachable;
        // The text value is opened and not closed, so the body cannot turn into complete JSON
        // however much of it arrives.
        Response endless = Response::json(200, QByteArray("{\"ok\":true,\"x\":\""));
        endless.endless = true;
        QTest::newRow("endless body") << endless << int(NoTrouble) << false << unreachable;
        Response declared = Response::json(200, QByteArray("{\"ok\":true}"));
        declared.endless = true;
        // 2147483648 is 2 x 1024 x 1024 x 1024, one more than a signed 32-bit integer can hold, so
        // a size kept in an int would overflow.
        declared.with_header("Content-Length", "2147483648");
        QTest::newRow("2 GiB declared") << declared << int(NoTrouble) << false << unreachable;
        QTest::newRow("closed without reply") << Response::no_reply() << int(NoTrouble) << false << unreachable;
        QTest::newRow("refused") << Response() << int(Refused) << false << unreachable;
        QTest::newRow("time-out") << Response::json(200, kLoginOk) << int(TimedOut) << false << unreachable;
    }

    void login_outcomes()
    {
        QFETCH(Response, response);
        QFETCH(int, trouble);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        arrange("POST", WEB_API_LOGIN_PATH, response, trouble);
        LoginApiRequest request("K1ABC", "pw");
        QSignalSpy succeeded(&request, &LoginApiRequest::succeeded);
        QSignalSpy failed(&request, &LoginApiRequest::failed);
        request.start();
        // Either signal ends the wait, so a wrong outcome fails quickly in the comparisons below
        // and not after ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(succeeded.size() + failed.size() > 0, 10000);
        settle(LOGIN_THREAD_NAME);
        // Counted after settle(), so a call that reports twice, say success and then failure,
        // gives 2 and fails here.
        QCOMPARE(succeeded.size() + failed.size(), 1);
        QCOMPARE(succeeded.size(), ok ? 1 : 0);
        if (ok) {
            // Compares the whole reply with the signal's map, so a member dropped or changed on
            // the way is noticed.
            QCOMPARE(succeeded.first().first().toMap(), parsed(response.body));
        } else {
            QCOMPARE(failed.first().first().toString(), message);
        }
    }

    // Each sign-in failure tells the user the service's own text or the generic one,
    // and leaves its specific cause in the log, never the password. A reply
    // trickled a byte at a time still ends soon: the trickle and the stall would
    // each last minutes, so only the rule that the log names can end them.
    void login_failures_log_their_cause_data()
    {
        // Here message is what the user is told and logged is what the warning must say; every row
        // is a failure and needs both.
        QTest::addColumn<Response>("response");
        QTest::addColumn<int>("trouble");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logged");
        const QString unreachable = "Could not reach the Tarvex account service.";
        const QString failed = "Web API call POST /auth/login failed: ";
        // 10 minutes of bytes at four a second.
        Response trickled = Response::json(
            200, QByteArray(kLoginOk).replace("\"extra\":[1,2]", "\"extra\":\"" + QByteArray(2400, 'x') + "\""));
        // One byte each 250 ms is 4 bytes a second, far below the 256 the log names. The gaps are
        // shorter than the 1500 ms allowed for silence, so the rule on silence cannot be what ends
        // this call.
        trickled.chunk_bytes = 1;
        trickled.chunk_interval_ms = 250;
        QTest::newRow("trickled") << trickled << int(NoTrouble) << unreachable
                                  << failed + "The request timed out: data came slower than 256 bytes a second";
        Response stalled = Response::json(200, kLoginOk);
        // The body is held back for ten minutes, against the 1500 ms that the test sets as its
        // limit.
        stalled.body_delay_ms = 600000;
        QTest::newRow("stalled") << stalled << int(NoTrouble) << unreachable
                                 << failed + "The request timed out: nothing arrived for 1500 ms";
        QTest::newRow("portal page") << Response::html(200, "<html>portal</html>") << int(NoTrouble) << unreachable
                                     << failed + "The reply is not JSON";
        QTest::newRow("closed") << Response::no_reply() << int(NoTrouble) << unreachable << failed;
        // By the HTTP rules a 307 keeps the method, so each hop is another POST to the same path
        // and meets the same answer again.
        QTest::newRow("redirect loop") << Response::redirect(307, "/auth/login") << int(NoTrouble) << unreachable
                                       << failed + "Too many redirects (a redirect loop)";
        // The log must name the refusal to follow, not the result of a connection to that target.
        QTest::newRow("redirect to another host")
            << Response::redirect(307, "http://localhost:1/auth/login") << int(NoTrouble) << unreachable
            << failed + "Redirect to another host, port or scheme refused";
        QTest::newRow("refused") << Response() << int(Refused) << unreachable << failed + "Connection refused";
        QTest::newRow("untrusted certificate") << Response() << int(SelfSigned) << unreachable
                                               << failed + "SSL handshake failed";
        // The user reads the service's text while the log gets the status. For the next row, where
        // the status is no help, the log says that a true ok was missing.
        QTest::newRow("401") << Response::json(401, QByteArray("{\"ok\":false,\"error\":\"Wrong password.\"}"))
                             << int(NoTrouble) << "Wrong password." << failed + "HTTP 401";
        QTest::newRow("200 ok false") << Response::json(200, QByteArray("{\"ok\":false}")) << int(NoTrouble)
                                      << "Sign in failed." << failed + "HTTP 200 without a true ok";
        QTest::newRow("200 list") << Response::json(200, QByteArray("[]")) << int(NoTrouble) << "Sign in failed."
                                  << failed + "The reply is not a record";
    }

    void login_failures_log_their_cause()
    {
        QFETCH(Response, response);
        QFETCH(int, trouble);
        QFETCH(QString, message);
        QFETCH(QString, logged);
        // The "stalled" row expects this same number in its log text, so the two must be changed
        // together. arrange() is not used here because it would reset the limit.
        set_web_api_timeout_override_ms(1500);
        // Declared before the request and so destroyed after it: the TLS fake outlives the call
        // that talks to it.
        std::unique_ptr<FakeWebApi> secure;
        if (trouble == Refused) {
            DEFAULT_PUBLIC_API_URL = QStringLiteral("http://127.0.0.1:%1").arg(FakeWebApi::unused_port());
        } else if (trouble == SelfSigned) {
            // A certificate signed by its own key leads to no authority the client knows, so the
            // handshake has to fail.
            QFile cert_file(test_data_path(QStringLiteral("loopback_self_signed.crt")));
            QFile key_file(test_data_path(QStringLiteral("loopback_self_signed.key")));
            QVERIFY(cert_file.open(QIODevice::ReadOnly) && key_file.open(QIODevice::ReadOnly));
            secure = std::make_unique<FakeWebApi>();
            QVERIFY(secure->listen_tls(QSslCertificate(cert_file.readAll()), QSslKey(key_file.readAll(), QSsl::Rsa)));
            // The default endpoints include a login that succeeds. If the certificate were
            // accepted, the sign-in would go through and the wait for failed would run out.
            secure->install_default_endpoints();
            DEFAULT_PUBLIC_API_URL = secure->base_url();
        } else {
            api_->on("POST", WEB_API_LOGIN_PATH, response);
        }
        // Set up before the request exists, so that a warning from its very start is caught too.
        tarvex::test::LogCapture log;
        LoginApiRequest request("K1ABC", "secret-pw-1234");
        QSignalSpy failed(&request, &LoginApiRequest::failed);
        request.start();
        // One minute is ample for a limit of 1500 ms and far less than the ten minutes that the
        // trickle or the stall would last, so arriving in time shows that the limit did the work.
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 60000);
        settle(LOGIN_THREAD_NAME);
        QCOMPARE(failed.first().first().toString(), message);
        QStringList lines;
        for (const auto& entry : log.entries()) {
            lines << entry.message;
            // Looks at every captured message of any level, not just the expected warning. The
            // password is an unusual text so that it cannot turn up by chance.
            QVERIFY(!entry.message.contains("secret-pw-1234"));
        }
        // Exactly one warning is wanted: a cause logged twice fails like one not logged. All
        // captured lines are joined into the failure text to show what was logged instead.
        QVERIFY2(log.count(QtWarningMsg, logged) == 1, qPrintable(lines.join(" | ")));
        QVERIFY2(!lines.join(" ").contains("Unknown error"), qPrintable(lines.join(" | ")));
    }

    // Chunks with no pause and no end, on the sign-in's own thread: refused at the cap
    // with its true cause in the log, not after gigabytes by a false time-out.
    void endless_chunked_login_reply_is_refused_at_the_cap()
    {
        Response flood = Response::json(200, QByteArray("{\"ok\":true,\"x\":\""));
        flood.endless = true;
        flood.chunked = true;
        api_->on("POST", WEB_API_LOGIN_PATH, flood);
        // Has the fake note the moment at which it had sent as many bytes as the client accepts,
        // for the timing reported below.
        api_->mark_endless_bytes(WEB_API_MAX_BODY_BYTES);
        // Held by pointer so that the capture can be ended in the middle of the test, before the
        // measurements are printed.
        auto log = std::make_unique<tarvex::test::LogCapture>();
        // Must come right before the request, or the peak of an earlier test would be measured.
        tarvex::test::reset_peak_resident();
        LoginApiRequest request("K1ABC", "pw");
        QSignalSpy failed(&request, &LoginApiRequest::failed);
        QElapsedTimer clock;
        clock.start();
        request.start();
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
        const qint64 elapsed = clock.elapsed();
        // A timer started just now serves to read the current time on the reference clock; the
        // difference makes sense because endless_mark_ms() is a time on that clock too. It is
        // reported but not checked.
        QElapsedTimer now;
        now.start();
        const qint64 after_cap_ms = now.msecsSinceReference() - api_->endless_mark_ms();
        // Read before settle(), so bytes sent while waiting for the thread do not add to it.
        const qint64 sent = api_->endless_bytes_sent();
        settle(LOGIN_THREAD_NAME);
        const qint64 peak_kb = tarvex::test::peak_resident_kb();
        const int logged =
            log->count(QtWarningMsg, "Web API call POST /auth/login failed: The reply is larger than 8388608 bytes");
        // The count had to be taken before this, as the entries go with the capture.
        log.reset();
        qInfo("sign-in refused after %lld ms (%lld ms after the cap was sent), %lld bytes sent, peak resident %lld kB",
              elapsed, after_cap_ms, sent, peak_kb);
        QCOMPARE(failed.first().first().toString(), QString("Could not reach the Tarvex account service."));
        QCOMPARE(logged, 1);
        // The cap is 8 MiB and the fake stops by itself at 64 MiB, so a smaller figure shows that
        // the client ended the transfer. The room between is for data already under way in socket
        // buffers.
        QVERIFY2(sent < 64 * 1024 * 1024, qPrintable(QString::number(sent)));
#if !defined(__SANITIZE_ADDRESS__)
        // A value of zero or less is taken as no measurement. The limit is 100 MiB for the whole
        // process; it is left out under AddressSanitizer, whose own bookkeeping adds a lot of
        // resident memory.
        if (peak_kb > 0) {
            QVERIFY2(peak_kb < 100 * 1024, qPrintable(QString::number(peak_kb)));
        }
#endif
    }

    void login_sends_identifier_password_and_client_name()
    {
        api_->install_default_endpoints();
        LoginApiRequest request("K1ABC", QString::fromUtf8(" p\xc3\xa4ss "));
        QSignalSpy succeeded(&request, &LoginApiRequest::succeeded);
        request.start();
        request.start();  // one object serves one call
        QTRY_COMPARE_WITH_TIMEOUT(succeeded.size(), 1, 10000);
        settle(LOGIN_THREAD_NAME);
        // Checked once the thread has ended, when a request from the second start() would have
        // arrived.
        QCOMPARE(api_->requests().size(), 1);
        const FakeWebApi::Request sent = api_->last_request();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.target, QByteArray("/auth/login"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(sent.header("Accept"), QByteArray("application/json"));
        // Compared byte for byte, which fixes the order of the members and the absence of blanks.
        // The client name holds the version number, so a new version needs a new text here.
        QCOMPARE(sent.body,
                 QByteArray("{\"identifier\":\"K1ABC\",\"password\":\" p\\u00e4ss \",\"client_name\":\"Tarvex Desktop 0.2.2\"}"));
    }

    // Password recovery

    void password_reset_outcomes_data()
    {
        // Both signals carry a text here, so unlike in the login table the message is compared for
        // successful rows too.
        QTest::addColumn<Response>("response");
        QTest::addColumn<int>("trouble");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        const QString unreachable = "Could not reach the Tarvex account service.";
        const QString unavailable = "Password recovery is temporarily unavailable.";
        QTest::newRow("ok with message") << Response::json(200, QByteArray("{\"ok\":true,\"message\":\"Mail sent.\"}"))
                                         << int(NoTrouble) << true << "Mail sent.";
        QTest::newRow("ok without message") << Response::json(200, QByteArray("{\"ok\":true}")) << int(NoTrouble)
                                            << true << "Check your registered email.";
        // The service's error text is replaced by a fixed sentence, whereas sign-in would show it.
        // The user therefore does not learn from this form whether an account exists.
        QTest::newRow("server error text never shown")
            << Response::json(200, QByteArray("{\"ok\":false,\"error\":\"No such account.\"}")) << int(NoTrouble)
            << false << unavailable;
        QTest::newRow("404 claiming ok") << Response::json(404, QByteArray("{\"ok\":true,\"message\":\"x\"}"))
                                         << int(NoTrouble) << false << unavailable;
        QTest::newRow("500 HTML") << Response::html(500, "<h1>oops</h1>") << int(NoTrouble) << false << unavailable;
        QTest::newRow("200 list") << Response::json(200, QByteArray("[]")) << int(NoTrouble) << false << unavailable;
        QTest::newRow("200 HTML") << Response::html(200, "<p>hi</p>") << int(NoTrouble) << false << unreachable;
        QTest::newRow("refused") << Response() << int(Refused) << false << unreachable;
        QTest::newRow("time-out") << Response::json(200, QByteArray("{\"ok\":true}")) << int(TimedOut) << false
                                  << unreachable;
    }

    void password_reset_outcomes()
    {
        QFETCH(Response, response);
        QFETCH(int, trouble);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        arrange("POST", WEB_API_PASSWORD_RESET_PATH, response, trouble);
        PasswordResetApiRequest request("k1abc@example.org");
        QSignalSpy succeeded(&request, &PasswordResetApiRequest::succeeded);
        QSignalSpy failed(&request, &PasswordResetApiRequest::failed);
        request.start();
        QTRY_VERIFY_WITH_TIMEOUT(succeeded.size() + failed.size() > 0, 10000);
        settle(PASSWORD_RESET_THREAD_NAME);
        QCOMPARE(succeeded.size() + failed.size(), 1);
        // Choosing the spy by the expected outcome lets one set of comparisons serve both; the sum
        // above has already shown that the other one is empty.
        QSignalSpy& reported = ok ? succeeded : failed;
        QCOMPARE(reported.size(), 1);
        QCOMPARE(reported.first().first().toString(), message);
        // A refused connection leaves no request at the fake to look at.
        if (trouble == NoTrouble) {
            QCOMPARE(api_->last_request().body, QByteArray("{\"identifier\":\"k1abc@example.org\"}"));
        }
    }

    // Photo upload

    void upload_outcomes_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<int>("trouble");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");  // ending in ": ", the error's description follows
        // Upload failures without a usable reply tell the error's description, which differs
        // between systems, so these rows fix the beginning alone.
        const QString prefix = "Could not upload the profile photo: ";
        QTest::newRow("ok") << Response::json(200, QByteArray("{\"ok\":true,\"avatar_url\":\"/a.png\"}"))
                            << int(NoTrouble) << true << "";
        QTest::newRow("413 with error") << Response::json(413, QByteArray("{\"error\":\"Photo too large.\"}"))
                                        << int(NoTrouble) << false << "Photo too large.";
        QTest::newRow("500 HTML") << Response::html(500, "<h1>oops</h1>") << int(NoTrouble) << false
                                  << "Profile photo upload failed.";
        QTest::newRow("200 ok false") << Response::json(200, QByteArray("{\"ok\":false}")) << int(NoTrouble) << false
                                      << "Profile photo upload failed.";
        QTest::newRow("200 list") << Response::json(200, QByteArray("[1]")) << int(NoTrouble) << false
                                  << "Profile photo upload failed.";
        QTest::newRow("200 HTML") << Response::html(200, "<p>hi</p>") << int(NoTrouble) << false << prefix;
        QTest::newRow("refused") << Response() << int(Refused) << false << prefix;
        QTest::newRow("time-out") << Response::json(200, QByteArray("{\"ok\":true}")) << int(TimedOut) << false
                                  << prefix;
    }

    void upload_outcomes()
    {
        QFETCH(Response, response);
        QFETCH(int, trouble);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        arrange("POST", WEB_API_AVATAR_UPLOAD_PATH, response, trouble);
        // The fake's smallest picture, a PNG of 2 x 2 pixels as the decoding test below shows.
        ProfilePhotoUploadRequest request("tok", "K1ABC", FakeWebApi::png_of_size(0));
        QSignalSpy succeeded(&request, &ProfilePhotoUploadRequest::succeeded);
        QSignalSpy failed(&request, &ProfilePhotoUploadRequest::failed);
        request.start();
        QTRY_VERIFY_WITH_TIMEOUT(succeeded.size() + failed.size() > 0, 10000);
        settle(AVATAR_UPLOAD_THREAD_NAME);
        QCOMPARE(succeeded.size() + failed.size(), 1);
        QCOMPARE(succeeded.size(), ok ? 1 : 0);
        if (ok) {
            QCOMPARE(succeeded.first().first().toMap(), parsed(response.body));
            return;
        }
        const QString text = failed.first().first().toString();
        if (message.endsWith(": ")) {
            // Something must follow the colon: the bare prefix, with an empty description, fails.
            QVERIFY2(text.startsWith(message) && text.size() > message.size(), qPrintable(text));
        } else {
            QCOMPARE(text, message);
        }
    }

    void upload_sends_token_callsign_and_base64()
    {
        api_->install_default_endpoints();
        const QByteArray png = FakeWebApi::png_of_size(100);
        ProfilePhotoUploadRequest request("tok-1", " k1abc-l ", png);
        // The callsign is trimmed and put in capitals when the request is made, before start(),
        // and the body below must carry that form.
        QCOMPARE(request.station_callsign(), QString("K1ABC-L"));
        QSignalSpy succeeded(&request, &ProfilePhotoUploadRequest::succeeded);
        request.start();
        QTRY_COMPARE_WITH_TIMEOUT(succeeded.size(), 1, 10000);
        const FakeWebApi::Request sent = api_->last_request();
        QCOMPARE(sent.target, QByteArray("/profile/avatar"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        // toBase64() gives the usual alphabet with padding and without line breaks, so the client
        // must send the picture as one unbroken text.
        QCOMPARE(sent.body, QByteArray("{\"session_token\":\"tok-1\",\"station_callsign\":\"K1ABC-L\",\"image_base64\":\"")
                                + png.toBase64() + "\"}");
        settle(AVATAR_UPLOAD_THREAD_NAME);
    }

    // Photo download

    void download_acceptance_data()
    {
        // A photo is accepted with status 200, media type image/png in any case and with any
        // parameters, at most 5 MiB and a PNG signature; each failing reply below breaks one of
        // these rules or more.
        QTest::addColumn<Response>("response");
        QTest::addColumn<int>("trouble");
        QTest::addColumn<bool>("downloaded");
        const QByteArray png = FakeWebApi::png_of_size(0);
        QByteArray no_signature = png;
        // Writing to the copy detaches it, so png itself keeps its first byte for the rows that
        // follow.
        no_signature[0] = 'X';
        QTest::newRow("PNG") << Response::png(png) << int(NoTrouble) << true;
        QTest::newRow("media type in capitals") << Response::png(png, "IMAGE/PNG") << int(NoTrouble) << true;
        QTest::newRow("media type with parameters") << Response::png(png, "image/png; q=1") << int(NoTrouble) << true;
        // 5242880 is 5 x 1024 x 1024 and still accepted, so the limit is inclusive; the next row,
        // with 5242881 bytes, is refused.
        QTest::newRow("exactly 5 MiB") << Response::png(FakeWebApi::png_of_size(5242880)) << int(NoTrouble) << true;
        QTest::newRow("one byte over") << Response::png(FakeWebApi::png_of_size(5242881)) << int(NoTrouble) << false;
        QTest::newRow("declared far over") << Response::png(FakeWebApi::png_of_size(8 * 1024 * 1024)) << int(NoTrouble)
                                           << false;
        QTest::newRow("byte stream") << Response::png(png, "application/octet-stream") << int(NoTrouble) << false;
        QTest::newRow("no media type") << Response::bytes(200, "", png) << int(NoTrouble) << false;
        QTest::newRow("no PNG signature") << Response::png(no_signature) << int(NoTrouble) << false;
        QTest::newRow("empty") << Response::png("") << int(NoTrouble) << false;
        QTest::newRow("404") << Response::json(404, QByteArray("{\"error\":\"No photo\"}")) << int(NoTrouble) << false;
        // The body would pass every other rule, so the status alone must cause the refusal.
        QTest::newRow("500 with a PNG") << Response::bytes(500, "image/png", png) << int(NoTrouble) << false;
        QTest::newRow("refused") << Response() << int(Refused) << false;
        QTest::newRow("time-out") << Response::png(png) << int(TimedOut) << false;
    }

    void download_acceptance()
    {
        QFETCH(Response, response);
        QFETCH(int, trouble);
        QFETCH(bool, downloaded);
        // The path has the callsign in capitals although the request is given "k1abc": without the
        // conversion the fake would have no such answer ready.
        arrange("GET", "/profiles/K1ABC/avatar", response, trouble);
        ProfilePhotoDownloadRequest request("k1abc", "tok");
        QSignalSpy succeeded(&request, &ProfilePhotoDownloadRequest::succeeded);
        QSignalSpy finished(&request, &ProfilePhotoDownloadRequest::finished);
        // Two separate spies cannot tell which signal came first, so both signals also write into
        // one list.
        QStringList order;
        connect(&request, &ProfilePhotoDownloadRequest::succeeded, this, [&order] { order << "succeeded"; });
        connect(&request, &ProfilePhotoDownloadRequest::finished, this, [&order] { order << "finished"; });
        request.start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        settle(AVATAR_DOWNLOAD_THREAD_NAME);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).toString(), QString("K1ABC"));
        QCOMPARE(finished.first().at(1).toBool(), downloaded);
        QCOMPARE(succeeded.size(), downloaded ? 1 : 0);
        // finished closes every download, good or bad, and must come after succeeded, so that a
        // receiver may tidy up on it.
        QCOMPARE(order.last(), QString("finished"));
        if (downloaded) {
            QCOMPARE(succeeded.first().at(0).toString(), QString("K1ABC"));
            // The photo is handed on as the bytes that came, neither decoded nor packed again.
            QCOMPARE(succeeded.first().at(1).toByteArray(), response.body);
        }
    }

    void endless_download_stops_at_the_limit_data()
    {
        QTest::addColumn<bool>("chunked");
        // Without a length or chunks the body lasts until the connection closes. In neither form
        // does the client learn the size beforehand, so it has to count what arrives.
        QTest::newRow("unframed") << false;
        QTest::newRow("chunked") << true;
    }

    void endless_download_stops_at_the_limit()
    {
        QFETCH(bool, chunked);
        Response endless = Response::png(FakeWebApi::png_of_size(0));
        endless.endless = true;
        endless.chunked = chunked;
        api_->on("GET", "/profiles/K1ABC/avatar", endless);
        ProfilePhotoDownloadRequest request("K1ABC", "tok");
        QSignalSpy finished(&request, &ProfilePhotoDownloadRequest::finished);
        request.start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(finished.first().at(1).toBool(), false);
        // The client went away long before the fake's own 64 MiB stop.
        QTRY_COMPARE_WITH_TIMEOUT(api_->closed_connections(), 1, 5000);
        // 32 MiB is half of the fake's own stop and still over six times the 5 MiB limit, which
        // leaves room for what socket buffers took in before the connection closed.
        QVERIFY2(api_->bytes_sent() < 32 * 1024 * 1024, qPrintable(QString::number(api_->bytes_sent())));
        settle(AVATAR_DOWNLOAD_THREAD_NAME);
    }

    void download_address_and_headers_data()
    {
        QTest::addColumn<QString>("callsign");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<QString>("reported");
        // Blanks at the ends are dropped, and the form in capitals is used both in the path and in
        // the signal.
        QTest::newRow("trimmed and upper-cased") << " k1abc-l " << "tok" << QByteArray("/profiles/K1ABC-L/avatar")
                                                 << QByteArray("Bearer tok") << "K1ABC-L";
        // Encoded, the slash stays part of the callsign; left as it is, it would split the path
        // into one more segment. The signal reports the readable form.
        QTest::newRow("slash encoded") << "ab/c" << "tok" << QByteArray("/profiles/AB%2FC/avatar")
                                       << QByteArray("Bearer tok") << "AB/C";
        // The letter is put in capitals first and then encoded byte by byte: its UTF-8 bytes c3 89
        // become %C3%89. The blank inside is kept and becomes %20.
        QTest::newRow("UTF-8 bytes and blanks encoded")
            << QString::fromUtf8("\xc3\xa9 x") << "tok" << QByteArray("/profiles/%C3%89%20X/avatar")
            << QByteArray("Bearer tok") << QString::fromUtf8("\xc3\x89 X");
        QTest::newRow("unreserved kept") << "a_b.c~d-e" << "tok" << QByteArray("/profiles/A_B.C~D-E/avatar")
                                         << QByteArray("Bearer tok") << "A_B.C~D-E";
        // A bare ? or # would end the path early, and a bare % would look like the start of an
        // encoded byte, so it becomes %25.
        QTest::newRow("query and fragment characters") << "a?b#c%" << "tok" << QByteArray("/profiles/A%3FB%23C%25/avatar")
                                                       << QByteArray("Bearer tok") << "A?B#C%";
        // The header is sent even without a token. The blank after "Bearer" is missing because
        // blanks at the end do not belong to an HTTP header's value.
        QTest::newRow("empty token still sent") << "K1ABC" << "" << QByteArray("/profiles/K1ABC/avatar")
                                                << QByteArray("Bearer") << "K1ABC";
    }

    void download_address_and_headers()
    {
        QFETCH(QString, callsign);
        QFETCH(QString, token);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, authorization);
        QFETCH(QString, reported);
        api_->install_default_endpoints();
        // Answers any callsign, so a wrongly encoded path shows in the comparison of the target,
        // with both texts, and not just as a failed download.
        api_->on_pattern("GET", QRegularExpression("^/profiles/.*/avatar$"),
                         [](const FakeWebApi::Request&) { return Response::png(FakeWebApi::png_of_size(0)); });
        ProfilePhotoDownloadRequest request(callsign, token);
        QSignalSpy finished(&request, &ProfilePhotoDownloadRequest::finished);
        request.start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(finished.first().at(0).toString(), reported);
        QCOMPARE(finished.first().at(1).toBool(), true);
        const FakeWebApi::Request sent = api_->last_request();
        QCOMPARE(sent.method, QByteArray("GET"));
        QCOMPARE(sent.target, target);
        QCOMPARE(sent.header("Accept"), QByteArray("image/png"));
        QCOMPARE(sent.header("Authorization"), authorization);
        QVERIFY(!sent.has_header("Content-Type"));
        QVERIFY(sent.body.isEmpty());
        settle(AVATAR_DOWNLOAD_THREAD_NAME);
    }

    void downloaded_photo_decoding_keeps_the_allocation_limit()
    {
        QCOMPARE(decode_profile_photo(FakeWebApi::png_of_size(0)).size(), QSize(2, 2));
        // Extra bytes in the file do not change the picture: it is still 2 x 2.
        QCOMPARE(decode_profile_photo(FakeWebApi::png_of_size(5000)).size(), QSize(2, 2));
        QVERIFY(decode_profile_photo("not a picture").isNull());
        const QByteArray bomb = png_declaring_huge_picture();
        // Makes sure the file itself is tiny, so the refusal below cannot come from the number of
        // bytes received.
        QVERIFY(bomb.size() < 1000);
        // Refused by its declared size, before any picture memory is taken.
        QVERIFY(decode_profile_photo(bomb).isNull());
    }

    // Announcements

    void announcement_outcomes_data()
    {
        // The titles matter for successful rows alone. A missing member, or a reply that is no
        // object, counts as having no announcements; a member that is there but is not a list
        // counts as a failure.
        QTest::addColumn<Response>("response");
        QTest::addColumn<int>("trouble");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("records in order")
            << Response::json(200, QByteArray("{\"announcements\":[{\"title\":\"a\"},{\"title\":\"b\"}]}"))
            << int(NoTrouble) << true << QStringList({"a", "b"});
        // Items that are not objects are left out one by one, without spoiling the rest of the
        // list.
        QTest::newRow("other items dropped")
            << Response::json(200, QByteArray("{\"announcements\":[1,{\"title\":\"a\"},\"x\",null]}")) << int(NoTrouble)
            << true << QStringList({"a"});
        QTest::newRow("empty list") << Response::json(200, QByteArray("{\"announcements\":[]}")) << int(NoTrouble)
                                    << true << QStringList();
        QTest::newRow("member missing") << Response::json(200, QByteArray("{\"ok\":true}")) << int(NoTrouble) << true
                                        << QStringList();
        QTest::newRow("reply a list") << Response::json(200, QByteArray("[{\"title\":\"a\"}]")) << int(NoTrouble)
                                      << true << QStringList();
        QTest::newRow("reply a number") << Response::json(200, QByteArray("7")) << int(NoTrouble) << true
                                        << QStringList();
        QTest::newRow("member null") << Response::json(200, QByteArray("{\"announcements\":null}")) << int(NoTrouble)
                                     << false << QStringList();
        QTest::newRow("member a record") << Response::json(200, QByteArray("{\"announcements\":{\"title\":\"a\"}}"))
                                         << int(NoTrouble) << false << QStringList();
        QTest::newRow("500 with a list") << Response::json(500, QByteArray("{\"announcements\":[{\"title\":\"a\"}]}"))
                                         << int(NoTrouble) << false << QStringList();
        QTest::newRow("200 HTML") << Response::html(200, "<p>x</p>") << int(NoTrouble) << false << QStringList();
        QTest::newRow("refused") << Response() << int(Refused) << false << QStringList();
        QTest::newRow("time-out") << Response::json(200, QByteArray("{\"announcements\":[]}")) << int(TimedOut) << false
                                  << QStringList();
    }

    void announcement_outcomes()
    {
        QFETCH(Response, response);
        QFETCH(int, trouble);
        QFETCH(bool, succeeded);
        QFETCH(QStringList, titles);
        arrange("GET", WEB_API_ANNOUNCEMENTS_PATH, response, trouble);
        AnnouncementApiRequest request;
        QSignalSpy got(&request, &AnnouncementApiRequest::succeeded);
        QSignalSpy finished(&request, &AnnouncementApiRequest::finished);
        QStringList order;
        connect(&request, &AnnouncementApiRequest::succeeded, this, [&order] { order << "succeeded"; });
        connect(&request, &AnnouncementApiRequest::finished, this, [&order] { order << "finished"; });
        request.start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        settle(ANNOUNCEMENTS_THREAD_NAME);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(got.size(), succeeded ? 1 : 0);
        // finished comes last on both paths; after a failure it is the one signal that comes.
        QCOMPARE(order.last(), QString("finished"));
        if (succeeded) {
            QStringList received;
            for (const QVariant& item : got.first().first().toList()) {
                received << item.toMap().value("title").toString();
            }
            QCOMPARE(received, titles);
        }
        if (trouble == NoTrouble) {
            const FakeWebApi::Request sent = api_->last_request();
            QCOMPARE(sent.method, QByteArray("GET"));
            QCOMPARE(sent.header("Accept"), QByteArray("application/json"));
            // Announcements are fetched without signing in, so no token may be sent along.
            QVERIFY(!sent.has_header("Authorization"));
            QVERIFY(sent.body.isEmpty());
        }
    }

    // Threads and lifetime

    void each_call_runs_on_its_named_thread_data()
    {
        // The thread's name also decides which request class the test makes, so a new row needs a
        // branch of its own there.
        QTest::addColumn<QString>("thread");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("login") << LOGIN_THREAD_NAME << QByteArray("POST") << WEB_API_LOGIN_PATH;
        QTest::newRow("password reset") << PASSWORD_RESET_THREAD_NAME << QByteArray("POST")
                                        << WEB_API_PASSWORD_RESET_PATH;
        QTest::newRow("announcements") << ANNOUNCEMENTS_THREAD_NAME << QByteArray("GET") << WEB_API_ANNOUNCEMENTS_PATH;
        QTest::newRow("upload") << AVATAR_UPLOAD_THREAD_NAME << QByteArray("POST") << WEB_API_AVATAR_UPLOAD_PATH;
        QTest::newRow("download") << AVATAR_DOWNLOAD_THREAD_NAME << QByteArray("GET")
                                  << QString("/profiles/K1ABC/avatar");
    }

    void each_call_runs_on_its_named_thread()
    {
        QFETCH(QString, thread);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        // The 400 ms keep the call running long enough for its thread to be seen in the system's
        // list. For a download this reply is no photo, but here it matters only that the call
        // finishes.
        api_->on(method, path, slow(Response::json(200, QByteArray("{\"ok\":true}")), 400));
        // The five classes share no closer base here than QObject, which is enough to own and
        // delete them; start() has to be called through the exact type.
        std::unique_ptr<QObject> request;
        if (thread == LOGIN_THREAD_NAME) {
            auto* r = new LoginApiRequest("K1ABC", "pw");
            request.reset(r);
            r->start();
        } else if (thread == PASSWORD_RESET_THREAD_NAME) {
            auto* r = new PasswordResetApiRequest("K1ABC");
            request.reset(r);
            r->start();
        } else if (thread == ANNOUNCEMENTS_THREAD_NAME) {
            auto* r = new AnnouncementApiRequest;
            request.reset(r);
            r->start();
        } else if (thread == AVATAR_UPLOAD_THREAD_NAME) {
            // These three bytes are no picture, yet the upload must reach the fake: the count at
            // the end expects one request.
            auto* r = new ProfilePhotoUploadRequest("tok", "K1ABC", "png");
            request.reset(r);
            r->start();
        } else {
            auto* r = new ProfilePhotoDownloadRequest("K1ABC", "tok");
            request.reset(r);
            r->start();
        }
        QTRY_VERIFY_WITH_TIMEOUT(thread_running(thread), 5000);
        if (thread == AVATAR_DOWNLOAD_THREAD_NAME) {
            // settle() abandons download threads, so the call must have finished first. The spy
            // uses the text form of the signal because request is known only as a QObject.
            QSignalSpy finished(request.get(), SIGNAL(finished(QString, bool)));
            QVERIFY(finished.wait(10000));
        }
        // Short-lived: the thread ends with its call (the downloads' when let go of).
        settle(thread);
        QCOMPARE(api_->requests_to(path).size(), 1);
    }

    // Downloads come many at a time in a busy channel: they share at most four threads of
    // their name, kept from one download to the next, and each still reports its own
    // callsign. Left running at exit they are abandoned like any call.
    void photo_downloads_share_kept_threads()
    {
        api_->on_pattern("GET", QRegularExpression("^/profiles/.*/avatar$"),
                         [](const FakeWebApi::Request&) { return slow(Response::png(FakeWebApi::png_of_size(0)), 300); });
        // Counts list entries equal to the shortened name, so it gives the number of threads and
        // not just whether there is one.
        const auto download_threads = [] { return thread_names().count(AVATAR_DOWNLOAD_THREAD_NAME.left(15)); };
        {
            // One download alone, in a block of its own: the request object is gone before the
            // count, so the thread that remains is not held by it.
            ProfilePhotoDownloadRequest first("K1ONE", "tok");
            QSignalSpy finished(&first, &ProfilePhotoDownloadRequest::finished);
            first.start();
            QVERIFY(finished.wait(10000));
        }
        QCOMPARE(download_threads(), 1);  // kept after its call
        std::vector<std::unique_ptr<ProfilePhotoDownloadRequest>> requests;
        QStringList reported;
        QElapsedTimer waited;
        // Started before the first download. The 850 ms asked for below lie between the 3 x 300 =
        // 900 ms of four threads and the 2 x 300 = 600 ms of five.
        waited.start();
        for (int i = 0; i < 9; ++i) {
            requests.push_back(std::make_unique<ProfilePhotoDownloadRequest>(QStringLiteral("K%1DL").arg(i), "tok"));
            connect(requests.back().get(), &ProfilePhotoDownloadRequest::finished, this,
                    [&reported](const QString& callsign, bool downloaded) {
                        if (downloaded) {
                            // Failed downloads are not noted, so the wait for nine entries also
                            // requires nine successes.
                            reported << callsign;
                        }
                    });
            requests.back()->start();
        }
        QTRY_COMPARE_WITH_TIMEOUT(reported.size(), 9, 15000);
        // Nine 300 ms answers take three rounds on four threads (two on five); a load only
        // adds to it.
        QVERIFY2(waited.elapsed() >= 850, qPrintable(QString::number(waited.elapsed())));
        // Which download ends first depends on the threads, so the names are put in order before
        // they are compared.
        reported.sort();
        QCOMPARE(reported, QStringList({"K0DL", "K1DL", "K2DL", "K3DL", "K4DL", "K5DL", "K6DL", "K7DL", "K8DL"}));
        // Kept, not more than four. Counted once they settle: the system may list a thread
        // that has just ended beside the one that replaced it.
        QTRY_VERIFY_WITH_TIMEOUT(download_threads() >= 1 && download_threads() <= 4, 2000);
        // The first download and the nine after it, each sent once.
        QCOMPARE(api_->requests().size(), 10);

        // An answer that comes, and a time-out that falls, only long after the wait for
        // the threads: the call is abandoned, its thread ends, and the wait is not used up.
        set_web_api_timeout_override_ms(600000);
        // Registered for the same pattern as before; the new answer has to take the place of the
        // 300 ms one for the call to hang.
        api_->on_pattern("GET", QRegularExpression("^/profiles/.*/avatar$"),
                         [](const FakeWebApi::Request&) { return slow(Response::png(FakeWebApi::png_of_size(0)), 600000); });
        ProfilePhotoDownloadRequest late("K9END", "tok");
        QSignalSpy finished(&late, &ProfilePhotoDownloadRequest::finished);
        late.start();
        // Request number 11 has reached the fake, so the call is certainly under way when it is
        // abandoned.
        QTRY_COMPARE_WITH_TIMEOUT(api_->requests().size(), 11, 5000);
        // The check allows half of this, 60 seconds: a return in that time cannot come from the
        // wait running out, nor from the answer or the time-out after 600 seconds.
        constexpr int wait_ms = 120000;
        QElapsedTimer clock;
        clock.start();
        abandon_web_api_threads(wait_ms);
        QVERIFY2(clock.elapsed() < wait_ms / 2, qPrintable(QString::number(clock.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(!thread_running(AVATAR_DOWNLOAD_THREAD_NAME), 10000);
        QCoreApplication::processEvents();
        // late still exists at this point, so the missing signal is due to the abandoned call and
        // not to a destroyed sender.
        QCOMPARE(finished.size(), 0);
    }

    void destroyed_receiver_is_not_called()
    {
        // The 200 ms give the deletion below, set off by the arrival of the request, time to
        // happen before the answer.
        api_->on("POST", WEB_API_LOGIN_PATH, slow(Response::json(200, kLoginOk), 200));
        LoginApiRequest request("K1ABC", "pw");
        // Stays connected when the window is gone and so proves that the signal was emitted;
        // without it, zero calls could simply mean that no reply came.
        QSignalSpy succeeded(&request, &LoginApiRequest::succeeded);
        int calls = 0;
        auto* window = new QObject;
        // The window is the context of both connections, so Qt cuts them when it is deleted,
        // although the lambdas touch nothing but calls.
        connect(&request, &LoginApiRequest::succeeded, window, [&calls] { ++calls; });
        connect(&request, &LoginApiRequest::failed, window, [&calls] { ++calls; });
        // The window is the context here too, so the connection goes with it and a further request
        // could not delete it twice.
        connect(api_, &FakeWebApi::request_received, window, [window] { delete window; });
        request.start();
        QTRY_COMPARE_WITH_TIMEOUT(succeeded.size(), 1, 10000);
        settle(LOGIN_THREAD_NAME);
        QCOMPARE(calls, 0);
    }

    void destroyed_request_delivers_nothing()
    {
        api_->on("POST", WEB_API_LOGIN_PATH, slow(Response::json(200, kLoginOk), 200));
        auto* request = new LoginApiRequest("K1ABC", "pw");
        int calls = 0;
        connect(request, &LoginApiRequest::succeeded, this, [&calls] { ++calls; });
        connect(request, &LoginApiRequest::failed, this, [&calls] { ++calls; });
        // The pointer is captured by reference, so setting it to null tells the test below that
        // the request was deleted while its call was waiting for the answer.
        connect(api_, &FakeWebApi::request_received, this, [&request] {
            delete request;
            request = nullptr;
        });
        request->start();
        QTRY_VERIFY_WITH_TIMEOUT(request == nullptr, 10000);
        // Once the connection is closed and the thread has ended the call is over, so the count of
        // zero below is final.
        QTRY_COMPARE_WITH_TIMEOUT(api_->closed_connections(), 1, 10000);
        settle(LOGIN_THREAD_NAME);
        QCOMPARE(calls, 0);
    }

    void calls_running_at_exit_are_abandoned()
    {
        // The answer would come, and the time-out fall, long after the wait for the
        // threads: the call is abandoned, its thread ends, and the wait is not used up.
        set_web_api_timeout_override_ms(600000);
        api_->on("POST", WEB_API_LOGIN_PATH, slow(Response::json(200, kLoginOk), 600000));
        LoginApiRequest request("K1ABC", "pw");
        QSignalSpy succeeded(&request, &LoginApiRequest::succeeded);
        QSignalSpy failed(&request, &LoginApiRequest::failed);
        request.start();
        // Abandoning a call that had not yet begun would prove little, so the test waits until the
        // fake has the request.
        QTRY_COMPARE_WITH_TIMEOUT(api_->requests().size(), 1, 5000);
        constexpr int wait_ms = 120000;
        QElapsedTimer clock;
        clock.start();
        // Called directly and not through settle(), because the time it takes is what is measured.
        abandon_web_api_threads(wait_ms);
        QVERIFY2(clock.elapsed() < wait_ms / 2, qPrintable(QString::number(clock.elapsed())));
        // The system may take a moment more to drop the ended thread from its list.
        QTRY_VERIFY_WITH_TIMEOUT(!thread_running(LOGIN_THREAD_NAME), 10000);
        QCoreApplication::processEvents();
        // An abandoned call reports neither success nor failure, though its request object is
        // still there to do so.
        QCOMPARE(succeeded.size() + failed.size(), 0);
    }
};

// Runs without a display, on a QCoreApplication, which provides the event loop that the signals
// need. The moc file must be included below because the Q_OBJECT class is declared in this source
// file and not in a header.
QTEST_GUILESS_MAIN(WebApiRequestsTest)
#include "tst_web_api_requests.moc"
