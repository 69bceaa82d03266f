// The transmit path through the fake microphone: framing, numbering, codecs, what is
// sent, the failures that release PTT, and the meters and strength.

#include "gateway/ui/gateway_panel.h"
#include "gateway/ui/gateway_state.h"
#include "session/constants.h"
#include "support/log_capture.h"
#include "support/test_main.h"
#include "support/ui/server_lines.h"
#include "support/ui/voice_window.h"
#include "support/ui/gateway_driver.h"
#include "voice/opus_codec.h"
#include "voice/ui/level_meter.h"
#include "voice/voice_settings.h"

#include <QBuffer>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QtTest>
#include <cmath>

using namespace tarvex;
using test::VoiceWindow;

namespace {

// Restores the run-wide Opus switch when a test ends.
struct OpusSwitch {
    // The member initialiser copies the old value before the body overwrites it, and the
    // destructor puts it back even when a failed check returns early from the test. Declare it
    // ahead of the VoiceWindow: locals die in reverse order, so the window is then gone before the
    // switch flips back.
    explicit OpusSwitch(bool on) : saved(optional_libraries().opus) { optional_libraries().opus = on; }
    ~OpusSwitch() { optional_libraries().opus = saved; }
    bool saved;
};

// Takes the floor in two steps, the local press and then the server's answer. By default a failed
// QVERIFY in here records the failure but returns only from this helper, so the calling test runs
// on.
void press_and_grant(TarvexWindow& w)
{
    w._ptt_pressed();
    QVERIFY(test::server_sends(w, "ptt_ack", {{"state", "transmitting"}}));
}

// Looks the source up anew at each call, since a device reopen or a new press can put another
// capture in its place. The result is null when the window holds no source, as after a release or
// while the VOX stream is shared.
test::FakeAudioCapture* live_capture(VoiceWindow& v)
{
    return qobject_cast<test::FakeAudioCapture*>(v.window->tx.network_audio_source.get());
}

// Keeps the order in which the messages were sent. A message with no whole-number sequence yields
// 0, which no expected list holds, so it fails the comparison instead of vanishing.
QList<qint64> sequences(const QList<QJsonObject>& voice)
{
    QList<qint64> numbers;
    for (const QJsonObject& message : voice) {
        numbers << message.value("sequence").toInteger();
    }
    return numbers;
}

// Undoes the base64 of the wire, so sizes and bytes compare directly with what was fed: a raw PCM
// frame comes back as 1920 bytes, an Opus packet as far fewer.
QByteArray audio_of(const QJsonObject& message)
{
    return QByteArray::fromBase64(message.value("audio").toString().toLatin1());
}

// Whole frames of a tone, each call's told apart by its peak.
QByteArray frames(int count, double peak)
{
    // One frame is 960 samples of two bytes, so frames(2, 4000) is 3840 bytes and its first packet
    // is left(1920).
    return test::sine_pcm(960 * count, 300, peak);
}

}  // namespace

// Each test builds its own VoiceWindow, so settings, wire and captures start fresh. The Opus
// switch is the exception, being shared by the whole run, which is why tests that change it hold
// an OpusSwitch. The usual course is go_online(), press_and_grant(), feeding the fake capture,
// then reading the messages sent.
class TestVoiceTransmit : public QObject {
    Q_OBJECT

private slots:
    void grant_opens_the_selected_microphone()
    {
        VoiceWindow v([](QSettings& s) { s.setValue(keys::NOTIFY_PTT_START_ENABLED, false); });
        v.go_online();
        // Set before any capture exists, so the value has to be applied when the microphone opens:
        // 40 percent becomes the volume 0.4 checked below.
        v.window->_microphone_input_strength_changed(40);
        press_and_grant(*v.window);
        test::FakeAudioCapture* capture = live_capture(v);
        QVERIFY(capture);
        QCOMPARE(capture->device().id, QByteArray("mic-1"));
        QCOMPARE(capture->format(), voice_audio_format());
        QCOMPARE(capture->buffer_size(), qsizetype(1920));  // one frame: the grant waits one block at most
        QCOMPARE(capture->volume(), 0.4);
        QVERIFY(v.window->tx.network_transmit_active);
        QCOMPARE(v.window->tx.network_voice_codec, QString("opus"));
    }

