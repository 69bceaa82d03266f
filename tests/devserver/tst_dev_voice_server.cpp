// The development server's voice server at the line level: login checks, the floor
// and its queue, what is relayed to whom, and what a station leaving changes.
#include "support/dev_server.h"
#include "support/test_data.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QtTest>
#include <functional>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// A bare wire peer, read and written from the test's thread.
class LineClient {
public:
    // Blocks for up to two seconds to connect. A failed connection isn't reported here; it shows
    // up later, when next() returns nothing.
    explicit LineClient(quint16 port)
    {
        socket_.connectToHost(QHostAddress::LocalHost, port);
        socket_.waitForConnected(2000);
    }

    // Writes one message as one line. Compact JSON escapes line breaks inside strings, so the
    // added newline is the only one on the wire and can serve as the end mark.
    void send(const QJsonObject& message)
    {
        socket_.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
        // The test thread runs no event loop while a test function executes, so the bytes are
        // pushed out here and not left in the socket's write buffer.
        socket_.waitForBytesWritten(2000);
    }

    // The first unread message of this type (and station, when given).
    std::optional<QJsonObject> next(const QString& type, const QString& station = QString(), int timeout_ms = 3000)
    {
        // One timer covers the whole call, however many reads it takes, so a stream of other
        // messages can't stretch the timeout.
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            // Oldest first, and only the match is taken out. Messages passed over stay unread, so
            // a test may ask for types in another order than they came.
            for (qsizetype i = 0; i < unread_.size(); ++i) {
                const QJsonObject& message = unread_.at(i);
                if (message.value("type").toString() == type
                    && (station.isEmpty() || message.value("station").toString() == station)) {
                    return unread_.takeAt(i);
                }
            }
            // With a timeout of 0 the lines already read are searched once and the socket isn't
            // touched, since 0 minus the elapsed time is never above 0.
            const qint64 left = timeout_ms - waited.elapsed();
            if (left <= 0 || !read_more(static_cast<int>(left))) {
                return std::nullopt;
            }
        }
    }

    // Nothing of this type arrives within the time.
    bool none(const QString& type, int within_ms = 300)
    {
        // Success costs the full wait, unless the connection ends sooner. A message of this type
        // that was already unread makes it fail at once, and is consumed.
        return !next(type, QString(), within_ms);
    }

    // Waits for the connection to end while still collecting what arrives, so lines sent just
    // before the close can be asked for afterwards.
    bool closed_by_server(int timeout_ms = 3000)
    {
        QElapsedTimer waited;
        waited.start();
        while (socket_.state() == QAbstractSocket::ConnectedState && waited.elapsed() < timeout_ms) {
            // The read is what lets the socket notice the disconnect, as no event loop does it.
            // Slices of 50 ms let the loop look at the state and the time limit in between.
            read_more(50);
        }
        return socket_.state() != QAbstractSocket::ConnectedState;
    }

    // Drops the connection without a leave or stop message, which is how the tests imitate a
    // station whose link breaks.
    void close() { socket_.abort(); }

    // Reads what has come and throws away the messages of this type.
    void discard(const QString& type)
    {
        // Reads until nothing new comes for 1 ms. Messages of other types are kept in unread_, and
        // a half-received line stays in buffer_ for the next read.
        while (read_more(1)) {
        }
        unread_.removeIf([&type](const QJsonObject& message) { return message.value("type").toString() == type; });
    }

private:
    // Moves the available bytes into buffer_ and every complete line into unread_. True means that
    // bytes came, not that a message is complete, so callers have to search again or keep looping.
    bool read_more(int timeout_ms)
    {
        // Bytes already waiting are taken first; waitForReadyRead() would otherwise wait for
        // further data although there is something to read.
        if (!socket_.bytesAvailable() && !socket_.waitForReadyRead(timeout_ms)) {
            return false;
        }
        buffer_.append(socket_.readAll());
        qsizetype newline;
        // One read may bring several lines or part of one. With "{a}\n{b" the newline is at 3:
        // three bytes are parsed, four are removed, and "{b" waits for its remainder.
        while ((newline = buffer_.indexOf('\n')) >= 0) {
            // A line that isn't a JSON object becomes an empty object, whose type reads as an
            // empty string and so matches no real type.
            unread_.append(QJsonDocument::fromJson(buffer_.left(newline)).object());
            buffer_.remove(0, newline + 1);
        }
        return true;
    }

    QTcpSocket socket_;
    // Bytes after the last newline, kept between reads.
    QByteArray buffer_;
    // Parsed messages in order of arrival that no call has taken yet.
    QList<QJsonObject> unread_;
};

// Signs the account in and has a ticket issued for the station, which may be a link identity of
// that account. Returns an empty string when no ticket is issued.
QString ticket_for(DevServerThread& server, const QString& account, const QString& station)
{
    QString ticket;
    // The accounts are reached through run(), and the lambda writes to a local by reference, so
    // the result is there only because run() has finished when it returns.
    server.run([&](DevServer& dev) {
        // The account must exist and accept TEST_PASSWORD, because the sign-in result is
        // dereferenced directly. Accounts loaded from a file need that password set first.
        const QString token = *dev.accounts().sign_in(account, DevServerThread::TEST_PASSWORD);
        ticket = dev.accounts().issue_ticket(token, station).value_or(QString());
    });
    return ticket;
}

// Every client sends the same version and device id, so logins differ only in station, ticket and
// the takeover flag.
QJsonObject login_line(const QString& station, const QString& ticket, bool takeover = false)
{
    return QJsonObject{{"type", "login"},
                       {"station", station},
                       {"login_ticket", ticket},
                       {"version", "0.2.2"},
                       {"device_id", "00112233445566778899aabbccddeeff"},
                       {"takeover_existing_session", takeover}};
}

