// The voice threads of a real window on the test PulseAudio server run real-time as far
// as a normal user may have it: PTT held on the button, the transmit thread and the
// microphone's libpulse loop; voice played, the receive thread and the speaker's loop.
// Its rows: a process the scheduler lets set it (as root, through the capability; a
// user with a real-time limit alike), one without that right whom RealtimeKit (on a bus
// of the test's own) grants it, and one with neither, whose voice goes on air and plays
// all the same. The windows' threads inherit the main thread's capability as the row
// leaves it. RealtimeKit's limits are read once a run: its row is the first of the run
// to ask it, and the row without it finds it gone (its request refused).

#include "session/constants.h"
#include "support/fake_audio.h"
#include "support/fake_realtime_kit.h"
#include "support/realtime_limits.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/server_lines.h"
#include "support/ui/test_window_services.h"
#include "support/ui/voice_window.h"
#include "voice/realtime_thread.h"
#include "voice/voice_settings.h"
#include "window/ui/tarvex_window.h"

#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <optional>
#include <thread>

using namespace tarvex;
using test::FakeRealtimeKit;
using test::VoiceWindow;

namespace {

const QString CHANNEL = QStringLiteral("chn_rt");

bool test_pulse_present()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
    return pactl.waitForFinished(5000) && pactl.exitCode() == 0
           && QString::fromLocal8Bit(pactl.readAllStandardOutput()).contains(QLatin1String("ci_micfeed"));
}

// Every thread of that name, as "name: policy priority" for a failure's message; empty
// when there is none.
QStringList policies_of(const QString& name)
{
    QStringList out;
    for (const pid_t id : test::threads_named(name)) {
        const test::Scheduling s = test::scheduling_of(id);
        out << QStringLiteral("%1 %2: policy %3 priority %4").arg(name).arg(id).arg(s.policy).arg(s.priority);
    }
    return out;
}

// Each thread of that name runs round-robin at the voice priority (`real_time`), or
// as a normal thread.
bool all_run(const QString& name, bool real_time)
{
    const std::vector<pid_t> ids = test::threads_named(name);
    return !ids.empty() && std::all_of(ids.begin(), ids.end(), [real_time](pid_t id) {
        const test::Scheduling s = test::scheduling_of(id);
        return real_time ? s.policy == SCHED_RR && s.priority == VOICE_THREAD_PRIORITY : s.policy == SCHED_OTHER;
    });
}

// Presses in a row, each opening the microphone anew.
constexpr int PRESSES = 3;

// PTT pressed on the button and granted, until a few frames are sent.
bool transmit_one_over(VoiceWindow& v)
{
    QPushButton* ptt = v.window->dashboard_ui.ptt_button;
    if (!ptt->isEnabled()) {
        return false;
    }
    QSignalSpy sent(v.window->voice_transmitter.get(), &VoiceTransmitter::chunk_sent);
    const int starts = v.wire.voice.count(QStringLiteral("ptt_start"));
    QTest::mousePress(ptt, Qt::LeftButton);
    if (!v.wire.voice.wait_for_message(QStringLiteral("ptt_start"), starts + 1)) {
        return false;
    }
    if (!test::server_sends(*v.window, "ptt_ack", {{"state", QStringLiteral("transmitting")}})) {
        return false;
    }
    return QTest::qWaitFor([&] { return sent.count() >= 5; }, 10000);
}

bool release_ptt(VoiceWindow& v)
{
    QTest::mouseRelease(v.window->dashboard_ui.ptt_button, Qt::LeftButton);
    return QTest::qWaitFor([&] { return !v.window->ptt.is_transmitting; }, 5000);
}

}  // namespace