    void chunks_are_cut_into_numbered_frames()
    {
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        press_and_grant(w);
        // 3000 bytes hold one whole frame of 1920, which is sent at once; the other 1080 wait in
        // the buffer for the next chunk.
        live_capture(v)->feed(test::sine_pcm(1500, 440, 8000));  // 3000 bytes
        QCOMPARE(w.tx.network_pcm_buffer.size(), qsizetype(1080));
        QCOMPARE(v.sent_of("voice").size(), 1);
        // The 1080 bytes kept plus these 840 make exactly 1920, so a second frame goes out and
        // nothing is left over.
        live_capture(v)->feed(test::sine_pcm(420, 440, 8000, 1500));  // 840 bytes
        QCOMPARE(w.tx.network_pcm_buffer.size(), qsizetype(0));
        const QList<QJsonObject> voice = v.sent_of("voice");
        QCOMPARE(sequences(voice), (QList<qint64>{1, 2}));
        const QJsonObject& first = voice.first();
        // QJsonObject returns its keys sorted, so this proves which fields are present but says
        // nothing of their order on the wire. The raw line is checked for that further down.
        QCOMPARE(first.keys(), (QStringList{"audio", "channel_id", "codec", "sequence", "type"}));
        QCOMPARE(first.value("codec").toString(), QString("opus"));
        QCOMPARE(first.value("channel_id").toString(), VoiceWindow::CHANNEL);
        const QByteArray packet = audio_of(first);
        QVERIFY(packet.size() > 0 && packet.size() < 400);
        // The line is written in the documented field order.
        QByteArray line;
        // Keeps just the first voice line received, the one with sequence 1; the isEmpty() test
        // stops later lines from replacing it.
        for (const QByteArray& received : v.wire.voice.lines()) {
            if (line.isEmpty() && received.contains("\"voice\"")) {
                line = received;
            }
        }
        QVERIFY(line.startsWith("{\"type\":\"voice\",\"sequence\":1,\"codec\":\"opus\",\"channel_id\":\"chn_test\",\"audio\":\""));
    }

    // Four feeds of two frames each give the expected list: 1, 2 after the first grant, 3, 4 after
    // the reopen, 1, 2 after the override and new grant, and 1, 2 after a release and a new press.
    void numbering_restarts_per_transmission_but_not_across_a_device_reopen()
    {
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        const QByteArray frames = test::sine_pcm(960 * 2, 300, 5000);
        press_and_grant(w);
        live_capture(v)->feed(frames);
        // The reopen replaces the capture within the same transmission, so the count must carry on
        // at 3. live_capture() has to be called again afterwards, as the earlier pointer is no
        // longer the one in use.
        w._reopen_network_transmit_audio();
        live_capture(v)->feed(frames);
        QVERIFY(test::server_sends(w, "ptt_overridden", QVariantMap{{"position", 1}}));
        QVERIFY(test::server_sends(w, "ptt_ack", {{"state", "transmitting"}}));
        live_capture(v)->feed(frames);
        w._ptt_released();
        press_and_grant(w);
        live_capture(v)->feed(frames);
        // The three captures counted below come from the first press, the reopen and the last
        // press.
        QCOMPARE(sequences(v.sent_of("voice")), (QList<qint64>{1, 2, 3, 4, 1, 2, 1, 2}));
        // The override leaves the capture open for the re-grant.
        QCOMPARE(v.audio.captures().size(), 3);
    }

