// Recording capture through the window: received voice cut into one recording per
// over, transmitted voice between grant and release, the "Save TX/RX Audio" switch.
// The clock is moved by hand in 20 ms steps and the housekeeping runs on every whole
// second of it, as its timer would; the store's close() is the barrier before reading.
// Copies of packets come from the loopback voice server through the receive thread.

#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/harness_window.h"
#include "support/ui/test_window_services.h"
#include "support/ui/voice_window.h"
#include "support/wire_harness.h"
#include "voice/recording_settings.h"
#include "voice/recording_store.h"
#include "voice/voice_settings.h"
#include "voice/wav_file.h"

#include <QFile>
#include <QtTest>
#include <algorithm>

using namespace tarvex;
using test::VoiceWindow;

namespace {

const QString CHANNEL_A = QStringLiteral("chn_a");
const QString CHANNEL_B = QStringLiteral("chn_b");
const QString UNLISTED = QStringLiteral("chn_zzz");
constexpr double PACKET_SECONDS = 0.02;

// Runs a script of steps on a window that has joined A (current), B and an unlisted channel:
//   "rx STATION CHANNEL CODEC N"  N received packets 20 ms apart ("-" empty station)
//   "rxdirect STATION CHANNEL N"  the same straight into the capture ("~" empty channel)
//   "pause SECONDS", "grant", "tx N" (sent frames), "release", "override" (the server
//   gives the floor to another station), "save on|off"
class Script {
public:
    explicit Script(VoiceWindow& v) : v_(v), w_(*v.window), next_tick_(v.clock.monotonic() + 1.0) {}

    void run(const QStringList& steps)
    {
        for (const QString& step : steps) {
            const QStringList p = step.split(QLatin1Char(' '));
            if (p[0] == "rx") {
                const QString station = p[1] == "-" ? QString() : p[1];
                for (int i = 0; i < p[4].toInt(); ++i) {
                    advance(PACKET_SECONDS);
                    const QByteArray packet = p[3].toCaseFolded() == "pcm" ? QByteArray(1920, '\x01')
                                                                            : QByteArray("\xF8\xFF\xFE", 3);
                    w_._on_voice(QVariantMap{{"station", station}, {"sequence", ++sequence_}, {"codec", p[3]},
                                             {"channel_id", p[2]}, {"packet", packet}});
                }
            } else if (p[0] == "rxdirect") {
                for (int i = 0; i < p[3].toInt(); ++i) {
                    advance(PACKET_SECONDS);
                    w_._record_received_packet(QByteArray(1920, '\x02'), "pcm", p[1], p[2] == "~" ? QString() : p[2]);
                }
            } else if (p[0] == "pause") {
                advance(p[1].toDouble());
            } else if (p[0] == "grant") {
                w_._ptt_pressed();
                w_._on_ptt_ack(QVariant("transmitting"));
                QVERIFY(w_.ptt.is_transmitting);
            } else if (p[0] == "tx") {
                for (int i = 0; i < p[1].toInt(); ++i) {
                    advance(PACKET_SECONDS);
                    w_._send_network_pcm_data(test::pcm_from_samples(QList<qint16>(960, qint16(300 + 40 * i))));
                }
            } else if (p[0] == "release") {
                w_._ptt_released();
            } else if (p[0] == "override") {
                w_._on_ptt_overridden(QVariantMap{{"position", 1}});
            } else if (p[0] == "save") {
                w_._set_recording_enabled(p[1] == "on");
            } else {
                QFAIL(qPrintable("unknown step " + step));
            }
        }
        advance(2.0);  // every received over ends
    }

    // Seconds between an over's last packet and the tick that ended it.
    QList<double> end_gaps;

private:
    void advance(double seconds)
    {
        const double until = v_.clock.monotonic() + seconds;
        while (v_.clock.monotonic() < until - 1e-9) {
            const double step = std::min(PACKET_SECONDS, until - v_.clock.monotonic());
            v_.clock.advance(step);
            if (v_.clock.monotonic() >= next_tick_ - 1e-9) {
                next_tick_ += 1.0;
                const bool receiving = !w_.recording.recording_rx_station.isEmpty();
                w_._recording_housekeeping();
                if (receiving && w_.recording.recording_rx_station.isEmpty()) {
                    end_gaps << v_.clock.monotonic() - w_.recording.recording_rx_last_packet;
                }
            }
        }
    }

    VoiceWindow& v_;
    TarvexWindow& w_;
    double next_tick_;
    int sequence_ = 0;
};

// "direction|station|channel name|duration", oldest first.
QStringList archived(TarvexWindow& w)
{
    w.recording_store->close();
    QList<RecordingRow> rows = w.recording_store->rows();
    std::reverse(rows.begin(), rows.end());
    QStringList out;
    for (const RecordingRow& r : rows) {
        out << QStringLiteral("%1|%2|%3|%4").arg(r.direction, r.station, r.channel_name).arg(r.duration_ms);
    }
    return out;
}

}  // namespace

