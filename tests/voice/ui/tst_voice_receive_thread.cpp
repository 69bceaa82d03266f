// The receive path on its own thread: voice put into the window's queue by another
// thread (as the wire client's does) plays into the fake speaker in order, with no gap,
// while the UI thread is stuck; the meter, the channel activity and the VOX hold reach
// the window once it runs again.
//
// The window runs on a hand-moved clock, moved by the sender a frame at a time: frame n
// is in the receiver's hands before the clock reaches its turn, and the sender runs at
// most a few frames ahead of what has played. However late either thread is scheduled,
// no frame can be late for the jitter buffer, so any gap or reordering is the program's.
// The one gap allowed is a frame the jitter buffer's settle rule gave back (depth it had
// taken on), one at a time after a calm run, and counted.

#include "gateway/ui/gateway_panel.h"
#include "session/constants.h"
#include "support/fake_audio.h"
#include "support/fake_clock.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/test_window_services.h"
#include "voice/jitter_buffer.h"
#include "voice/ui/level_meter.h"
#include "window/ui/tarvex_window.h"

#include <QThread>
#include <QtTest>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace tarvex;

namespace {

const QString CHANNEL = QStringLiteral("chn_busy");
constexpr int FRAMES = 60;
constexpr qsizetype FRAME_BYTES = OPUS_FRAME_SAMPLES * 2;
// How many frames the sender's clock may run ahead of the frames played: the buffer's
// deepest start, within what one late wake of the receiver catches up.
constexpr int LEAD = NetworkVoiceJitterBuffer::MAX_TARGET_FRAMES;
static_assert(LEAD < NetworkVoiceJitterBuffer::MAX_CATCH_UP_TICKS);
// Only a guard against a receiver that never plays: no test waits this long when it passes.
constexpr auto STUCK = std::chrono::seconds(30);

// Frame n holds the sample value 3000 + 50 n throughout, so a concealed or missing frame shows.
QByteArray frame(int n)
{
    return test::pcm_from_samples(QList<qint16>(OPUS_FRAME_SAMPLES, qint16(3000 + 50 * n)));
}

// What the receive thread has done, as it does it; waited on by the sender and the UI thread.
class Progress {
public:
    void note_accepted() { change([this] { ++accepted_; }); }
    void note_played() { change([this] { ++played_; }); }
    int played()
    {
        std::lock_guard lock(mutex_);
        return played_;
    }
    bool wait_accepted(int count) { return wait([&] { return accepted_ >= count; }); }
    bool wait_played(int count) { return wait([&] { return played_ >= count; }); }

    // The UI thread holds the sender (the clock stands still) while it reads what the
    // window was told; the sender says when it stands.
    void hold()
    {
        change([this] { hold_ = true; });
        wait([this] { return holding_ || done_; });
    }
    void release() { change([this] { hold_ = false; }); }
    bool wait_unless_held()
    {
        change([this] { holding_ = hold_; });
        const bool ok = wait([this] { return !hold_; });
        change([this] { holding_ = false; });
        return ok;
    }
    void finish() { change([this] { done_ = true; }); }

private:
    void change(const std::function<void()>& step)
    {
        {
            std::lock_guard lock(mutex_);
            step();
        }
        changed_.notify_all();
    }
    bool wait(const std::function<bool()>& ready)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, STUCK, ready);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int accepted_ = 0;
    int played_ = 0;
    bool hold_ = false;
    bool holding_ = false;
    bool done_ = false;
};

}  // namespace

class TestVoiceReceiveThread : public QObject {
    Q_OBJECT

    test::TempSettings temp;
    test::FakePrompts prompts;
    test::FakeAudioBackend audio;
    test::FakeClock clock;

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
    void playback_goes_on_while_the_ui_thread_is_stuck()
    {
        audio.set_outputs({test::FakeAudioBackend::output("spk-1", "Desk speaker")},
                          test::FakeAudioBackend::output("spk-1", "Desk speaker"));
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.audio = &audio;
        services.clock = &clock;
        services.schedule_first_connection = false;
        TarvexWindow w(QVariantMap{{"callsign", "k1abc"}, {"account_id", "42"}}, QStringLiteral("token"), services);
        QVERIFY(w.receive_thread && w.receive_thread->isRunning());
        QCOMPARE(w.voice_receiver->thread(), w.receive_thread.get());
        w.server.current_channel_id = CHANNEL;
        w.channels.dashboard_joined_channel_ids = {CHANNEL};
        w._refresh_audio_devices();
        // As a join does: the receive thread filters the voice with what was published.
        w._publish_receive_settings();

        Progress progress;
        VoiceReceiver* receiver = w.voice_receiver.get();
        connect(receiver, &VoiceReceiver::packet_accepted, receiver, [&progress] { progress.note_accepted(); },
                Qt::DirectConnection);
        connect(receiver, &VoiceReceiver::played, receiver, [&progress] { progress.note_played(); },
                Qt::DirectConnection);

        // The wire client's thread: frame n, then the clock moves to the next frame's time.
        bool sender_ok = true;
        std::thread sender([&]() {
            for (int tick = 1; sender_ok; ++tick) {
                if (tick <= FRAMES) {
                    w.events->put({QStringLiteral("voice"), QVariantMap{{"station", "W1XYZ"},
                                                                       {"sequence", tick},
                                                                       {"codec", "pcm"},
                                                                       {"channel_id", CHANNEL},
                                                                       {"packet", frame(tick)}}});
                    sender_ok = progress.wait_accepted(tick);
                }
                sender_ok = sender_ok && progress.wait_unless_held();
                clock.advance(OPUS_FRAME_MS / 1000.0);
                sender_ok = sender_ok && progress.wait_played(tick - LEAD);
                if (progress.played() >= FRAMES) {
                    break;
                }
            }
            progress.finish();
        });

        QVERIFY(progress.wait_played(5));
        // The UI thread is stuck (no event of it runs) until ten more frames have played.
        const int before = progress.played();
        QVERIFY2(progress.wait_played(before + 10), "the receive path waits for the UI thread");
        // The reports follow once the UI runs; the clock stands while they are read.
        progress.hold();
        QTRY_VERIFY(w.dashboard_ui.dashboard_speaker_meter->level() > 0);
        QTRY_VERIFY(w.channels._channel_activity_rx_last_packet > 0.0);
        QTRY_VERIFY(w.gateway_panel->vox_ignores_audio_until() > w.clock->monotonic());
        progress.release();

        sender.join();
        QVERIFY(sender_ok);
        // Every frame sent is played or was given back by the settle rule; after them
        // the speaker gets the concealment of the stream's end.
        const quint64 given_back = settled(w);
        const QByteArray played = written(w);
        QVERIFY(played.size() >= (FRAMES - qsizetype(given_back)) * FRAME_BYTES);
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
        QCOMPARE(expected, FRAMES + 1);
        if (given_back > 0) {
            qInfo("%llu frame(s) given back by the settle rule", static_cast<unsigned long long>(given_back));
        }
    }
};

TARVEX_TEST_MAIN(TestVoiceReceiveThread)
#include "tst_voice_receive_thread.moc"