// Uses the station name as the account name too, so it suits personal callsigns only. A link
// identity such as K1ALF-L has to build its login from ticket_for() with its account. Returns null
// when no login_ok comes.
std::unique_ptr<LineClient> signed_in(DevServerThread& server, const QString& station)
{
    auto client = std::make_unique<LineClient>(server.voice_port());
    client->send(login_line(station, ticket_for(server, station, station)));
    // Only login_ok is consumed. Whatever else the login brings, such as channel_list or
    // friend_state, stays unread for the test to fetch.
    return client->next("login_ok") ? std::move(client) : nullptr;
}

// Signs in and enters a channel, returning null if either step fails, so a test can check several
// clients in one condition.
std::unique_ptr<LineClient> joined(DevServerThread& server, const QString& station, const QString& channel_id)
{
    auto client = signed_in(server, station);
    if (!client) {
        return nullptr;
    }
    client->send(QJsonObject{{"type", "join_channel"}, {"channel_id", channel_id}});
    return client->next("channel_joined") ? std::move(client) : nullptr;
}

// The latest friend_state a client got, once one matching `ready` has come.
std::optional<QJsonObject> friend_state_until(LineClient& client, const std::function<bool(const QJsonObject&)>& ready)
{
    std::optional<QJsonObject> state;
    do {
        // States that don't match are consumed, so a later wait sees only newer ones. Each round
        // has its own three seconds; the result is empty once no further friend_state comes.
        state = client.next("friend_state");
    } while (state && !ready(*state));
    return state;
}

// Takes the friends or outgoing list of a friend_state and keeps its order. A missing list gives
// an empty result, because toArray() returns an empty array for it.
QStringList names(const QJsonValue& list)
{
    QStringList out;
    for (const QJsonValue& item : list.toArray()) {
        out << item.toObject().value("name").toString();
    }
    return out;
}

// Gives an empty string for someone who isn't in the friends list, which equals none of the
// statuses the tests wait for.
QString status_of(const QJsonObject& state, const QString& name)
{
    for (const QJsonValue& item : state.value("friends").toArray()) {
        if (item.toObject().value("name").toString() == name) {
            return item.toObject().value("status").toString();
        }
    }
    return QString();
}

// The packet travels as base64 text within the JSON line. The channel is fixed, so the sender is
// expected to be in the worldwide channel.
QJsonObject voice_line(int sequence, const QByteArray& packet)
{
    return QJsonObject{{"type", "voice"}, {"sequence", sequence}, {"codec", "opus"},
                       {"channel_id", WORLDWIDE_CHANNEL_ID}, {"audio", QString::fromLatin1(packet.toBase64())}};
}

// Accepts plain strings as well as objects, of which it takes the station. An object without a
// station still adds an empty string, so the size always equals the number of entries.
QStringList texts(const QJsonValue& list)
{
    QStringList out;
    for (const QJsonValue& item : list.toArray()) {
        out.append(item.isObject() ? item.toObject().value("station").toString() : item.toString());
    }
    return out;
}

}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Each test starts its own DevServerThread, so no login, friendship or channel carries
// over to another. The .moc include at the end is needed because the Q_OBJECT class is defined in
// a .cpp file.
class DevVoiceServerTest : public QObject {
    Q_OBJECT

private slots:
    // An empty ticket_station means that the login carries no ticket. With reuse set, another
    // client spends the ticket before the tested login.
    void login_refusals_data()
    {
        QTest::addColumn<QString>("ticket_station");
        QTest::addColumn<QString>("login_station");
        QTest::addColumn<bool>("reuse");
        QTest::addColumn<QString>("error");
        QTest::newRow("no ticket") << QString() << "K1ALF" << false << DEV_BAD_TICKET_TEXT;
        QTest::newRow("ticket used twice") << "K1ALF" << "K1ALF" << true << DEV_BAD_TICKET_TEXT;
        // The ticket is genuine and the account owns both stations, yet it was issued for K1ALF-L
        // and is shown by K1ALF, so the error is a different one.
        QTest::newRow("ticket of another station of the account")
            << "K1ALF-L" << "K1ALF" << false
            << QStringLiteral("Login rejected: the ticket was issued for another station.");
    }

    void login_refusals()
    {
        QFETCH(QString, ticket_station);
        QFETCH(QString, login_station);
        QFETCH(bool, reuse);
        QFETCH(QString, error);
        DevServerThread server;
        const QString ticket = ticket_station.isEmpty() ? QString() : ticket_for(server, "K1ALF", ticket_station);
        if (reuse) {
            // Scoped to this block, so its connection is gone before the tested client connects;
            // the ticket stays spent.
            LineClient first(server.voice_port());
            first.send(login_line(login_station, ticket));
            QVERIFY(first.next("login_ok"));
        }
        // The ping goes out ahead of the login on the same connection, so an answer to it would be
        // among the lines read up to the close.
        LineClient client(server.voice_port());
        // Nothing but the login is answered before it.
        client.send(QJsonObject{{"type", "ping"}, {"id", "1-1"}});
        client.send(login_line(login_station, ticket));
        const std::optional<QJsonObject> refusal = client.next("error");
        QVERIFY(refusal);
        QCOMPARE(refusal->value("message").toString(), error);
        QVERIFY(client.closed_by_server());
        // After the close all that arrived has been read, so a timeout of 0 is enough to look
        // through the unread lines.
        QVERIFY(client.none("pong", 0));
        QVERIFY(client.none("login_ok", 0));
        // The recorded login never shows the ticket.
        for (const QJsonObject& login : server.traffic().messages("login")) {
            // A field that is blank and one that is absent both read as an empty string here.
            QCOMPARE(login.value("login_ticket").toString(), QString());
        }
    }