    // The capture opens with the request, so that it is running by the grant. Nothing it
    // takes before the grant is sent, not even what is still unread when the grant comes;
    // it stays open while the request waits, and a re-grant numbers from 1 again.
    void capture_opened_at_the_press_sends_nothing_before_the_grant()
    {
        OpusSwitch off(false);  // raw frames: the packets show what was spoken
        VoiceWindow v([](QSettings& s) { s.setValue(keys::NOTIFY_PTT_START_ENABLED, false); });
        v.go_online();
        TarvexWindow& w = *v.window;
        w._ptt_pressed();
        // This one pointer is used to the end of the test, which holds only because neither the
        // queueing nor the override replaces the capture; the last two checks confirm it.
        test::FakeAudioCapture* capture = live_capture(v);
        QVERIFY(capture);
        QCOMPARE(capture->state(), QAudio::ActiveState);
        QCOMPARE(capture->buffer_size(), qsizetype(1920));
        capture->feed(frames(3, 1000));  // before any answer
        QVERIFY(test::server_sends(w, "ptt_queued", QVariantMap{{"station", "W1XYZ"}, {"position", 1}}));
        capture->feed(frames(2, 2000));  // waiting in the queue
        {
            // Blocking the stream's signals keeps the window from hearing of the new data, so the
            // frame stays unread. The blocker ends with this scope, before the grant, and does not
            // replay what it held back.
            const QSignalBlocker unread(w.tx.network_audio_input_io);
            capture->feed(frames(1, 3000));  // still unread at the grant
        }
        QCOMPARE(v.sent_types(), QStringList{"ptt_start"});

        QVERIFY(test::server_sends(w, "ptt_ack", {{"state", "transmitting"}}));
        const QByteArray spoken = frames(2, 4000);
        capture->feed(spoken);
        QList<QJsonObject> voice = v.sent_of("voice");
        QCOMPARE(sequences(voice), (QList<qint64>{1, 2}));
        // The packets are compared byte for byte with the 4000-peak tone, so a leftover from the
        // 1000, 2000 or 3000 feeds would show even if the numbering were right.
        QCOMPARE(audio_of(voice[0]), spoken.left(1920));
        QCOMPARE(audio_of(voice[1]), spoken.mid(1920));

        QVERIFY(test::server_sends(w, "ptt_overridden", QVariantMap{{"position", 1}}));
        // These frames arrive while another station has the floor and are dropped, not saved up:
        // the count stays at 2, and the first packet after the new grant is the 6000-peak frame.
        capture->feed(frames(2, 5000));
        QCOMPARE(v.sent_of("voice").size(), 2);
        QVERIFY(test::server_sends(w, "ptt_ack", {{"state", "transmitting"}}));
        const QByteArray again = frames(1, 6000);
        capture->feed(again);
        voice = v.sent_of("voice");
        QCOMPARE(sequences(voice), (QList<qint64>{1, 2, 1}));
        QCOMPARE(audio_of(voice[2]), again);
        QCOMPARE(v.audio.captures().size(), 1);
        QCOMPARE(live_capture(v), capture);
    }

