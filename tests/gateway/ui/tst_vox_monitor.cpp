// The VOX monitor on a window logged in to the loopback server, fed by a fake capture.
#include "gateway/ui/gateway_panel.h"
#include "gateway/ui/gateway_state.h"
#include "gateway/ui/detection_method_selector.h"
#include "support/test_main.h"
#include "support/ui/server_lines.h"
#include "support/ui/voice_window.h"
#include "support/ui/gateway_driver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QtEndian>
#include <QtTest>
#include <cmath>

using namespace tarvex;

namespace {
// One 20 ms block at 48,000 Hz mono: 960 samples of two bytes, 1920 in all. The samples alternate
// between plus and minus the same amplitude, so peak and RMS are equal and the level is db by
// either measure: -20 gives 3277, -80 gives 3. Keep db below 0, since at 0 the amplitude is 32768,
// one more than a qint16 holds.
QByteArray block_at(double db)
{
    const qint16 amplitude = static_cast<qint16>(std::lround(32768.0 * std::pow(10.0, db / 20.0)));
    QByteArray pcm(1920, '\0');
    for (int i = 0; i < 960; ++i) {
        qToLittleEndian<qint16>(i % 2 ? amplitude : static_cast<qint16>(-amplitude), pcm.data() + 2 * i);
    }
    return pcm;
}
}  // namespace

// The VOX timing follows a clock that feed() moves, so the tests state durations as numbers of
// blocks, 50 to the second. A transmission is followed through the lines sent: ptt_start, then
// voice once the server has acknowledged, then ptt_stop. The counts run on for the whole test.
class VoxMonitorTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::VoiceWindow> v;
    TarvexWindow* w = nullptr;

    test::FakeAudioCapture* capture() { return v->audio.last_capture(); }

    // A failed QVERIFY here leaves only this helper; the calling test goes on.
    void choose_vox()
    {
        test::gateway_of(*w).page().gateway_rx_mode->setCurrentIndex(1);
        QVERIFY(test::gateway_of(*w).vox_monitor_running());
    }

    // Blocks of 20 ms at a level, the clock moving with them.
    void feed(double db, int blocks)
    {
        for (int i = 0; i < blocks; ++i) {
            // The block is handled at the current time and the clock steps afterwards, so n blocks
            // span n - 1 steps: the seventh loud block is judged 120 ms after the first.
            capture()->feed(block_at(db));
            QCoreApplication::processEvents();
            v->clock.advance(0.020);
        }
    }

    QString status() const { return test::gateway_of(*w).page().gateway_vox_status->text(); }
    int count(const QString& type) { return static_cast<int>(v->sent_of(type).size()); }