class TestVoiceRealtimePulse : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!test_pulse_present()) {
            QSKIP("no test PulseAudio server");
        }
        if (!FakeRealtimeKit::start_system_bus()) {
            QSKIP("dbus-daemon could not start a bus");
        }
    }
    void cleanupTestCase() { FakeRealtimeKit::stop_system_bus(); }

    void voice_threads_run_real_time_data()
    {
        QTest::addColumn<bool>("scheduler_allows");
        QTest::addColumn<bool>("realtime_kit");
        QTest::addColumn<bool>("real_time");
        QTest::newRow("the scheduler allows it") << true << false << true;
        QTest::newRow("RealtimeKit") << false << true << true;
        QTest::newRow("neither") << false << false << false;
    }

    void voice_threads_run_real_time()
    {
        QFETCH(bool, scheduler_allows);
        QFETCH(bool, realtime_kit);
        QFETCH(bool, real_time);
        // Root allows it through the capability; a normal user needs a real-time limit.
        const bool root = ::geteuid() == 0;
        test::ScopedLimit rtprio(RLIMIT_RTPRIO, scheduler_allows && !root ? VOICE_THREAD_PRIORITY : 0);
        if (scheduler_allows && !root && !rtprio.ok()) {
            QSKIP("neither root nor a real-time limit");
        }
        QVERIFY(scheduler_allows && root ? test::take_nice_capability() : test::drop_nice_capability());
        test::ScopedLimit rttime(RLIMIT_RTTIME, RLIM_INFINITY);
        std::optional<FakeRealtimeKit> kit;
        if (realtime_kit) {
            kit.emplace();
            QVERIFY(kit->registered());
        }

        {
            // PTT held on the button: the microphone opens on the transmit thread, at
            // each press.
            VoiceWindow v([](QSettings& s) { s.setValue(keys::NOTIFY_PTT_START_ENABLED, false); }, true, true);
            v.go_online();
            v.window->show();
            for (int press = 0; press < PRESSES; ++press) {
                QVERIFY(transmit_one_over(v));
                // A RealtimeKit grant comes from its helper thread, a moment later.
                QTRY_VERIFY2(all_run(QStringLiteral("TarvexTransmit"), real_time),
                             qPrintable(policies_of(QStringLiteral("TarvexTransmit")).join(QStringLiteral("; "))));
                QTRY_VERIFY2(all_run(QStringLiteral("TarvexMic"), real_time),
                             qPrintable(policies_of(QStringLiteral("TarvexMic")).join(QStringLiteral("; "))));
                QVERIFY(release_ptt(v));
            }
        }

        // Voice received: the receive thread opens the speaker.
        test::TempSettings temp;
        test::FakePrompts prompts;
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.audio = nullptr;  // the real audio seam
        services.schedule_first_connection = false;
        TarvexWindow w(QVariantMap{{"callsign", "k1abc"}, {"account_id", "42"}}, QStringLiteral("token"), services);
        QVERIFY(w.receive_thread && w.receive_thread->isRunning());
        w.server.current_channel_id = CHANNEL;
        w.channels.dashboard_joined_channel_ids = {CHANNEL};
        w._refresh_audio_devices();
        QTest::qWait(30);  // one drain tick publishes the choice to the receiver
        std::atomic<bool> stop{false};
        std::thread sender([&w, &stop] {
            const auto start = std::chrono::steady_clock::now();
            for (int n = 1; !stop; ++n) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(OPUS_FRAME_MS * (n - 1)));
                w.events->put({QStringLiteral("voice"),
                               QVariantMap{{"station", "W1XYZ"},
                                           {"sequence", n},
                                           {"codec", "pcm"},
                                           {"channel_id", CHANNEL},
                                           {"packet", test::sine_pcm(OPUS_FRAME_SAMPLES, 440, 8000)}}});
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(!test::threads_named(QStringLiteral("TarvexSpeaker")).empty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(w.rx.playback->queued_bytes.load() > 0, 5000);
        stop = true;
        sender.join();
        QTRY_VERIFY2(all_run(QStringLiteral("TarvexReceive"), real_time),
                     qPrintable(policies_of(QStringLiteral("TarvexReceive")).join(QStringLiteral("; "))));
        QTRY_VERIFY2(all_run(QStringLiteral("TarvexSpeaker"), real_time),
                     qPrintable(policies_of(QStringLiteral("TarvexSpeaker")).join(QStringLiteral("; "))));
        if (kit) {
            // Each thread asked it once (the transmit and the receive thread, a
            // microphone loop a press, the speaker's), its limits read once for them all.
            QVERIFY2(kit->calls().size() >= std::size_t(2 + PRESSES + 1),
                     qPrintable(QString::number(kit->calls().size())));
            QCOMPARE(kit->property_reads(), 2);
        }
    }

    // A press opens the microphone on the transmit thread while the UI thread waits; it
    // asks RealtimeKit for the microphone's loop and must not wait for its answer. Last:
    // the run's RealtimeKit is not left silent for the cases before.
    void a_press_never_waits_for_realtime_kit()
    {
        if (::geteuid() != 0) {
            QSKIP("not root: the fake cannot apply a grant");
        }
        QVERIFY(test::drop_nice_capability());
        test::ScopedLimit rtprio(RLIMIT_RTPRIO, 0);
        FakeRealtimeKit kit;
        QVERIFY(kit.registered());
        VoiceWindow v([](QSettings& s) { s.setValue(keys::NOTIFY_PTT_START_ENABLED, false); }, true, true);
        v.go_online();
        v.window->show();
        QTRY_VERIFY(all_run(QStringLiteral("TarvexTransmit"), true));
        QTRY_VERIFY(test::threads_named(QStringLiteral("TarvexReceive")).empty()
                    || all_run(QStringLiteral("TarvexReceive"), true));

        kit.hold();
        QVERIFY(transmit_one_over(v));
        // On air with the request for the microphone's loop still unanswered.
        QTRY_VERIFY(kit.held() >= 1);
        QVERIFY2(all_run(QStringLiteral("TarvexMic"), false),
                 qPrintable(policies_of(QStringLiteral("TarvexMic")).join(QStringLiteral("; "))));
        kit.release();
        QTRY_VERIFY2(all_run(QStringLiteral("TarvexMic"), true),
                     qPrintable(policies_of(QStringLiteral("TarvexMic")).join(QStringLiteral("; "))));
        QVERIFY(release_ptt(v));
    }
};

TARVEX_TEST_MAIN(TestVoiceRealtimePulse)
#include "tst_voice_realtime_pulse.moc"