class TestRecordingCapture : public QObject {
    Q_OBJECT

private slots:
    void overs_become_recordings_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("one over of 5 s") << QStringList{"rx W1XYZ chn_a pcm 250"}
                                          << QStringList{"RX|W1XYZ|Alpha|5000"};
        QTest::newRow("pause of 0.5 s keeps one")
            << QStringList{"rx W1XYZ chn_a pcm 50", "pause 0.5", "rx W1XYZ chn_a pcm 50"}
            << QStringList{"RX|W1XYZ|Alpha|2000"};
        QTest::newRow("pause of 0.7 s splits")
            << QStringList{"rx W1XYZ chn_a pcm 50", "pause 0.7", "rx W1XYZ chn_a pcm 25"}
            << QStringList{"RX|W1XYZ|Alpha|1000", "RX|W1XYZ|Alpha|500"};
        QTest::newRow("two stations back to back")
            << QStringList{"rx W1XYZ chn_a pcm 30", "rx W2ABC chn_a pcm 20"}
            << QStringList{"RX|W1XYZ|Alpha|600", "RX|W2ABC|Alpha|400"};
        QTest::newRow("second channel")
            << QStringList{"rx W1XYZ chn_a pcm 25", "pause 0.4", "rx W1XYZ chn_b pcm 25"}
            << QStringList{"RX|W1XYZ|Alpha|500", "RX|W1XYZ|chn_b|500"};
        QTest::newRow("empty station") << QStringList{"rx - chn_a pcm 10", "rx - chn_a pcm 10"}
                                       << QStringList{"RX|Unknown|Alpha|400"};
        QTest::newRow("OPUS kept, g722 neither recorded nor cutting")
            << QStringList{"rx W1XYZ chn_a OPUS 20", "rx W2ABC chn_a g722 10", "rx W1XYZ chn_a opus 5"}
            << QStringList{"RX|W1XYZ|Alpha|500"};
        QTest::newRow("unlisted and empty channel ids")
            << QStringList{"rx W1XYZ chn_zzz pcm 10", "pause 1.0", "rxdirect W1XYZ ~ 10"}
            << QStringList{"RX|W1XYZ|chn_zzz|200", "RX|W1XYZ|Unknown Channel|200"};
        QTest::newRow("grant 0.2 s after an over")
            << QStringList{"rx W1XYZ chn_a pcm 50", "pause 0.2", "grant", "tx 10", "pause 2.5", "tx 10", "release"}
            << QStringList{"RX|W1XYZ|Alpha|1000", "TX|K1ABC|Alpha|400"};
        QTest::newRow("voice received while transmitting stays out")
            << QStringList{"grant", "tx 10", "rx W2ABC chn_b pcm 15", "tx 10", "release", "rx W2ABC chn_b pcm 5"}
            << QStringList{"TX|K1ABC|Alpha|400", "RX|W2ABC|chn_b|100"};
        QTest::newRow("saving off records nothing")
            << QStringList{"save off", "rx W1XYZ chn_a pcm 25", "grant", "tx 10", "release"} << QStringList{};
        QTest::newRow("saving back on within 0.6 s joins the over")
            << QStringList{"rx W1XYZ chn_a pcm 25", "save off", "rx W1XYZ chn_a pcm 25", "save on",
                           "rx W1XYZ chn_a pcm 25"}
            << QStringList{"RX|W1XYZ|Alpha|1000"};
        QTest::newRow("saving back on after 0.6 s starts anew")
            << QStringList{"rx W1XYZ chn_a pcm 25", "save off", "rx W1XYZ chn_a pcm 40", "save on",
                           "rx W1XYZ chn_a pcm 25"}
            << QStringList{"RX|W1XYZ|Alpha|500", "RX|W1XYZ|Alpha|500"};
    }

    void overs_become_recordings()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, rows);
        VoiceWindow v([](QSettings& s) { s.setValue(keys::AUDIO_HISTORY_SAVE_AUDIO, true); });
        v.go_online(CHANNEL_A);
        TarvexWindow& w = *v.window;
        w.channels.dashboard_joined_channel_ids = {CHANNEL_A, CHANNEL_B, UNLISTED};
        w.server.available_channels << QVariantMap{{"channel_id", CHANNEL_A}, {"name", "Alpha"}};
        Script script(v);
        script.run(steps);
        for (double gap : script.end_gaps) {
            QVERIFY2(gap > 0.6 && gap <= 1.6 + 1e-6, qPrintable(QString::number(gap)));
        }
        QCOMPARE(archived(w), rows);
    }

    // An over that another station's override ended is finished then: listed at once,
    // not only when the next recording starts or the program closes.
    void overridden_over_is_finished_when_it_ends()
    {
        VoiceWindow v([](QSettings& s) { s.setValue(keys::AUDIO_HISTORY_SAVE_AUDIO, true); });
        v.go_online(CHANNEL_A);
        TarvexWindow& w = *v.window;
        w.server.available_channels << QVariantMap{{"channel_id", CHANNEL_A}, {"name", "Alpha"}};
        Script script(v);
        script.run({"grant", "tx 10", "override"});
        QVERIFY(!w.ptt.is_transmitting);
        QTRY_COMPARE(w.recording_store->rows().size(), 1);
        const RecordingRow row = w.recording_store->rows().first();
        QCOMPARE(row.direction, QString("TX"));
        QCOMPARE(row.duration_ms, 200);
        // The station's next over, granted again, is a recording of its own.
        script.run({"grant", "tx 5", "release"});
        QCOMPARE(archived(w), QStringList({"TX|K1ABC|Alpha|200", "TX|K1ABC|Alpha|100"}));
    }

    // A server that sends every voice packet more than once: the jitter buffer plays each
    // once, and the recording (which takes them before it) holds each once too, in order.
    // Real path: the loopback server's lines, the wire client, the receive thread's filter.
    void copies_from_the_server_are_recorded_once_data()
    {
        QTest::addColumn<QList<int>>("copies_at");  // where a copy of packet n goes: after n + k
        QTest::newRow("each once") << QList<int>{};
        QTest::newRow("each three times in a row") << QList<int>{0, 0};
        QTest::newRow("each again two packets later") << QList<int>{2};
    }

    void copies_from_the_server_are_recorded_once()
    {
        QFETCH(QList<int>, copies_at);
        constexpr int packets = 150;
        test::TempSettings temp;
        QTemporaryDir recordings;
        {
            auto store = temp.settings();
            store->setValue(AUDIO_HISTORY_LOCATION_KEY, recordings.path());
            store->setValue(keys::AUDIO_HISTORY_SAVE_AUDIO, true);
        }
        test::WireHarness harness;
        test::HarnessWindowServices fakes;
        WindowServices services = test::test_window_services();
        services.prompts = &fakes.prompts;
        services.clock = &fakes.clock;  // still: one over, however long the lines take
        services.audio = &fakes.audio;
        services.tone_player = &fakes.tones;
        services.schedule_first_connection = false;
        TarvexWindow w(test::account_with_identities(), QStringLiteral("token"), services);
        QVERIFY(w.receive_thread && w.receive_thread->isRunning());
        test::use_harness(w, harness);
        w._toggle_connection();
        QTRY_VERIFY_WITH_TIMEOUT(w.connection.is_connected, 5000);
        harness.voice.send(QJsonObject{{"type", "channel_joined"}, {"channel", QJsonObject{{"channel_id", "chn_club"}}}});
        QTRY_VERIFY(w.channels.dashboard_joined_channel_ids.contains("chn_club"));

        // The receiver's packets reach the window queued; this counter's come after them.
        int accepted = 0;
        QObject counter;
        connect(w.voice_receiver.get(), &VoiceReceiver::packet_accepted, &counter, [&accepted]() { ++accepted; });

        const auto frame = [](int n) { return QByteArray(OPUS_PCM_FRAME_BYTES, char(n)); };
        // The sequence numbers as sent: each copy of n after packet n + k.
        QList<int> order;
        QMultiMap<int, int> copies;  // sent after this packet -> copy of
        for (int n = 1; n <= packets; ++n) {
            order << n;
            for (int k : copies_at)
                copies.insert(n + k, n);
            order << copies.values(n);
            copies.remove(n);
        }
        order << copies.values();
        QByteArray lines;
        for (int n : std::as_const(order)) {
            lines += test::FakeVoiceServer::line(QJsonObject{
                {"type", "voice"}, {"station", "W1XYZ"}, {"sequence", n}, {"codec", "pcm"},
                {"channel_id", "chn_club"}, {"audio", QString::fromLatin1(frame(n).toBase64())}});
        }
        harness.voice.send_raw(lines);
        QTRY_COMPARE_WITH_TIMEOUT(accepted, int(order.size()), 20000);

        w.recording_store->close();
        const QList<RecordingRow> rows = w.recording_store->rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].station, QString("W1XYZ"));
        QCOMPARE(rows[0].duration_ms, qint64(packets * 20));
        QFile file(QDir(w.recording_store->root()).filePath(rows[0].file_path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray expected;
        for (int n = 1; n <= packets; ++n)
            expected += frame(n);
        QCOMPARE(file.readAll().mid(WAV_HEADER_BYTES), expected);
    }

    void switch_writes_all_three_keys()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        w._set_recording_enabled(false);
        auto stored = v.temp.settings();
        for (const QString& key : {keys::AUDIO_HISTORY_SAVE_AUDIO, keys::AUDIO_HISTORY_SAVE_RECEIVED,
                                   keys::AUDIO_HISTORY_SAVE_TRANSMITTED}) {
            QCOMPARE(stored->value(key).toBool(), false);
        }
        QVERIFY(!w._recording_enabled());
        w._set_recording_enabled(true);
        QVERIFY(w._recording_enabled());
    }
};

TARVEX_TEST_MAIN(TestRecordingCapture)
#include "tst_recording_capture.moc"