private slots:
    void init()
    {
        v = std::make_unique<test::VoiceWindow>();
        w = v->window.get();
        v->go_online();
        // The start-up re-arm would run a series of its own.
        for (QTimer* timer : w->findChildren<QTimer*>("arm_restored_rx_method")) timer->stop();
    }

    void cleanup()
    {
        w = nullptr;
        v.reset();
    }

    void transmits_while_granted_and_releases()
    {
        choose_vox();
        QVERIFY(test::gateway_of(*w).page().gateway_vox_send_live->isChecked());
        QCOMPARE(status(), QString::fromUtf8("Listening \u2014 speak normally and drag the threshold markers live."));
        // 60 ms of voice is still within the activation time, so only the countdown shows; by the
        // seventh block it has passed.
        feed(-20.0, 3);
        QVERIFY(status().startsWith(QString::fromUtf8("Voice detected \u2014 activating in")));
        QCOMPARE(count("ptt_start"), 0);
        feed(-20.0, 4);
        QCOMPARE(count("ptt_start"), 1);
        QVERIFY(test::gateway_of(*w).vox_started_transmission());
        QCOMPARE(count("voice"), 0);  // nothing before the grant
        QVERIFY(test::server_sends(*w, "ptt_ack", {{"state", "transmitting"}}));
        feed(-20.0, 5);
        QVERIFY(count("voice") >= 4);
        QCOMPARE(status(), QString::fromUtf8("VOX ACTIVE \u2014 transmitting audio to the server"));
        // 400 ms of quiet outlasts the 300 ms deactivation time. The blocks are at -80, yet the
        // status reads -60, the bottom of the scale.
        feed(-80.0, 20);
        QCOMPARE(count("ptt_stop"), 1);
        QVERIFY(!test::gateway_of(*w).vox_active());
        QCOMPARE(status(), QString::fromUtf8("Listening \u2014 current input -60.0 dBFS"));
    }

    void busy_channel_then_next_block_keys()
    {
        choose_vox();
        w->_update_transmitter("K2XYZ", true);
        feed(-20.0, 8);
        QCOMPARE(status(), QString::fromUtf8("VOX detected, but the channel is busy with K2XYZ"));
        QCOMPARE(count("ptt_start"), 0);
        w->_update_transmitter("K2XYZ", false);
        // The voice did not pause, so the activation time is not counted again and the first block
        // on the free channel keys.
        feed(-20.0, 1);
        QCOMPARE(count("ptt_start"), 1);
    }

    void playback_ends_vox_at_once()
    {
        choose_vox();
        feed(-20.0, 8);
        QVERIFY(test::server_sends(*w, "ptt_ack", {{"state", "transmitting"}}));
        QCOMPARE(count("ptt_start"), 1);
        w->_suppress_vox_for_network_playback(1920);  // one played frame of channel audio
        // A single block is enough to bring the ptt_stop, although the voice goes on and the
        // deactivation time has not run: playback ends the over without waiting for quiet.
        feed(-20.0, 1);
        QCOMPARE(count("ptt_stop"), 1);
        QVERIFY(status().startsWith(QString::fromUtf8("Receiving Tarvex audio \u2014 VOX resumes in")));
        QVERIFY(!test::gateway_of(*w).vox_active());
    }

    void keyed_gateway_suppresses_and_release_adds_anti_trip()
    {
        choose_vox();
        test::gateway_of(*w).radio().set_method("VOX");
        test::gateway_of(*w).radio().key_ptt(true, 60);
        QCoreApplication::processEvents();
        feed(-20.0, 8);
        QVERIFY(status().startsWith(QString::fromUtf8("Receiving Tarvex audio")));
        QCOMPARE(count("ptt_start"), 0);
        test::gateway_of(*w).radio().release_ptt(true);
        QCoreApplication::processEvents();
        QVERIFY(test::gateway_of(*w).vox_ignores_audio_until() >= v->clock.monotonic() + 0.79);
        feed(-20.0, 30);  // 600 ms: still within the 800 ms anti-trip
        QCOMPARE(count("ptt_start"), 0);
        // Counted from the release, these blocks fall at 600 to 980 ms. Those before 800 are
        // ignored, and the ten from there on cover the activation time.
        feed(-20.0, 20);
        QCOMPARE(count("ptt_start"), 1);
    }

    void time_out_latch_holds_until_a_pause()
    {
        choose_vox();
        feed(-20.0, 8);
        QVERIFY(test::server_sends(*w, "ptt_ack", {{"state", "transmitting"}}));
        w->_network_tot_expired();
        QVERIFY(w->ptt.network_tot_latched);
        QCOMPARE(count("ptt_stop"), 1);
        // The voice that ran into the time-out may not key again, though 400 ms is far more than
        // the activation time. Quiet clears the latch, after which eight loud blocks key afresh.
        feed(-20.0, 20);
        QCOMPARE(count("ptt_start"), 1);
        feed(-80.0, 20);  // longer than the 300 ms deactivation time
        QVERIFY(!w->ptt.network_tot_latched);
        feed(-20.0, 8);
        QCOMPARE(count("ptt_start"), 2);
    }

    void console_transmission_carries_the_blocks()
    {
        choose_vox();
        w->_ptt_pressed();
        QVERIFY(test::server_sends(*w, "ptt_ack", {{"state", "transmitting"}}));
        feed(-80.0, 3);
        // Once the console has keyed, quiet blocks go out too: the threshold decides nothing for a
        // transmission VOX did not start. The number is kept to show that audio still flows at the
        // end.
        const int quiet_voice = count("voice");
        QVERIFY(quiet_voice >= 2);
        feed(-20.0, 8);
        QVERIFY(!test::gateway_of(*w).vox_started_transmission());
        QCOMPARE(status(), QString::fromUtf8("VOX ACTIVE \u2014 test indication only"));
        feed(-80.0, 20);
        QCOMPARE(count("ptt_stop"), 0);  // VOX never releases what it did not start
        QVERIFY(w->ptt.is_transmitting);
        QVERIFY(count("voice") > quiet_voice);
    }

    void start_errors_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("no device") << "none" << "warning"
                                   << "Select a valid microphone or radio input on the Audio page.";
        QTest::newRow("unsupported") << "unsupported" << "warning"
                                     << "The selected input does not support 48,000 Hz mono 16-bit PCM.";
        QTest::newRow("failed start") << "start" << "critical"
                                      << "Unable to start VOX monitor:\n\n" + test::FakeAudioCapture::START_FAILURE_TEXT;
    }

    // Each row breaks the start in its own way and then tries it twice. With true the failure is
    // prompted; with false the prompt count must stay at 1.
    void start_errors()
    {
        QFETCH(QString, problem);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        if (problem == "none") {
            v->audio.set_inputs({});
            w->_refresh_audio_devices();
        } else if (problem == "unsupported") {
            v->audio.set_unsupported("mic-1");
        } else {
            v->audio.set_capture_start_fails(true);
        }
        test::gateway_of(*w).start_vox_monitor(true);
        QVERIFY(!test::gateway_of(*w).vox_monitor_running());
        QCOMPARE(v->prompts.count(kind), 1);
        QCOMPARE(v->prompts.last(kind)->text, text);
        QCOMPARE(v->prompts.last(kind)->title, QString("Tarvex"));
        // Quiet: nothing shown.
        test::gateway_of(*w).start_vox_monitor(false);
        QCOMPARE(v->prompts.count(kind), 1);
        QVERIFY(!test::gateway_of(*w).vox_monitor_running());
        QCOMPARE(status(), QString::fromUtf8("Monitor stopped \u2014 drag either threshold marker to adjust it."));
    }

    void capture_failure_rearms_at_most_five_times()
    {
        choose_vox();
        // Set before the failure, so that the re-arm attempts that follow fail as well.
        v->audio.set_capture_start_fails(true);
        capture()->fail();
        QTRY_VERIFY(!test::gateway_of(*w).vox_monitor_running());
        QCOMPARE(w->statusBar()->currentMessage(),
                 QString("Microphone was disconnected or changed. Select it again to restart VOX."));
        // The attempts are spread over time, so the wait is longer than QTRY_COMPARE's usual five
        // seconds. The further second shows that no sixth comes.
        QTRY_COMPARE_WITH_TIMEOUT(test::gateway_of(*w).restored_arm_attempts(), 5, 8000);
        QTest::qWait(1000);
        QCOMPARE(test::gateway_of(*w).restored_arm_attempts(), 5);
        QVERIFY(!test::gateway_of(*w).vox_monitor_running());
        QCOMPARE(v->prompts.count("critical"), 0);
        // The device is back: the next choice of VOX starts it.
        v->audio.set_capture_start_fails(false);
        // Five spent attempts do not bar this call from starting the monitor. The second call
        // finds it running and sets the count back to 0.
        test::gateway_of(*w).arm_restored_rx_method();
        QVERIFY(test::gateway_of(*w).vox_monitor_running());
        test::gateway_of(*w).arm_restored_rx_method();  // running: the series is over
        QCOMPARE(test::gateway_of(*w).restored_arm_attempts(), 0);
    }

    // A lost connection ends the VOX over as a release; VOX keys again by itself once
    // the channel is joined again, for as long as the radio's audio goes on.
    void lost_connection_ends_the_over_and_vox_rearms_after_the_rejoin()
    {
        choose_vox();
        feed(-20.0, 8);
        QVERIFY(test::server_sends(*w, "ptt_ack", {{"state", "transmitting"}}));
        feed(-20.0, 4);
        const int voice_before = count("voice");
        QVERIFY(voice_before >= 4);

        v->lose_connection();
        QVERIFY(!w->ptt.is_transmitting);
        QVERIFY(!w->ptt.ptt_request_active);
        QVERIFY(!test::gateway_of(*w).vox_started_transmission());
        QVERIFY(!w->ptt.network_tot_timer->isActive());
        // The monitor outlives the connection, so VOX still detects voice and says why it cannot
        // key.
        feed(-20.0, 3);
        QCOMPARE(status(), QString::fromUtf8("VOX detected, but Tarvex is not connected to the server"));

        v->go_online();
        QCOMPARE(w->dashboard_ui.ptt_button->text(), QString("HOLD TO TALK"));
        // One block is enough, as the voice was detected all along. It is not sent: voice waits
        // for the new acknowledgement, so the count stays at voice_before.
        feed(-20.0, 1);
        QCOMPARE(count("ptt_start"), 2);
        QCOMPARE(count("voice"), voice_before);
        QVERIFY(test::server_sends(*w, "ptt_ack", {{"state", "transmitting"}}));
        feed(-20.0, 4);
        QVERIFY(count("voice") >= voice_before + 4);
    }

    void leaving_vox_releases_its_transmission()
    {
        choose_vox();
        feed(-20.0, 8);
        QVERIFY(test::server_sends(*w, "ptt_ack", {{"state", "transmitting"}}));
        // Leaving VOX stops the monitor, so no later quiet block could end the over; the ptt_stop
        // has to come with the change itself.
        test::gateway_of(*w).page().gateway_rx_mode->setCurrentIndex(0);
        QVERIFY(!test::gateway_of(*w).vox_monitor_running());
        QCOMPARE(count("ptt_stop"), 1);
    }

};

TARVEX_TEST_MAIN(VoxMonitorTest)
#include "tst_vox_monitor.moc"