    // Three logins for one station: the second is refused while the first is active, and the third
    // takes the session over because it asks to.
    void a_station_signed_in_twice()
    {
        DevServerThread server;
        std::unique_ptr<LineClient> first = signed_in(server, "W2BRV");
        QVERIFY(first);
        const std::optional<QJsonObject> list = first->next("channel_list");
        QVERIFY(list);
        // Only the number of entries matters here; texts() returns one string for each channel
        // whatever it contains.
        QVERIFY(texts(list->value("channels")).size() >= 2);

        LineClient second(server.voice_port());
        // Each attempt gets a new ticket, since a used one would be refused for that reason and
        // hide the check on the active station.
        second.send(login_line("W2BRV", ticket_for(server, "W2BRV", "W2BRV")));
        QCOMPARE(second.next("error")->value("message").toString(), DEV_STATION_ACTIVE_TEXT);
        // The refused login must leave the first session working, so its ping still gets an answer
        // with the same id.
        first->send(QJsonObject{{"type", "ping"}, {"id", "7-1"}});
        QCOMPARE(first->next("pong")->value("id").toString(), QStringLiteral("7-1"));

        LineClient third(server.voice_port());
        third.send(login_line("W2BRV", ticket_for(server, "W2BRV", "W2BRV"), true));
        QVERIFY(third.next("login_ok"));
        QCOMPARE(first->next("session_replaced")->value("message").toString(), DEV_SESSION_REPLACED_TEXT);
        QVERIFY(first->closed_by_server());
        // The replaced session and the new one share a name, so one entry shows that the old one
        // was removed and not just disconnected.
        QCOMPARE(server.stations(), QStringList{"W2BRV"});
    }

    // Follows the floor through its life: granted to A, queued for by B and C, passed to B on
    // release, and passed to A when B's connection breaks. The steps build on each other, so the
    // order of sends and reads matters.
    void one_transmitter_and_a_queue()
    {
        DevServerThread server;
        auto a = joined(server, "K1ALF", WORLDWIDE_CHANNEL_ID);
        auto b = joined(server, "W2BRV", WORLDWIDE_CHANNEL_ID);
        auto c = joined(server, "N3CHZ", WORLDWIDE_CHANNEL_ID);
        QVERIFY(a && b && c);

        a->send(QJsonObject{{"type", "ptt_start"}, {"channel_id", WORLDWIDE_CHANNEL_ID}});
        QCOMPARE(a->next("ptt_ack")->value("state").toString(), QStringLiteral("transmitting"));
        // The holder is told as well, so a client can rely on ptt_state for everyone, itself
        // included.
        for (LineClient* member : {a.get(), b.get(), c.get()}) {
            const std::optional<QJsonObject> state = member->next("ptt_state", "K1ALF");
            QVERIFY(state);
            QVERIFY(state->value("active").toBool());
            QCOMPARE(texts(state->value("activity_order")).first(), QStringLiteral("station:K1ALF"));
        }
        // send() waits for the write, so B's request is written before C's. That is the order
        // behind the positions 1 and 2 below.
        b->send(QJsonObject{{"type", "ptt_start"}, {"channel_id", WORLDWIDE_CHANNEL_ID}});
        c->send(QJsonObject{{"type", "ptt_start"}, {"channel_id", WORLDWIDE_CHANNEL_ID}});
        // Each waiter learns its place and who holds the floor.
        const std::optional<QJsonObject> b_queued = b->next("ptt_queued");
        const std::optional<QJsonObject> c_queued = c->next("ptt_queued");
        QVERIFY(b_queued && c_queued);
        QCOMPARE(b_queued->value("position").toInt(), 1);
        QCOMPARE(c_queued->value("position").toInt(), 2);
        // In a ptt_queued message the station is the one holding the floor, not the one waiting.
        QCOMPARE(b_queued->value("station").toString(), QStringLiteral("K1ALF"));
        QCOMPARE(c_queued->value("station").toString(), QStringLiteral("K1ALF"));
        // Waits until the server's traffic record holds C's request too.
        QVERIFY(server.traffic().wait_for_message("ptt_start", "N3CHZ"));

        // Only the holder's voice goes out, and never back to the holder.
        b->send(voice_line(1, "not the holder"));
        // One byte over the limit, so a packet of exactly MAX_VOICE_PACKET_BYTES isn't covered by
        // this refusal.
        a->send(voice_line(1, QByteArray(MAX_VOICE_PACKET_BYTES + 1, 'x')));
        // The line break is inside a JSON string and is escaped on the wire, so this remains a
        // single message and tests the audio field, not the line splitting.
        a->send(QJsonObject{{"type", "voice"}, {"sequence", 2}, {"audio", "bm90IGJhc2U2NA=\n"}});
        a->send(voice_line(3, "held"));
        for (LineClient* receiver : {b.get(), c.get()}) {
            // The first voice message each receiver finds must be number 3. A 1 would mean that
            // B's packet or the oversized one got through, a 2 that the malformed audio did.
            const std::optional<QJsonObject> voice = receiver->next("voice");
            QVERIFY(voice);
            QCOMPARE(voice->value("station").toString(), QStringLiteral("K1ALF"));
            QCOMPARE(voice->value("sequence").toInt(), 3);
            QCOMPARE(QByteArray::fromBase64(voice->value("audio").toString().toLatin1()), QByteArray("held"));
        }
        QVERIFY(a->none("voice"));

        // A release grants the first in line; a waiting station that leaves loses its place.
        c->send(QJsonObject{{"type", "leave_channel"}, {"channel_id", WORLDWIDE_CHANNEL_ID}});
        // Waiting for the answer makes sure C is out of the queue before A releases the floor.
        QVERIFY(c->next("channel_left"));
        a->send(QJsonObject{{"type", "ptt_stop"}, {"channel_id", WORLDWIDE_CHANNEL_ID}});
        // The active state for K1ALF was consumed in the loop above, so the next one for that
        // station is the release.
        QVERIFY(!b->next("ptt_state", "K1ALF")->value("active").toBool());
        // B sends nothing new here; its queued request is what gets acknowledged.
        QVERIFY(b->next("ptt_ack"));
        QVERIFY(a->next("ptt_state", "W2BRV")->value("active").toBool());

        // A holder whose connection breaks frees the floor at once.
        a->send(QJsonObject{{"type", "ptt_start"}, {"channel_id", WORLDWIDE_CHANNEL_ID}});
        const std::optional<QJsonObject> a_queued = a->next("ptt_queued");
        QVERIFY(a_queued);
        // B holds the floor and C has left, so A is first. Had C kept its place, A would be at 2.
        QCOMPARE(a_queued->value("position").toInt(), 1);
        QCOMPARE(a_queued->value("station").toString(), QStringLiteral("W2BRV"));
        b->close();
        // A's first ptt_ack was taken at the start, so this one can only be the grant that follows
        // B's disconnect.
        QVERIFY(a->next("ptt_ack"));
        std::optional<QJsonObject> list;
        do {
            // Lists from earlier joins may still be unread. They are taken oldest first until one
            // names K1ALF alone.
            list = a->next("station_list");
        } while (list && texts(list->value("stations")) != QStringList{"K1ALF"});
        QVERIFY(list);
    }