    // A request that ends before any grant closes the capture it opened.
    void a_request_ended_before_the_grant_closes_its_capture_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QStringList>("wire");
        QTest::newRow("release") << "release" << QStringList{"ptt_start", "ptt_stop"};
        QTest::newRow("denial") << "denied" << QStringList{"ptt_start", "ptt_stop"};
        // No ptt_stop is expected here, because the connection that would carry it is already
        // gone.
        QTest::newRow("lost connection") << "lost" << QStringList{"ptt_start"};
    }

    void a_request_ended_before_the_grant_closes_its_capture()
    {
        QFETCH(QString, end);
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        w._ptt_pressed();
        QCOMPARE(v.sent_types(), QStringList{"ptt_start"});  // arrived before the connection goes
        QVERIFY(test::server_sends(w, "ptt_queued", QVariantMap{{"station", "W1XYZ"}, {"position", 1}}));
        // A QPointer turns null when its object is deleted, so the check at the end can accept
        // either outcome, a destroyed capture or one that still exists but is stopped.
        QPointer<test::FakeAudioCapture> capture = live_capture(v);
        QVERIFY(capture);
        if (end == "release") {
            w._ptt_released();
        } else if (end == "denied") {
            QVERIFY(test::server_sends(w, "ptt_denied", QVariantMap{{"reason", "Channel busy"}}));
        } else {
            v.lose_connection();
        }
        QVERIFY(!w.tx.network_transmit_active);
        QVERIFY(!w.tx.network_audio_source);
        QVERIFY(!capture || capture->state() == QAudio::StoppedState);
        QTEST(v.sent_types(), "wire");
    }

    void without_opus_every_packet_is_raw_pcm_and_nothing_is_logged()
    {
        OpusSwitch off(false);
        test::LogCapture log;
        VoiceWindow v;
        v.go_online();
        press_and_grant(*v.window);
        const QByteArray pcm = test::sine_pcm(960 * 2, 300, 5000);
        live_capture(v)->feed(pcm);
        const QList<QJsonObject> voice = v.sent_of("voice");
        QCOMPARE(voice.size(), 2);
        for (const QJsonObject& message : voice) {
            QCOMPARE(message.value("codec").toString(), QString("pcm"));
        }
        QCOMPARE(audio_of(voice[0]), pcm.left(1920));
        QCOMPARE(audio_of(voice[1]), pcm.mid(1920));
        // With Opus off from the start, PCM is the plain choice and not a failure, so the log line
        // that a failed encode writes must not appear.
        QVERIFY(!test::log_contains(log, "Opus"));
    }

    void an_encoder_failure_switches_the_rest_of_the_transmission_to_pcm()
    {
        // Forces Opus on whatever the run's setting is, and restores that setting afterwards
        // although the body also writes the switch directly.
        OpusSwitch on(true);
        test::LogCapture log;
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        const QByteArray frame = test::sine_pcm(960, 300, 5000);
        press_and_grant(w);
        live_capture(v)->feed(frame);
        // Turning the switch off in mid-transmission makes the next encode fail. That frame is not
        // lost: it goes out as 1920 bytes of PCM.
        optional_libraries().opus = false;
        live_capture(v)->feed(frame);
        // Opus is available again, yet the third frame must still be PCM, since the fallback lasts
        // until the transmission ends. The fourth, sent after a new press, is Opus again.
        optional_libraries().opus = true;
        live_capture(v)->feed(frame);
        QVERIFY(test::log_contains(log, "Network Opus encode failed, switching to PCM:"));
        w._ptt_released();
        press_and_grant(w);
        live_capture(v)->feed(frame);
        QStringList codecs;
        QList<qsizetype> sizes;
        for (const QJsonObject& message : v.sent_of("voice")) {
            codecs << message.value("codec").toString();
            sizes << audio_of(message).size();
        }
        QCOMPARE(codecs, (QStringList{"opus", "pcm", "pcm", "opus"}));
        QCOMPARE(sizes[1], qsizetype(1920));
        QCOMPARE(sizes[2], qsizetype(1920));
    }

    void opus_packets_decode_back_to_the_tone()
    {
        VoiceWindow v;
        v.go_online();
        press_and_grant(*v.window);
        const int frames = 25;
        const QByteArray input = test::sine_pcm(960 * frames, 440, 12000);
        live_capture(v)->feed(input);
        const QList<QJsonObject> voice = v.sent_of("voice");
        QCOMPARE(voice.size(), frames);
        // One decoder takes all packets in order, because Opus carries state from one packet to
        // the next.
        auto decoder = OpusFrameDecoder::create();
        QVERIFY(decoder);
        QByteArray output;
        for (const QJsonObject& message : voice) {
            output += decoder->decode(audio_of(message));
        }
        QCOMPARE(output.size(), input.size());
        // Past the codec's start-up, the decoded signal follows the input closely
        // (allowing for the codec's fixed delay, found by the best match).
        const QList<qint16> in = test::samples_from_pcm(input);
        const QList<qint16> out = test::samples_from_pcm(output);
        double best = 0.0;
        // Tries each shift below 480 samples, 10 ms at 48 kHz. A 440 Hz tone repeats about every
        // 109 samples, so several shifts match well; the test measures likeness, not the delay
        // itself.
        for (int delay = 0; delay < 480; ++delay) {
            double dot = 0.0, in_energy = 0.0, out_energy = 0.0;
            // Starts at sample 4800, five frames in, and stops where the shifted index would pass
            // the end of the output.
            for (int i = 4800; i + delay < out.size(); ++i) {
                dot += double(in[i]) * out[i + delay];
                in_energy += double(in[i]) * in[i];
                out_energy += double(out[i + delay]) * out[i + delay];
            }
            // Dividing by both energies makes the result independent of loudness, with 1.0 for
            // identical shapes. Silent output gives 0/0, and std::max then keeps the old best, so
            // the test fails at 0 as it should.
            best = std::max(best, dot / std::sqrt(in_energy * out_energy));
        }
        QVERIFY2(best > 0.9, qPrintable(QString::number(best)));
    }

    void strength_zero_still_sends_silence()
    {
        VoiceWindow v;
        v.go_online();
        v.window->_microphone_input_strength_changed(0);
        press_and_grant(*v.window);
        QCOMPARE(live_capture(v)->volume(), 0.0);
        live_capture(v)->feed(test::sine_pcm(960, 300, 20000));
        // Strength zero mutes the sound, not the flow: the frame is still numbered and sent, while
        // the meter reads 0 despite the 20000-peak tone.
        QCOMPARE(v.sent_of("voice").size(), 1);
        QCOMPARE(v.window->dashboard_ui.dashboard_mic_meter->level(), 0);
    }

    // Data after the channel stopped being joined releases PTT unread.
    void capture_without_a_joined_channel_releases_ptt()
    {
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        press_and_grant(w);
        w.channels.dashboard_joined_channel_ids.clear();
        live_capture(v)->feed(test::sine_pcm(960, 300, 5000));
        QVERIFY(!w.ptt.is_transmitting);
        QVERIFY(!w.tx.network_transmit_active);
        QVERIFY(!w.tx.network_audio_source);
        // The list has no voice entry, so the chunk that revealed the missing channel was not
        // sent.
        QCOMPARE(v.sent_types(), (QStringList{"ptt_start", "ptt_stop"}));
    }

    void a_refused_send_keeps_the_frame_and_spends_its_number()
    {
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        press_and_grant(w);
        w.client->disconnect(true);
        // Two frames are offered but the sequence ends at 1, so sending stops at the first refusal
        // instead of trying the second frame. All 3840 bytes stay in the buffer.
        w._send_network_pcm_data(test::sine_pcm(960 * 2, 300, 5000));
        QCOMPARE(w.tx.network_pcm_buffer.size(), qsizetype(3840));
        QCOMPARE(w.tx.network_voice_sequence, qint64(1));
        // Ten samples add 20 bytes, giving 3860. The kept first frame is tried again under number
        // 2, as a number once used is not taken back.
        w._send_network_pcm_data(test::sine_pcm(10, 300, 5000));
        QCOMPARE(w.tx.network_voice_sequence, qint64(2));
        QCOMPARE(w.tx.network_pcm_buffer.size(), qsizetype(3860));
    }

    // The floor is given back before any box, whose own event loop would swallow the
    // button's release.
    void a_microphone_that_cannot_start_gives_the_floor_back_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("no microphone") << "none" << "warning" << "Select a valid microphone on the Audio page.";
        QTest::newRow("format refused") << "format" << "warning"
                                        << "The selected microphone does not support 48,000 Hz mono signed 16-bit PCM.";
        // The box must end with the fake capture's own error text, so the reason given by the
        // audio layer reaches the user.
        QTest::newRow("open fails") << "open" << "critical"
                                    << "Unable to start network microphone audio:\n\n" + test::FakeAudioCapture::START_FAILURE_TEXT;
    }

    void a_microphone_that_cannot_start_gives_the_floor_back()
    {
        QFETCH(QString, fault);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        if (fault == "none") {
            // An empty input list must be followed by a refresh for the window to notice it. The
            // other two faults leave the microphone listed and strike when it is used.
            v.audio.set_inputs({});
            w._refresh_audio_devices();
        } else if (fault == "format") {
            v.audio.set_unsupported("mic-1");
        } else {
            v.audio.set_capture_start_fails(true);
        }
        press_and_grant(w);
        // Exactly one box for the press and the grant together; a second attempt at the grant must
        // not report the fault again.
        QCOMPARE(v.prompts.count(kind), 1);
        QCOMPARE(v.prompts.last(kind)->title, QString("Tarvex"));
        QCOMPARE(v.prompts.last(kind)->text, text);
        QVERIFY(!w.ptt.ptt_request_active);
        QVERIFY(!w.tx.network_transmit_active);
        QVERIFY(!w.tx.network_audio_source);
        QCOMPARE(v.sent_types(), (QStringList{"ptt_start", "ptt_stop"}));
    }

    void a_failing_microphone_releases_ptt_safely()
    {
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        press_and_grant(w);
        live_capture(v)->fail();
        // QTRY_VERIFY runs the event loop while it waits, so the release may happen after fail()
        // has returned.
        QTRY_VERIFY(!w.ptt.is_transmitting);
        QCOMPARE(w.statusBar()->currentMessage(),
                 QString("Microphone was disconnected or changed. PTT was released safely."));
        QCOMPARE(v.sent_types(), (QStringList{"ptt_start", "ptt_stop"}));
    }

    void the_vox_capture_is_shared_instead_of_a_second_source()
    {
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        QBuffer vox_stream;
        vox_stream.open(QIODevice::ReadOnly);
        // The stream is open but empty; its presence alone makes the window transmit without
        // opening a source of its own.
        test::gateway_of(w).feed_vox_from(&vox_stream);
        press_and_grant(w);
        QVERIFY(w.tx.network_transmit_active);
        QVERIFY(!w.tx.network_audio_source);
        QVERIFY(v.audio.captures().isEmpty());
        // With no fake capture to feed, the PCM is handed straight to the sending step.
        w._send_network_pcm_data(test::sine_pcm(960, 300, 5000));
        QCOMPARE(v.sent_of("voice").size(), 1);
        w._ptt_released();
        // The buffer was declared after the window and is destroyed before it, so it must be
        // detached here while it still exists.
        test::gateway_of(w).feed_vox_from(nullptr);
    }

    void sent_packets_go_into_the_tx_recording()
    {
        VoiceWindow v([](QSettings& s) { s.setValue(keys::AUDIO_HISTORY_SAVE_AUDIO, true); });
        v.go_online();
        TarvexWindow& w = *v.window;
        press_and_grant(w);
        live_capture(v)->feed(test::sine_pcm(960 * 3, 300, 5000));
        w._ptt_released();
        // The row may appear only after the release has returned, hence the wait. Three packets
        // make one row, as a recording covers a transmission and not a frame.
        QTRY_COMPARE(w.recording_store->rows().size(), qsizetype(1));
        const RecordingRow row = w.recording_store->rows().first();
        QCOMPARE(row.direction, QString("TX"));
        QCOMPARE(row.channel_id, VoiceWindow::CHANNEL);
    }

    void meters_and_strength_controls()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        v.go_online();
        press_and_grant(w);
        // The level is the chunk's peak: 4096 of 32768 is 12.5 percent, shown as 12. Three samples
        // are far short of a frame, so the meters follow each chunk without waiting for a packet.
        live_capture(v)->feed(test::pcm_from_samples({0, 4096, -100}));
        QCOMPARE(w.dashboard_ui.dashboard_mic_meter->level(), 12);
        QCOMPARE(w.audio_ui.audio_mic_meter->level(), 12);
        // The lowest 16-bit value has no positive counterpart in 16 bits, so its magnitude must be
        // taken in a wider type to read as 100.
        live_capture(v)->feed(test::pcm_from_samples({-32768, 5}));
        QCOMPARE(w.dashboard_ui.dashboard_mic_meter->level(), 100);
        w._ptt_released();
        QCOMPARE(w.dashboard_ui.dashboard_mic_meter->level(), 0);

        // Values above the range are clamped, and the sliders on both pages must agree whichever
        // one the change came from.
        w._microphone_input_strength_changed(130);
        QCOMPARE(w.dashboard_ui.dashboard_mic_input->value(), 100);
        QCOMPARE(w.audio_ui.input_level->value(), 100);
        // A valid value has to reach both sliders, both labels, the getter and the stored
        // settings.
        w._microphone_input_strength_changed(35);
        QCOMPARE(w.audio_ui.input_level->value(), 35);
        QCOMPARE(w.dashboard_ui.dashboard_mic_percentage->text(), QString("35%"));
        QCOMPARE(w.audio_ui.input_level_percentage->text(), QString("35%"));
        QCOMPARE(w._microphone_input_strength(), 35);
        QCOMPARE(v.temp.settings()->value(keys::MICROPHONE_INPUT_STRENGTH).toInt(), 35);
        w._set_live_speaker_level(-4);
        QCOMPARE(w.dashboard_ui.dashboard_speaker_meter->level(), 0);
    }
};

TARVEX_TEST_MAIN(TestVoiceTransmit)
#include "tst_voice_transmit.moc"
