// The receive path on its own thread: voice put into the window's queue by another
// thread (as the wire client's does) plays into the fake speaker in order, with no gap,
// while the UI thread is blocked for 300 ms; the meter and the channel activity reach
// the window once it runs again. A frame may be missing only where the jitter buffer
// gave back depth it had taken on (a busy machine late with a tick), and counted it.

#include "gateway/ui/gateway_panel.h"
#include "session/constants.h"
#include "support/fake_audio.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/test_window_services.h"
#include "voice/ui/level_meter.h"
#include "window/ui/tarvex_window.h"

#include <QThread>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

using namespace tarvex;

namespace {

const QString CHANNEL = QStringLiteral("chn_busy");
constexpr int FRAMES = 60;
constexpr qsizetype FRAME_BYTES = OPUS_FRAME_SAMPLES * 2;

// Frame n holds the sample value 3000 + 50 n throughout, so a concealed or missing frame shows.
QByteArray frame(int n)
{
    return test::pcm_from_samples(QList<qint16>(OPUS_FRAME_SAMPLES, qint16(3000 + 50 * n)));
}

}  // namespace

class TestVoiceReceiveThread : public QObject {
    Q_OBJECT

    test::TempSettings temp;
    test::FakePrompts prompts;
    test::FakeAudioBackend audio;

    // What the fake speaker got so far, read on the receive thread that writes it.
    QByteArray written(TarvexWindow& w)
    {
        QByteArray bytes;
        QMetaObject::invokeMethod(
            w.voice_receiver.get(),
            [this, &bytes]() {
                if (test::FakeAudioOutput* out = audio.last_output()) {
                    bytes = out->written();
                }
            },
            Qt::BlockingQueuedConnection);
        return bytes;
    }

    // Frames the jitter buffer's settle rule gave back, read on the receive thread.
    quint64 settled(TarvexWindow& w)
    {
        quint64 count = 0;
        QMetaObject::invokeMethod(
            w.voice_receiver.get(), [&w, &count]() { count = w.voice_receiver->jitter()->settled_frames(); },
            Qt::BlockingQueuedConnection);
        return count;
    }

private slots:
    void playback_goes_on_while_the_ui_thread_is_blocked()
    {
        audio.set_outputs({test::FakeAudioBackend::output("spk-1", "Desk speaker")},
                          test::FakeAudioBackend::output("spk-1", "Desk speaker"));
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.audio = &audio;
        services.schedule_first_connection = false;
        TarvexWindow w(QVariantMap{{"callsign", "k1abc"}, {"account_id", "42"}}, QStringLiteral("token"), services);
        QVERIFY(w.receive_thread && w.receive_thread->isRunning());
        QCOMPARE(w.voice_receiver->thread(), w.receive_thread.get());
        w.server.current_channel_id = CHANNEL;
        w.channels.dashboard_joined_channel_ids = {CHANNEL};
        w._refresh_audio_devices();
        QTest::qWait(30);  // one drain tick publishes the choice to the receiver

        // Paced as a sender's 20 ms frames, on a thread of its own.
        std::atomic<int> sent{0};
        std::thread sender([&w, &sent]() {
            const auto start = std::chrono::steady_clock::now();
            for (int n = 1; n <= FRAMES; ++n) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * (n - 1)));
                w.events->put({QStringLiteral("voice"), QVariantMap{{"station", "W1XYZ"},
                                                                   {"sequence", n},
                                                                   {"codec", "pcm"},
                                                                   {"channel_id", CHANNEL},
                                                                   {"packet", frame(n)}}});
                sent = n;
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(sent >= 15, 5000);
        QTest::qWait(40);
        const qsizetype before = written(w).size() / FRAME_BYTES;
        QThread::msleep(300);  // the UI thread is stuck
        const qsizetype after = written(w).size() / FRAME_BYTES;
        // About fifteen frames play during the stall; the reports follow once the UI runs.
        QVERIFY2(after - before >= 10, qPrintable(QStringLiteral("%1 frames in 300 ms").arg(after - before)));
        QTRY_VERIFY(w.dashboard_ui.dashboard_speaker_meter->level() > 0);
        QVERIFY(w.channels._channel_activity_rx_last_packet > 0.0);
        QVERIFY(w.gateway_panel->vox_ignores_audio_until() > w.clock->monotonic());
        sender.join();

        // Every frame sent is played or was given back by the settle rule; after them
        // the speaker gets the concealment of the stream's end.
        QTRY_VERIFY_WITH_TIMEOUT(written(w).size() / FRAME_BYTES + qsizetype(settled(w)) >= FRAMES, 5000);
        const quint64 given_back = settled(w);
        const QByteArray played = written(w);
        // The rule gives back a frame only after SETTLE_TICKS frames in a row played.
        QVERIFY2(given_back <= quint64(FRAMES / (NetworkVoiceJitterBuffer::SETTLE_TICKS + 1)),
                 qPrintable(QStringLiteral("%1 frames given back").arg(given_back)));
        int expected = 1;
        int played_since_gap = 0;
        quint64 gaps = 0;
        for (qsizetype i = 0; i < FRAMES - qsizetype(given_back); ++i) {
            const QByteArray chunk = played.mid(i * FRAME_BYTES, FRAME_BYTES);
            if (chunk != frame(expected)) {
                // Only one frame at a time, after a run of SETTLE_TICKS, and counted.
                QVERIFY2(gaps < given_back && chunk == frame(expected + 1)
                             && played_since_gap >= NetworkVoiceJitterBuffer::SETTLE_TICKS,
                         qPrintable(QStringLiteral("frame %1 is not the one sent").arg(expected)));
                ++gaps;
                ++expected;
                played_since_gap = 0;
            }
            ++expected;
            ++played_since_gap;
        }
        QCOMPARE(gaps, given_back);
        if (given_back > 0) {
            qInfo("%llu frame(s) given back by the settle rule", static_cast<unsigned long long>(given_back));
        }
        QCOMPARE(expected, FRAMES + 1);
    }
};

TARVEX_TEST_MAIN(TestVoiceReceiveThread)
#include "tst_voice_receive_thread.moc"