    // A is signed in but in no channel at first, while B is in the worldwide channel. That
    // separates what needs a channel, such as ptt_start, from what needs only an online peer, such
    // as private_chat.
    void what_needs_a_channel_or_a_peer()
    {
        DevServerThread server;
        auto a = signed_in(server, "K1ALF");
        auto b = joined(server, "W2BRV", WORLDWIDE_CHANNEL_ID);
        QVERIFY(a && b);
        a->send(QJsonObject{{"type", "ptt_start"}, {"channel_id", WORLDWIDE_CHANNEL_ID}});
        QVERIFY(a->next("ptt_denied"));
        a->send(QJsonObject{{"type", "join_channel"}, {"channel_id", "chn_nowhere"}});
        QCOMPARE(a->next("error")->value("message").toString(), QStringLiteral("Channel not found"));
        // An unsupported type gets an error that names it, and the connection stays open, as the
        // next steps go on using it.
        a->send(QJsonObject{{"type", "moderate_station"}, {"callsign", "W2BRV"}, {"action", "mute"}});
        QCOMPARE(a->next("error")->value("message").toString(),
                 QStringLiteral("Unsupported message type: moderate_station"));
        // The target is in lower case and the answer in upper case, so callsigns are normalised
        // before the lookup. N3CHZ never signs in here.
        a->send(QJsonObject{{"type", "private_chat"}, {"target", "n3chz"}, {"text", "hi"}, {"message_id", "m1"}});
        QCOMPARE(a->next("private_chat_error")->value("message").toString(), QStringLiteral("N3CHZ is not online."));

        // A still has no channel, so this shows that a direct message needs none. The text arrives
        // trimmed: " hello " becomes "hello".
        a->send(QJsonObject{{"type", "private_chat"}, {"target", "w2brv"}, {"text", " hello "}, {"message_id", "m2"}});
        const std::optional<QJsonObject> direct = b->next("private_chat");
        QVERIFY(direct);
        QCOMPARE(direct->value("station").toString(), QStringLiteral("K1ALF"));
        QCOMPARE(direct->value("text").toString(), QStringLiteral("hello"));
        QCOMPARE(direct->value("message_id").toString(), QStringLiteral("m2"));

        // A member's chat reaches the others, not its sender.
        a->send(QJsonObject{{"type", "join_channel"}, {"channel_id", WORLDWIDE_CHANNEL_ID}});
        QVERIFY(a->next("channel_joined"));
        b->send(QJsonObject{{"type", "chat"}, {"text", "cq"}, {"channel_id", WORLDWIDE_CHANNEL_ID}, {"message_id", "m3"}});
        QCOMPARE(a->next("chat")->value("message_id").toString(), QStringLiteral("m3"));
        // A already has the message at this point, so the relay has happened and the short wait is
        // only for a copy sent back to B.
        QVERIFY(b->none("chat"));
    }

    // The session is K1ALF-L, but the actor in its reactions is K1ALF. Unlike chat, a reaction
    // also goes back to its sender, and both copies must carry the same name.
    void a_link_identity_is_named_in_reactions_as_it_names_itself()
    {
        DevServerThread server;
        auto link = std::make_unique<LineClient>(server.voice_port());
        // Built by hand, because signed_in() would look for an account called K1ALF-L.
        link->send(login_line("K1ALF-L", ticket_for(server, "K1ALF", "K1ALF-L")));
        QVERIFY(link->next("login_ok"));
        link->send(QJsonObject{{"type", "join_channel"}, {"channel_id", WORLDWIDE_CHANNEL_ID}});
        QVERIFY(link->next("channel_joined"));
        auto b = joined(server, "W2BRV", WORLDWIDE_CHANNEL_ID);
        QVERIFY(b);
        link->send(QJsonObject{{"type", "chat_reaction"}, {"message_id", "m1"}, {"reaction", "+1"},
                               {"active", true}, {"private", false}, {"target", WORLDWIDE_CHANNEL_ID}});
        QCOMPARE(b->next("chat_reaction")->value("actor").toString(), QStringLiteral("K1ALF"));
        QCOMPARE(link->next("chat_reaction")->value("actor").toString(), QStringLiteral("K1ALF"));
    }

