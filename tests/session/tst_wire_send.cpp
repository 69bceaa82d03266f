// Writing lines: the outgoing size cap, the not-connected guard, failed and stalled
// writes, and whole lines from concurrent writers.
#include "support/wire_harness.h"

#include <QJsonDocument>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// This text becomes the data of the connection_lost event when a write fails. The returned
// SendResult carries its own error, which gives the cause.
const QString kFailureText = QStringLiteral("Unable to send station action");

// A message whose line, newline included, is exactly `line_length` bytes.
JsonObject message_with_line_length(qsizetype line_length)
{
    // Measures the line with an empty avatar_data and adds 1 for the newline. Each A needs no
    // escape and so adds exactly one byte. The requested length must not be less than this
    // overhead.
    const qsizetype overhead = JsonObject{{"type", "update_channel"}, {"avatar_data", ""}}.to_json().size() + 1;
    return JsonObject{{"type", "update_channel"}, {"avatar_data", QString(line_length - overhead, QLatin1Char('A'))}};
}

// The long interval keeps the ping thread out of the way, so that the write meeting a broken or
// full socket is the test's own send_json.
WireTimings without_pings()
{
    WireTimings timings = WireHarness::fast_timings();
    timings.ping_interval = 600;
    return timings;
}

// A TCP listener that accepts one client, confirms its login and then never reads.
class StalledServer {
public:
    // The port stays 0 in the zeroed address, so the system picks a free one, and getsockname then
    // reads back which. Binding to loopback keeps the listener on this machine.
    StalledServer()
    {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listen_fd_, 1);
        socklen_t length = sizeof(address);
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~StalledServer()
    {
        // The client descriptor is -1 until a connection was accepted and again after hang_up().
        if (client_fd_ >= 0) {
            ::close(client_fd_);
        }
        ::close(listen_fd_);
    }
    int port() const { return port_; }
    // Closes its end with the unread bytes still in it: the client's writes fail.
    void hang_up()
    {
        if (client_fd_ >= 0) {
            ::close(client_fd_);
            // Marks the descriptor as closed, so the destructor does not close the same number
            // again when it may already belong to something else.
            client_fd_ = -1;
        }
    }
    bool accept_and_confirm_login()
    {
        // Waits at most 5 s, so a client that never connects fails the test instead of blocking it
        // in accept().
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) {
            return false;
        }
        client_fd_ = ::accept(listen_fd_, nullptr, nullptr);
        const QByteArray login_ok = "{\"type\":\"login_ok\"}\n";
        // The answer goes out without reading the login, which stays in the receive buffer.
        // MSG_NOSIGNAL turns a closed connection into an error return where SIGPIPE would end the
        // test program.
        return ::send(client_fd_, login_ok.constData(), login_ok.size(), MSG_NOSIGNAL) == login_ok.size();
    }

private:
    int listen_fd_ = -1;
    int client_fd_ = -1;
    int port_ = 0;
};

}  // namespace

// Most tests check three things together: the SendResult given to the caller, what the server
// received, and the events posted. A failed write has to agree in all of them.
class WireSendTest : public QObject {
    Q_OBJECT

private slots:
    void outgoing_size_limit_data()
    {
        QTest::addColumn<qsizetype>("line_length");
        QTest::addColumn<bool>("sent");
        // For outgoing lines the newline counts towards the limit, so the largest text is 4194303
        // bytes, one less than for an incoming line.
        QTest::newRow("4194304 bytes with the newline") << MAX_MESSAGE_BYTES << true;
        QTest::newRow("4194305 bytes with the newline") << MAX_MESSAGE_BYTES + 1 << false;
    }

