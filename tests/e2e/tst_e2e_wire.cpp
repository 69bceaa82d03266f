// The main road through the development server, with the program's wire client, web
// API calls, Opus codec and jitter buffer: sign in, join, take the floor in turn,
// hear each other, the echo test, chat, and a connection that breaks and comes back.
#include "session/constants.h"
#include "support/dev_client.h"
#include "support/dev_server.h"
#include "support/dev_voice_ends.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace tarvex;
using namespace tarvex::test;

namespace {

constexpr int FRAMES = 50;  // one second

// Builds a matcher that ignores order but not number: both lists are sorted, so a missing, extra
// or repeated station makes them differ. The lambda keeps its own copy of the stations and can
// outlive the argument.
DevClient::Match lists(const QStringList& stations)
{
    return [stations](const QVariantMap& data) {
        QStringList listed = data.value("stations").toStringList();
        // A by-value capture is const inside the lambda, so the sort needs this copy.
        QStringList wanted = stations;
        listed.sort();
        wanted.sort();
        return data.value("channel_id").toString() == WORLDWIDE_CHANNEL_ID && listed == wanted;
    };
}

// Waits for one more Worldwide station list of exactly these stations than `before`.
bool has_stations(DevClient& client, const QStringList& stations, int before = 0)
{
    // The number passed is a total of matching lists, not a number of new ones. A caller that
    // expects a repeat of an earlier list has to count those first and pass the count as `before`.
    return client.wait_for("station_list", before + 1, lists(stations));
}

// For events whose data is a plain value rather than a map, such as the text of ptt_ack. Without
// such an event the result is an invalid QVariant, which reads as an empty string or 0.
QVariant data_of_first(DevClient& client, const QString& type)
{
    for (const ClientEvent& event : client.events()) {
        if (event.event_type == type) {
            return event.data;
        }
    }
    return QVariant();
}

// A missing "active" field reads as false, so a release is told apart by the station and channel
// matching as well.
DevClient::Match remote_ptt(const QString& station, bool active)
{
    return [station, active](const QVariantMap& data) {
        return data.value("station").toString() == station && data.value("active").toBool() == active
               && data.value("channel_id").toString() == WORLDWIDE_CHANNEL_ID;
    };
}

// Keeps the order of arrival, so one comparison with one_to() finds lost, repeated and reordered
// packets alike. A packet without a number gives 0, which one_to() does not contain.
QList<qint64> sequences(const QList<QVariantMap>& voice)
{
    QList<qint64> out;
    for (const QVariantMap& packet : voice) {
        out.append(packet.value("sequence").toLongLong());
    }
    return out;
}

// Packet numbers start at 1: one_to(3) is 1, 2, 3, and one_to(0) is empty.
QList<qint64> one_to(int count)
{
    QList<qint64> out;
    for (int i = 1; i <= count; ++i) {
        out.append(i);
    }
    return out;
}

}  // namespace

class EndToEndWireTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each test, also one that fails, so a change to this
    // global address does not reach the next test.
    void init() { saved_api_url_ = DEFAULT_PUBLIC_API_URL; }
    void cleanup() { DEFAULT_PUBLIC_API_URL = saved_api_url_; }

    // A talks, B hears it and waits for the floor, then the roles swap.
    void two_stations_take_the_floor_in_turn()
    {
        // Declared before the clients and therefore destroyed after them: the server is still
        // there while they shut down.
        DevServerThread server;
        DevClient a(server, "K1ALF");
        DevClient b(server, "W2BRV");
        QVERIFY(a.start());
        QVERIFY(b.start());
        QCOMPARE(a.data_of("connected").first().value("station").toString(), QStringLiteral("K1ALF"));
        QVERIFY(a.wait_for("channel_list"));
        QVERIFY(a.join(WORLDWIDE_CHANNEL_ID));
        QVERIFY(b.join(WORLDWIDE_CHANNEL_ID));
        QVERIFY(has_stations(a, {"K1ALF", "W2BRV"}));
        QVERIFY(has_stations(b, {"K1ALF", "W2BRV"}));

        a.wire().send_ptt(true);
        QVERIFY(a.wait_for("ptt_ack"));
        QCOMPARE(data_of_first(a, "ptt_ack").toString(), QStringLiteral("transmitting"));
        // B must see A on the floor before it asks for it; otherwise B's press could come first
        // and be granted instead of queued.
        QVERIFY(b.wait_for("remote_ptt", 1, remote_ptt("K1ALF", true)));
        QVERIFY(b.wait_for("ptt_queue_state", 1, DevClient::field_is("active_station", "K1ALF")));

        // B asks meanwhile and is queued.
        b.wire().send_ptt(true);
        QVERIFY(b.wait_for("ptt_queued"));
        QCOMPARE(b.data_of("ptt_queued").first().value("position").toLongLong(), 1);

        DevMicrophone microphone;
        DevSpeaker speaker;
        const QByteArray sent = tone_steps_pcm(FRAMES * OPUS_FRAME_SAMPLES, 12000.0);
        transmit(a, microphone, sent, {{&b, &speaker}}, FRAMES - NetworkVoiceJitterBuffer::MAX_TARGET_FRAMES);
        QVERIFY(b.wait_for("voice", FRAMES));

        const QList<QVariantMap> voice = b.data_of("voice");
        // Exactly 1 to 50 in order; a 51st packet would fail as well.
        QCOMPARE(sequences(voice), one_to(FRAMES));
        for (const QVariantMap& packet : voice) {
            QCOMPARE(packet.value("station").toString(), QStringLiteral("K1ALF"));
            QCOMPARE(packet.value("codec").toString(), QStringLiteral("opus"));
            QCOMPARE(packet.value("channel_id").toString(), WORLDWIDE_CHANNEL_ID);
        }
        QVERIFY(a.data_of("voice").isEmpty());
        // What B played is what A's microphone heard. (A late tick on a busy machine may
        // leave a gap, which the jitter buffer bridges without losing the frame.)
        const double match = best_correlation(samples_from_pcm(sent), samples_from_pcm(speaker.played()),
                                              OPUS_FRAME_SAMPLES, 2 * OPUS_FRAME_SAMPLES);
        qInfo("played signal matches the sent one at %.3f (%d gaps)", match, speaker.gaps());
        // Opus is lossy, so the played samples cannot equal the sent ones; a high correlation is
        // asked for instead.
        QVERIFY2(match > 0.9, qPrintable(QString::number(match)));

        // The release hands the floor to B, and A hears about it.
        a.wire().send_ptt(false);
        QVERIFY(b.wait_for("remote_ptt", 1, remote_ptt("K1ALF", false)));
        // B has not pressed again: this acknowledges the request that was queued above.
        QVERIFY(b.wait_for("ptt_ack"));
        QVERIFY(a.wait_for("remote_ptt", 1, remote_ptt("W2BRV", true)));
        // Sent only after A has seen B take the floor. The numbering starts again at 1 for the new
        // transmission.
        b.wire().send_voice_packet(microphone.capture_frame(sent.left(OPUS_PCM_FRAME_BYTES)), 1);
        QVERIFY(a.wait_for("voice", 1, DevClient::field_is("station", "W2BRV")));
        b.wire().send_ptt(false);
        QVERIFY(a.wait_for("remote_ptt", 1, remote_ptt("W2BRV", false)));

        // The server saw each press and release once.
        QCOMPARE(server.traffic().count("ptt_start"), 2);
        // The counts are read at once, without waiting, so B's release must be recorded first. Two
        // of each means one per station.
        QVERIFY(server.traffic().wait_for_message("ptt_stop", "W2BRV"));
        QCOMPARE(server.traffic().count("ptt_stop"), 2);
    }

    void the_echo_test_plays_back_each_transmission()
    {
        DevServerThread server;
        DevClient a(server, "N3CHZ");
        QVERIFY(a.start());
        QVERIFY(a.join(AUDIO_TEST_CHANNEL_ID));
        QVERIFY(a.wait_for("echo_test_state", 1, DevClient::field_is("enabled", true)));

        DevMicrophone microphone;
        const int frames = 10;
        // The second round shows that the first recording is not played again and that numbering
        // restarts.
        for (int round = 1; round <= 2; ++round) {
            // Without this, round 2 would find the ptt_ack of round 1 and its counts would include
            // both rounds.
            a.clear_events();
            a.wire().send_ptt(true);
            QVERIFY(a.wait_for("ptt_ack"));
            QList<QByteArray> packets;
            // The tone differs by round (10000.0, then 11000.0), so a replay of the wrong round
            // would not match the packets kept below.
            const QByteArray pcm = tone_steps_pcm(frames * OPUS_FRAME_SAMPLES, 9000.0 + 1000.0 * round);
            for (int i = 0; i < frames; ++i) {
                packets.append(microphone.capture_frame(pcm.mid(i * OPUS_PCM_FRAME_BYTES, OPUS_PCM_FRAME_BYTES)));
                QVERIFY(a.wire().send_voice_packet(packets.last(), i + 1));
            }
            // Nothing comes back while the station still transmits.
            QVERIFY(server.traffic().wait_for_message("voice", "N3CHZ", round * frames));
            QVERIFY(a.data_of("voice").isEmpty());

            QElapsedTimer playback;
            // Started before the release, so the measured time covers the whole playback.
            playback.start();
            a.wire().send_ptt(false);
            QVERIFY(a.wait_for("echo_test_playback_end"));
            // Ten frames have nine intervals: at 20 ms each, 180 ms less 5 ms of tolerance. There
            // is no upper limit, so a slow machine does not fail here.
            QVERIFY(playback.elapsed() >= (frames - 1) * OPUS_FRAME_MS - 5);  // paced, not dumped

            QStringList order;
            for (const ClientEvent& event : a.events()) {
                // The prefix takes in the start, the end and any other playback event, so an
                // unexpected one breaks the order too.
                if (event.event_type.startsWith("echo_test_playback") || event.event_type == "voice") {
                    order.append(event.event_type);
                }
            }
            QStringList expected{"echo_test_playback_start"};
            for (int i = 0; i < frames; ++i) {
                expected.append("voice");
            }
            expected.append("echo_test_playback_end");
            QCOMPARE(order, expected);
            QCOMPARE(a.count_of("ptt_ack"), 1);
            const QList<QVariantMap> voice = a.data_of("voice");
            QCOMPARE(sequences(voice), one_to(frames));
            for (int i = 0; i < frames; ++i) {
                // Byte for byte the same: the echo returns the packets without encoding them
                // again.
                QCOMPARE(voice.at(i).value("packet").toByteArray(), packets.at(i));
                QCOMPARE(voice.at(i).value("channel_id").toString(), AUDIO_TEST_CHANNEL_ID);
            }
            QCOMPARE(data_of_first(a, "echo_test_playback_start").toLongLong(), frames);
        }
    }

    void chat_reaches_the_other_member()
    {
        DevServerThread server;
        DevClient a(server, "K1ALF");
        DevClient b(server, "W2BRV");
        QVERIFY(a.start() && b.start());
        QVERIFY(a.join(WORLDWIDE_CHANNEL_ID) && b.join(WORLDWIDE_CHANNEL_ID));

        // The bytes are a dash in UTF-8, so the text also checks that characters outside ASCII
        // survive the trip.
        const QString text = QString::fromUtf8("Good evening from K1ALF \xe2\x80\x94 73");
        QVERIFY(a.wire().send_chat(text, "0123456789abcdef0123456789abcdef"));
        QVERIFY(b.wait_for("chat"));
        const QVariantMap chat = b.data_of("chat").first();
        QCOMPARE(chat.value("station").toString(), QStringLiteral("K1ALF"));
        QCOMPARE(chat.value("text").toString(), text);
        QCOMPARE(chat.value("channel_id").toString(), WORLDWIDE_CHANNEL_ID);
        QCOMPARE(chat.value("message_id").toString(), QStringLiteral("0123456789abcdef0123456789abcdef"));

        // Addressed in lower case although the station signed in as K1ALF: the name is matched
        // without regard to case.
        QVERIFY(b.wire().send_private_chat("k1alf", "Just for you"));
        QVERIFY(a.wait_for("private_chat"));
        QCOMPARE(a.data_of("private_chat").first().value("station").toString(), QStringLiteral("W2BRV"));
        QCOMPARE(a.data_of("private_chat").first().value("text").toString(), QStringLiteral("Just for you"));
        // A's own line is never sent back to it.
        QCOMPARE(a.count_of("chat"), 0);
    }

    void a_broken_connection_comes_back_and_rejoins()
    {
        DevServerThread server;
        DevClient a(server, "K1ALF");
        DevClient b(server, "W2BRV");
        QVERIFY(a.start() && b.start());
        QVERIFY(a.join(WORLDWIDE_CHANNEL_ID) && b.join(WORLDWIDE_CHANNEL_ID));
        // A holds the floor when it is cut off, so the server has to free it without a release
        // from A.
        a.wire().send_ptt(true);
        QVERIFY(b.wait_for("remote_ptt", 1, remote_ptt("K1ALF", true)));

        server.cut("K1ALF");
        QVERIFY(a.wait_for("connection_failed"));
        QVERIFY(a.wait_for("disconnected"));
        // The old connection's worker has to be finished before its state is checked and a new
        // connection is opened.
        QVERIFY(a.wait_for_worker_end());
        QVERIFY(!a.wire().connected());
        // The others see the station go and the floor come free.
        QVERIFY(b.wait_for("remote_ptt", 1, remote_ptt("K1ALF", false)));
        // B joined after A, so a list of B alone can only follow A's departure.
        QVERIFY(has_stations(b, {"W2BRV"}));

        // Back with a new ticket on the same session, and into the channel again.
        QVERIFY(a.connect_station());
        // One ticket each for A and B at the start, and one for A's return.
        QCOMPARE(server.traffic().calls(QStringLiteral("/auth/tcp-ticket")).size(), 3);
        // B already holds such a list from the first join. Counted before the new join, so that
        // the wait below needs a fresh one.
        const int lists_before = b.count_of("station_list", lists({"K1ALF", "W2BRV"}));
        QVERIFY(a.join(WORLDWIDE_CHANNEL_ID));
        QVERIFY(has_stations(b, {"K1ALF", "W2BRV"}, lists_before));
        a.wire().send_ptt(true);
        QVERIFY(b.wait_for("remote_ptt", 1, remote_ptt("K1ALF", true)));
    }

private:
    QString saved_api_url_;
};

// Needs only a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(EndToEndWireTest)
#include "tst_e2e_wire.moc"