    // A floods the channel with voice while B doesn't read. The server must drop B once too much
    // output waits for it, without losing A or C.
    void a_receiver_that_stops_reading_is_dropped()
    {
        DevServerThread server;
        // Sets the limit to 1024 * 1024 = 1,048,576 bytes before anyone connects, so a moderate
        // number of packets is enough to pass it.
        server.run([](DevServer& dev) { dev.voice().set_max_pending_output_bytes(1024 * 1024); });
        auto a = joined(server, "K1ALF", WORLDWIDE_CHANNEL_ID);
        auto b = joined(server, "W2BRV", WORLDWIDE_CHANNEL_ID);  // never reads again
        auto c = joined(server, "N3CHZ", WORLDWIDE_CHANNEL_ID);
        QVERIFY(a && b && c);
        a->send(QJsonObject{{"type", "ptt_start"}, {"channel_id", WORLDWIDE_CHANNEL_ID}});
        QVERIFY(a->next("ptt_ack"));
        const QByteArray packet(MAX_VOICE_PACKET_BYTES, 'v');
        int sent = 0;
        // Stops as soon as B is gone. Otherwise the cap ends it after 4,000 batches of five,
        // 20,000 packets, so a server that never drops B fails the check below and doesn't hang
        // the test.
        while (server.stations().contains("W2BRV") && sent < 20000) {
            for (int i = 0; i < 5; ++i) {
                // The counter is raised first, so sequence numbers start at 1 and run on across
                // batches.
                a->send(voice_line(++sent, packet));
            }
            // C keeps reading, so only B falls behind.
            c->discard("voice");
        }
        QVERIFY2(!server.stations().contains("W2BRV"), "the stalled receiver is still listed");
        // Exactly two stations left means that neither the sender nor the reading receiver was
        // dropped along with B.
        QVERIFY(server.traffic().wait_for([&] { return server.stations().size() == 2; }));
        // The others are told: the last list A gets has B gone.
        std::optional<QJsonObject> list;
        do {
            // B joined before C, so no list from the joining phase can hold A and C without B.
            // Unread older lists are skipped until this one comes.
            list = a->next("station_list");
        } while (list && texts(list->value("stations")) != QStringList({"K1ALF", "N3CHZ"}));
        QVERIFY(list);
    }

    // A joins a second channel without leaving the first. The server has to do the leaving itself
    // and tell A about it.
    void joining_elsewhere_leaves_the_first_channel()
    {
        DevServerThread server;
        auto a = joined(server, "K1ALF", WORLDWIDE_CHANNEL_ID);
        auto b = joined(server, "W2BRV", WORLDWIDE_CHANNEL_ID);
        QVERIFY(a && b);
        // No leave_channel is sent, so the channel_left that follows comes from the join alone.
        a->send(QJsonObject{{"type", "join_channel"}, {"channel_id", "chn_ragchew"}});
        QCOMPARE(a->next("channel_left")->value("channel_id").toString(), WORLDWIDE_CHANNEL_ID);
        QCOMPARE(a->next("channel_joined")->value("channel").toObject().value("channel_id").toString(),
                 QStringLiteral("chn_ragchew"));
        std::optional<QJsonObject> counts;
        do {
            // B may hold counts from before the move, where the second channel isn't at 1. Missing
            // entries read as 0, so they don't end the loop either.
            counts = b->next("channel_counts");
        } while (counts
                 && counts->value("counts").toObject().value("chn_ragchew").toObject().value("connected").toInt() != 1);
        QVERIFY(counts);
        // Taken from the same message as the count above: the worldwide channel goes from 2 to 1
        // as the other reaches 1, so A is never counted in both.
        QCOMPARE(counts->value("counts").toObject().value(WORLDWIDE_CHANNEL_ID).toObject().value("connected").toInt(), 1);
        QCOMPARE(counts->value("counts").toObject().value(WORLDWIDE_CHANNEL_ID).toObject().value("limit").toInt(), 100);
    }