    void outgoing_size_limit()
    {
        QFETCH(qsizetype, line_length);
        QFETCH(bool, sent);
        WireHarness h;
        QVERIFY(h.login());
        const JsonObject message = message_with_line_length(line_length);
        // Confirms that the message built above has the intended length; without this the row
        // might not test the limit at all.
        QCOMPARE(TarvexClient::encode_message(message).size(), line_length);

        const SendResult result = h.client->send_json(message, kFailureText);
        // Whatever happened to the big line, the connection still carries the next one.
        QVERIFY(h.client->send_json(JsonObject{{"type", "chat"}, {"text", QString::fromUtf8("caf\xc3\xa9")}}, kFailureText)
                    .sent());
        // Waiting for the later line makes the counts below final: a big line that was sent would
        // have arrived before it.
        QVERIFY(h.voice.wait_for_message("chat", 1, 10000));
        // QJsonDocument sorts the keys, so text comes before type here. The raw line checked next
        // keeps the order in which they were given and has the accented letter as an ASCII escape.
        QCOMPARE(QJsonDocument(h.voice.last("chat")).toJson(QJsonDocument::Compact),
                 QByteArray("{\"text\":\"caf\xc3\xa9\",\"type\":\"chat\"}"));
        QVERIFY(h.voice.lines().contains("{\"type\":\"chat\",\"text\":\"caf\\u00e9\"}"));
        if (sent) {
            QVERIFY(result.sent());
            QCOMPARE(h.voice.count("update_channel"), 1);
            // The server's lines are kept without their newline, so it is cut off before
            // comparing.
            QVERIFY(h.voice.lines().contains(TarvexClient::encode_message(message).chopped(1)));
        } else {
            // A line over the limit is refused before anything is written, so it costs the caller
            // this message but not the connection.
            QCOMPARE(result.status, SendResult::Status::TooLarge);
            QCOMPARE(result.error, QStringLiteral("Message is too large"));
            QCOMPARE(h.voice.count("update_channel"), 0);
        }
        h.collect();
        QCOMPARE(h.types(), (QStringList{"connecting", "connected"}));
        QVERIFY(h.client->connected());
    }

    void nothing_is_written_while_not_connected()
    {
        WireHarness h;
        const JsonObject chat{{"type", "chat"}, {"text", "hello"}};
        QCOMPARE(h.client->send_json(chat, kFailureText).status, SendResult::Status::NotConnected);

        // Without a handler the server leaves the login unanswered. The client then has an open
        // socket but no confirmed login, which must still count as not connected.
        h.voice.on("login", nullptr);
        QVERIFY(h.start());
        QVERIFY(h.voice.wait_for_message("login"));
        QCOMPARE(h.client->send_json(chat, kFailureText).status, SendResult::Status::NotConnected);
        h.client->disconnect(true);
        QCOMPARE(h.client->send_json(chat, kFailureText).status, SendResult::Status::NotConnected);

        h.voice.on("login", [](const QJsonObject&) { return FakeVoiceServer::line("{'type':'login_ok'}"); });
        QVERIFY(h.start());
        QVERIFY(h.wait_for_event("connected"));
        h.client->disconnect(true);
        QCOMPARE(h.client->send_json(chat, kFailureText).status, SendResult::Status::NotConnected);
        QCOMPARE(h.voice.count("chat"), 0);
        h.collect();
        // The attempt given up before its login was confirmed leaves only connecting; disconnected
        // is posted just for the one that had connected.
        QCOMPARE(h.types(), (QStringList{"connecting", "connecting", "connected", "disconnected"}));
    }

    void failed_write_posts_one_connection_lost()
    {
        WireHarness h(without_pings());
        QVERIFY(h.login());
        // Set up after the login, which itself needs working writes.
        BrokenWrites broken(*h.client);
        QVERIFY(broken.ok());
        const SendResult failed = h.client->send_json(JsonObject{{"type", "ptt_start"}}, kFailureText);
        QCOMPARE(failed.status, SendResult::Status::Failed);
        QVERIFY(!failed.error.isEmpty());
        // The state has already changed when the failing call returns, so the next send is turned
        // away as NotConnected. Its different text lets the last check show that the event came
        // from the first failure.
        QVERIFY(!h.client->connected());
        QCOMPARE(h.client->send_json(JsonObject{{"type", "ptt_stop"}}, QStringLiteral("other text")).status,
                 SendResult::Status::NotConnected);
        QVERIFY(h.wait_for_worker_end());
        QCOMPARE(h.types(), (QStringList{"connecting", "connected", "connection_lost"}));
        QCOMPARE(h.data_of("connection_lost").toString(), kFailureText);
    }