    // Takes one friendship from search and request through acceptance, presence and reconnecting
    // to removal, checking both sides. friend_state_until() consumes states in order, so each wait
    // has to follow the event it looks for.
    void friends_by_request_answer_presence_and_removal()
    {
        DevServerThread server;
        auto a = signed_in(server, "K1ALF");
        auto b = signed_in(server, "W2BRV");
        QVERIFY(a && b);
        const std::optional<QJsonObject> first = a->next("friend_state");
        QVERIFY(first);
        // Sums the three lists so that one comparison shows them all to be empty. An absent list
        // counts as 0.
        QCOMPARE(first->value("friends").toArray().size() + first->value("pending").toArray().size()
                     + first->value("outgoing").toArray().size(),
                 0);

        // Everyone verified but the asker, with presence and friendship.
        a->send(QJsonObject{{"type", "user_search"}, {"query", " "}});
        std::optional<QJsonObject> found = a->next("user_search_results");
        QVERIFY(found);
        QCOMPARE(found->value("query").toString(), QString());
        QCOMPARE(found->value("error").toString(), QString());
        QJsonArray results = found->value("results").toArray();
        // N3CHZ comes first and is offline because it hasn't signed in; B has, so it is available.
        QCOMPARE(results.size(), 2);
        QCOMPARE(results.at(0).toObject().value("callsign").toString(), QStringLiteral("N3CHZ"));
        QCOMPARE(results.at(0).toObject().value("status").toString(), QStringLiteral("offline"));
        QCOMPARE(results.at(1).toObject().value("callsign").toString(), QStringLiteral("W2BRV"));
        QCOMPARE(results.at(1).toObject().value("status").toString(), QStringLiteral("available"));
        QCOMPARE(results.at(1).toObject().value("friendship").toString(), QStringLiteral("none"));
        QCOMPARE(results.at(1).toObject().value("country").toString(), QStringLiteral("Canada"));

        // A request to a link identity goes to its account.
        a->send(QJsonObject{{"type", "friend_request"}, {"callsign", "W2BRV-L"}});
        const std::optional<QJsonObject> request = b->next("friend_request");
        QVERIFY(request);
        const QJsonObject record = request->value("request").toObject();
        QCOMPARE(record.value("name").toString(), QStringLiteral("K1ALF"));
        QCOMPARE(record.value("display_name").toString(), QStringLiteral("Alice"));
        // The id is kept because the answer to a request refers to it, not to a callsign.
        const QString request_id = record.value("request_id").toString();
        QVERIFY(!request_id.isEmpty());
        // The state B got at login has nothing pending, so it is skipped until the request shows
        // up.
        const auto b_pending = friend_state_until(*b, [](const QJsonObject& s) { return !s.value("pending").toArray().isEmpty(); });
        QVERIFY(b_pending);
        QCOMPARE(b_pending->value("pending").toArray().at(0).toObject().value("request_id").toString(), request_id);
        const auto a_outgoing = friend_state_until(*a, [](const QJsonObject& s) { return !s.value("outgoing").toArray().isEmpty(); });
        QVERIFY(a_outgoing);
        // The request named W2BRV-L, but the list shows W2BRV, the account's own callsign.
        QCOMPARE(names(a_outgoing->value("outgoing")), QStringList{"W2BRV"});
        // Matches the display name Bravo without regard to case. The callsign W2BRV doesn't
        // contain BRAV, so this can't be a callsign match.
        a->send(QJsonObject{{"type", "user_search"}, {"query", "BRAV"}});
        results = a->next("user_search_results")->value("results").toArray();
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.at(0).toObject().value("friendship").toString(), QStringLiteral("sent"));
        // The same request seen from the other side: "sent" for A is "received" for B. The
        // lower-case query finds K1ALF by its callsign.
        b->send(QJsonObject{{"type", "user_search"}, {"query", "k1"}});
        QCOMPARE(b->next("user_search_results")->value("results").toArray().at(0).toObject().value("friendship").toString(),
                 QStringLiteral("received"));

        b->send(QJsonObject{{"type", "friend_response"}, {"request_id", request_id}, {"accepted", true}});
        auto a_friends = friend_state_until(*a, [](const QJsonObject& s) { return !s.value("friends").toArray().isEmpty(); });
        QVERIFY(a_friends);
        QCOMPARE(names(a_friends->value("friends")), QStringList{"W2BRV"});
        // Checked on the same state that shows the friend, so the request leaves the outgoing list
        // in the same step and isn't shown twice.
        QVERIFY(a_friends->value("outgoing").toArray().isEmpty());
        QCOMPARE(status_of(*a_friends, "W2BRV"), QStringLiteral("available"));
        QVERIFY(friend_state_until(*b, [](const QJsonObject& s) { return names(s.value("friends")) == QStringList{"K1ALF"}; }));

        // Presence reaches friends: busy, then gone.
        b->send(QJsonObject{{"type", "presence_update"}, {"station_type", "internet"}, {"status", "busy"}});
        QVERIFY(friend_state_until(*a, [](const QJsonObject& s) { return status_of(s, "W2BRV") == "busy"; }));
        // An abrupt disconnect, with no presence message before it; friends must still see the
        // station go offline.
        b->close();
        QVERIFY(friend_state_until(*a, [](const QJsonObject& s) { return status_of(s, "W2BRV") == "offline"; }));
        auto b_again = signed_in(server, "W2BRV");
        QVERIFY(b_again);
        QVERIFY(friend_state_until(*b_again, [](const QJsonObject& s) { return names(s.value("friends")) == QStringList{"K1ALF"}; }));
        // The new session sends no presence_update, so busy must have been remembered from the
        // earlier one. The offline wait above has consumed the older busy states, so none of them
        // can satisfy this.
        QVERIFY(friend_state_until(*a, [](const QJsonObject& s) { return status_of(s, "W2BRV") == "busy"; }));