    // A server that never reads holds a writer only for the connection's send time-out:
    // the write fails while the server is still connected and still not reading, which
    // a writer that waited for the server to read would never see.
    void stalled_server_cannot_block_a_writer()
    {
        // Declared before the harness and therefore destroyed after it, so the server's sockets
        // outlive the client.
        StalledServer server;
        WireHarness h(without_pings());
        QVERIFY(h.client->connect(QStringLiteral("127.0.0.1"), server.port(), WireHarness::STATION, WireHarness::TOKEN));
        // connect() returns before the login is done, which lets this same thread go on to play
        // the server.
        QVERIFY(server.accept_and_confirm_login());
        QVERIFY(h.wait_for_event("connected"));
        // The socket waits the send time-out it was given, not the longer default.
        timeval waits{};
        socklen_t size = sizeof(waits);
        QCOMPARE(::getsockopt(TarvexClientTestPeer::descriptor(*h.client), SOL_SOCKET, SO_SNDTIMEO, &waits, &size), 0);
        const double waits_seconds = double(waits.tv_sec) + double(waits.tv_usec) / 1e6;
        // Allows a small difference, because the kernel may round the time-out to its own clock
        // ticks.
        QVERIFY2(qAbs(waits_seconds - without_pings().send_timeout) < 0.01, qPrintable(QString::number(waits_seconds)));

        const JsonObject big = message_with_line_length(MAX_MESSAGE_BYTES);
        std::atomic<bool> done{false};
        SendResult result;
        std::thread writer([&] {
            // Eight messages of 4 MiB make 32 MiB, meant to be more than the socket buffers take
            // in. The loop stops at the first failure, so result keeps that one. A new SendResult
            // has to count as sent for the loop to begin.
            for (int i = 0; i < 8 && result.sent(); ++i) {
                result = h.client->send_json(big, kFailureText);
            }
            done = true;
        });
        // Only the atomic flag is read while the writer runs; result is not touched here until
        // after the join.
        const bool returned = QTest::qWaitFor([&] { return done.load(); }, 60000);
        if (!returned) {
            server.hang_up();  // frees the writer, so the failure can be told
        }
        // Has to come before the check below. A failing QVERIFY2 returns from the function, and
        // destroying a thread that was not joined ends the whole program.
        writer.join();
        QVERIFY2(returned, "a server that never reads blocked the writer");
        QCOMPARE(result.status, SendResult::Status::Failed);
        QCOMPARE(result.error, QStringLiteral("Timed out writing to the server"));
        QVERIFY(h.wait_for_worker_end());
        QCOMPARE(h.types(), (QStringList{"connecting", "connected", "connection_lost"}));
        QCOMPARE(h.data_of("connection_lost").toString(), kFailureText);
    }

    void concurrent_writers_keep_lines_whole()
    {
        WireTimings timings = WireHarness::fast_timings();
        // Makes the ping thread a fourth writer that competes with the three below.
        timings.ping_interval = 0.001;
        WireHarness h(timings);
        QVERIFY(h.login());
        constexpr int writers = 3;
        constexpr int per_writer = 60;
        // Long lines keep each write busy for longer, which gives the threads more chance to
        // overlap.
        const QString padding(20000, QLatin1Char('z'));
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w) {
            // The writer number is copied because the loop variable changes; the rest can be
            // captured by reference since the threads are joined before it goes away.
            threads.emplace_back([&, w] {
                for (int i = 0; i < per_writer; ++i) {
                    h.client->send_json(JsonObject{{"type", "chat"}, {"writer", w}, {"n", i}, {"text", padding}},
                                        kFailureText);
                }
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        // 3 writers with 60 messages each make 180. The results of send_json are not looked at, so
        // this count is what shows a lost message.
        QVERIFY(h.voice.wait_for_message("chat", writers * per_writer, 10000));
        std::vector<int> next(writers, 0);
        for (const QByteArray& line : h.voice.lines()) {
            QJsonParseError error;
            // Two lines mixed into each other would not parse as JSON.
            const QJsonObject message = QJsonDocument::fromJson(line, &error).object();
            QCOMPARE(error.error, QJsonParseError::NoError);
            if (message.value("type") == QLatin1String("chat")) {
                const int w = message.value("writer").toInt();
                // Writers may interleave freely, but the numbers of each must arrive as 0, 1, 2
                // and so on, so a lost, repeated or reordered line is caught.
                QCOMPARE(message.value("n").toInt(), next[w]++);
            }
        }
        // On a loaded machine the pinger may get its first turn only after the writers.
        QVERIFY(h.voice.wait_for_message("ping", 1, 5000));
        QVERIFY(h.client->connected());
    }

    void voice_frames_skip_nagle()
    {
        WireHarness h;
        QVERIFY(h.login());
        int nodelay = 0;
        socklen_t length = sizeof(nodelay);
        // Reads the option back from the live socket. With Nagle's algorithm on, a small write
        // could be held until earlier data is acknowledged, which would delay voice.
        QCOMPARE(::getsockopt(TarvexClientTestPeer::descriptor(*h.client), IPPROTO_TCP, TCP_NODELAY, &nodelay, &length), 0);
        QCOMPARE(nodelay, 1);
    }
};

QTEST_GUILESS_MAIN(WireSendTest)
#include "tst_wire_send.moc"