        a->send(QJsonObject{{"type", "friend_remove"}, {"callsign", "W2BRV"}});
        // One side removes and both lists must become empty. Empty states from before the
        // friendship were consumed by the earlier waits, so they can't end these two.
        QVERIFY(friend_state_until(*b_again, [](const QJsonObject& s) { return s.value("friends").toArray().isEmpty(); }));
        QVERIFY(friend_state_until(*a, [](const QJsonObject& s) { return s.value("friends").toArray().isEmpty(); }));
    }

    // A request that meets one from the other side counts as acceptance, so A and B become friends
    // without a friend_response. C's request is then declined and must leave C with no friend.
    void crossing_requests_make_friends_and_a_denial_does_not()
    {
        DevServerThread server;
        auto a = signed_in(server, "K1ALF");
        auto b = signed_in(server, "W2BRV");
        auto c = signed_in(server, "N3CHZ");
        QVERIFY(a && b && c);
        a->send(QJsonObject{{"type", "friend_request"}, {"callsign", "W2BRV"}});
        // Waiting here makes sure A's request is registered before B sends its own, so the second
        // request is surely the one that crosses.
        QVERIFY(b->next("friend_request"));
        // The lower-case callsign must still be matched with the pending request from K1ALF.
        b->send(QJsonObject{{"type", "friend_request"}, {"callsign", "k1alf"}});
        QVERIFY(friend_state_until(*a, [](const QJsonObject& s) { return names(s.value("friends")) == QStringList{"W2BRV"}; }));

        c->send(QJsonObject{{"type", "friend_request"}, {"callsign", "K1ALF"}});
        const QString id = a->next("friend_request")->value("request").toObject().value("request_id").toString();
        a->send(QJsonObject{{"type", "friend_response"}, {"request_id", id}, {"accepted", false}});
        const auto c_state = friend_state_until(*c, [](const QJsonObject& s) { return s.value("outgoing").toArray().isEmpty(); });
        QVERIFY(c_state);
        QVERIFY(c_state->value("friends").toArray().isEmpty());
        // action_result is the message that carries refusals in friend_refusals(). C shouldn't get
        // one for a request that was merely declined.
        QVERIFY(c->none("action_result"));
    }

    // Every row is sent by K1ALF on a new server, where no friendship or request exists yet.
    void friend_refusals_data()
    {
        QTest::addColumn<QJsonObject>("line");
        QTest::addColumn<QString>("message");
        // Sent in lower case and answered in upper case, so the message shows the normalised
        // callsign.
        QTest::newRow("unknown") << QJsonObject{{"type", "friend_request"}, {"callsign", "n9zzz"}}
                                 << "No Tarvex user has the callsign N9ZZZ.";
        // K1ALF-L belongs to the sender's own account, so the comparison has to be made by account
        // and not by the text of the callsign.
        QTest::newRow("own link identity") << QJsonObject{{"type", "friend_request"}, {"callsign", "K1ALF-L"}}
                                           << "You cannot send a friend request to yourself.";
        // No request has been made on this server, so no id can be pending.
        QTest::newRow("unknown request") << QJsonObject{{"type", "friend_response"}, {"request_id", "fr-9"}, {"accepted", true}}
                                         << "This friend request is no longer pending.";
        QTest::newRow("remove a stranger") << QJsonObject{{"type", "friend_remove"}, {"callsign", "W2BRV"}}
                                           << "W2BRV is not your friend.";
    }

    void friend_refusals()
    {
        QFETCH(QJsonObject, line);
        QFETCH(QString, message);
        DevServerThread server;
        auto a = signed_in(server, "K1ALF");
        QVERIFY(a);
        a->send(line);
        const std::optional<QJsonObject> result = a->next("action_result");
        QVERIFY(result);
        // The default of true makes a missing ok field fail the test as well; it must be present
        // and false.
        QCOMPARE(result->value("ok").toBool(true), false);
        QCOMPARE(result->value("message").toString(), message);
    }

    // Only W2BRV-L is online and the message is addressed to W2BRV. It must be delivered to the
    // link identity and not be answered as offline.
    void private_chat_to_a_personal_callsign_reaches_its_link_identity()
    {
        DevServerThread server;
        auto a = signed_in(server, "K1ALF");
        auto link = std::make_unique<LineClient>(server.voice_port());
        link->send(login_line("W2BRV-L", ticket_for(server, "W2BRV", "W2BRV-L")));
        QVERIFY(a && link->next("login_ok"));
        a->send(QJsonObject{{"type", "private_chat"}, {"target", "W2BRV"}, {"text", "hi"}, {"message_id", "m1"}});
        const std::optional<QJsonObject> direct = link->next("private_chat");
        QVERIFY(direct);
        QCOMPARE(direct->value("station").toString(), QStringLiteral("K1ALF"));
        QVERIFY(a->none("private_chat_error"));
    }

    // One channel with an owner and an admin, and an outsider. Owner and admin may read the
    // management state, the admin may also change the channel, and the outsider is refused both
    // reading this one and updating the worldwide one.
    void an_owned_channel_is_managed_by_its_staff_only()
    {
        DevAccounts accounts = DevServerThread::test_accounts();
        // The channels have to be set before the accounts are moved into the server. The second
        // entry reuses the worldwide id to show that it can't replace the existing channel.
        accounts.set_channels(QJsonArray{QJsonObject{{"channel_id", "chn_alf_net"},
                                                     {"name", "Alf Net"},
                                                     {"owner_callsign", "k1alf"},
                                                     {"admin_callsigns", QJsonArray{"W2BRV"}},
                                                     {"short_description", "Alice's channel."},
                                                     {"primary_language", "German"}},
                                         QJsonObject{{"channel_id", WORLDWIDE_CHANNEL_ID}, {"name", "Taken"}}});
        DevServerThread server(std::move(accounts));
        auto a = std::make_unique<LineClient>(server.voice_port());
        a->send(login_line("K1ALF", ticket_for(server, "K1ALF", "K1ALF")));
        const std::optional<QJsonObject> list = a->next("channel_list");
        QVERIFY(list);
        const QJsonArray channels = list->value("channels").toArray();
        // Five other channels and the owned one make 6; with the second entry accepted it would be
        // 7.
        QCOMPARE(channels.size(), 6);  // the taken id is left out
        // The configured channel is expected after the others, so it is the last.
        const QJsonObject own = channels.last().toObject();
        QCOMPARE(own.value("channel_id").toString(), QStringLiteral("chn_alf_net"));
        // Configured as k1alf and listed in upper case.
        QCOMPARE(own.value("owner_callsign").toString(), QStringLiteral("K1ALF"));
        QCOMPARE(own.value("admin_callsigns").toArray(), QJsonArray{"W2BRV"});
        QCOMPARE(own.value("primary_language").toString(), QStringLiteral("German"));
        // Defaults to true, so the field must be there and say false.
        QCOMPARE(own.value("official").toBool(true), false);

        a->send(QJsonObject{{"type", "get_channel_management"}, {"channel_id", "chn_alf_net"}});
        const std::optional<QJsonObject> state = a->next("channel_management_state");
        QVERIFY(state);
        QCOMPARE(state->value("channel_id").toString(), QStringLiteral("chn_alf_net"));
        QCOMPARE(state->value("role").toString(), QStringLiteral("owner"));
        const QJsonArray staff = state->value("staff").toArray();
        // The owner comes first and the admin second. Their names and account ids come from the
        // accounts, as the channel entry holds only callsigns.
        QCOMPARE(staff.size(), 2);
        QCOMPARE(staff.at(0).toObject().value("role").toString(), QStringLiteral("owner"));
        QCOMPARE(staff.at(0).toObject().value("account_id").toString(), QStringLiteral("acct-k1alf"));
        QCOMPARE(staff.at(1).toObject().value("callsign").toString(), QStringLiteral("W2BRV"));
        QCOMPARE(staff.at(1).toObject().value("display_name").toString(), QStringLiteral("Bravo"));
        // Only the type is checked; empty arrays pass, but missing fields don't.
        QVERIFY(state->value("moderation_log").isArray() && state->value("manual_link_policies").isArray());

        auto b = signed_in(server, "W2BRV");
        auto c = signed_in(server, "N3CHZ");
        QVERIFY(b && c);
        b->send(QJsonObject{{"type", "get_channel_management"}, {"channel_id", "chn_alf_net"}});
        QCOMPARE(b->next("channel_management_state")->value("role").toString(), QStringLiteral("admin"));
        c->send(QJsonObject{{"type", "get_channel_management"}, {"channel_id", "chn_alf_net"}});
        QCOMPARE(c->next("channel_action_error")->value("message").toString(),
                 QStringLiteral("Channel owner or admin permission is required."));
        c->send(QJsonObject{{"type", "update_channel"}, {"name", "Mine"}, {"short_description", "x"},
                            {"channel_id", WORLDWIDE_CHANNEL_ID}});
        // The error names the refused action, so a client can tell which of its requests failed.
        QCOMPARE(c->next("channel_action_error")->value("action").toString(), QStringLiteral("update_channel"));

        // B is an admin and may update, so what fails is the name: a single blank is trimmed to 0
        // characters, below the minimum of 1.
        b->send(QJsonObject{{"type", "update_channel"}, {"name", " "}, {"short_description", "x"}, {"channel_id", "chn_alf_net"}});
        QCOMPARE(b->next("channel_action_error")->value("message").toString(),
                 QStringLiteral("A channel name needs 1 to 40 characters."));
        // The name has blanks around it and must be saved trimmed. With the local scope, the city
        // alone becomes the display location.
        b->send(QJsonObject{{"type", "update_channel"}, {"name", " Bravo Net "}, {"short_description", "Renamed."},
                            {"welcome_message", "Hi"}, {"location_scope", "local"}, {"city", "Halifax"},
                            {"channel_id", "chn_alf_net"}});
        const QJsonObject saved = b->next("channel_updated")->value("channel").toObject();
        QCOMPARE(saved.value("name").toString(), QStringLiteral("Bravo Net"));
        QCOMPARE(saved.value("short_description").toString(), QStringLiteral("Renamed."));
        QCOMPARE(saved.value("display_location").toString(), QStringLiteral("Halifax"));
        // An admin's update must not hand the channel over, so the owner is still K1ALF.
        QCOMPARE(saved.value("owner_callsign").toString(), QStringLiteral("K1ALF"));
    }

    // The trial's accounts file: its two accounts befriend each other and N0DEMO manages
    // its own channel.
    void the_sample_accounts_befriend_and_n0demo_manages_its_channel()
    {
        QString error;
        // Loading reports failure through an empty result and the error text, which the check
        // below prints.
        std::optional<DevAccounts> accounts =
            DevAccounts::from_file(test_data_path(QStringLiteral("../../devserver/sample_accounts.json")), &error);
        QVERIFY2(accounts, qPrintable(error));
        // ticket_for() signs in with TEST_PASSWORD, so both accounts get it before they are moved
        // into the server.
        accounts->set_password("N0DEMO", DevServerThread::TEST_PASSWORD);
        accounts->set_password("N0PEER", DevServerThread::TEST_PASSWORD);
        DevServerThread server(std::move(*accounts));
        auto demo = std::make_unique<LineClient>(server.voice_port());
        demo->send(login_line("N0DEMO", ticket_for(server, "N0DEMO", "N0DEMO")));
        const std::optional<QJsonObject> list = demo->next("channel_list");
        QVERIFY(list);
        QString owned;
        // The channel id is found by its owner and not written here, so the file may change the id
        // without breaking the test.
        for (const QJsonValue& channel : list->value("channels").toArray()) {
            if (channel.toObject().value("owner_callsign").toString() == QLatin1String("N0DEMO")) {
                owned = channel.toObject().value("channel_id").toString();
            }
        }
        QVERIFY(!owned.isEmpty());
        demo->send(QJsonObject{{"type", "get_channel_management"}, {"channel_id", owned}});
        QCOMPARE(demo->next("channel_management_state")->value("role").toString(), QStringLiteral("owner"));

        auto peer = signed_in(server, "N0PEER");
        QVERIFY(peer);
        demo->send(QJsonObject{{"type", "user_search"}, {"query", ""}});
        const QJsonArray results = demo->next("user_search_results")->value("results").toArray();
        // An empty query returns everyone but the asker, so with two accounts in the file exactly
        // one is left.
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.at(0).toObject().value("callsign").toString(), QStringLiteral("N0PEER"));
        demo->send(QJsonObject{{"type", "friend_request"}, {"callsign", "N0PEER"}});
        // The request is answered with the id the peer received, the same way a client would do
        // it.
        const QString id = peer->next("friend_request")->value("request").toObject().value("request_id").toString();
        peer->send(QJsonObject{{"type", "friend_response"}, {"request_id", id}, {"accepted", true}});
        QVERIFY(friend_state_until(*demo, [](const QJsonObject& s) { return names(s.value("friends")) == QStringList{"N0PEER"}; }));
    }
};

// Runs the tests with a QCoreApplication, which is enough for sockets and needs no display.
QTEST_GUILESS_MAIN(DevVoiceServerTest)
#include "tst_dev_voice_server.moc"
