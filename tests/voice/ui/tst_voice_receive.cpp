// The receive path: the dispatcher's voice filters, the speaker claim and new streams,
// decoding and concealment into the fake speaker, the output's life and the VOX hold.
// The jitter buffer is ticked by hand on the window's fake clock.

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

#include <QComboBox>
#include <QSlider>
#include <QtTest>

using namespace tarvex;
using test::VoiceWindow;

namespace {

// Voice lines enter through test::server_sends, pass the client and the dispatcher's filters and
// wait in the jitter buffer, which the tests tick themselves, one frame a tick, towards the fake
// output. join has to come first, because a packet for a channel outside the joined set is
// dropped. The checks look at both ends: what the buffer holds and expects, and which outputs were
// made and what was written to them. Rules that depend on time see it pass only through
// v.clock.advance. The VOX test goes round the buffer and writes to the receiver directly.
const QString CHANNEL_A = QStringLiteral("chn_a");
const QString CHANNEL_B = QStringLiteral("chn_b");

// A window that has joined `channels` (the first is current); nothing is sent.
void join(TarvexWindow& w, const QStringList& channels)
{
    // The list must not be empty, as its first entry becomes the current channel.
    w.server.current_channel_id = channels.first();
    w.channels.dashboard_joined_channel_ids = QSet<QString>(channels.begin(), channels.end());
    // The device lists are read again here, so a test that changes the fake's speakers does so
    // before it joins.
    w._refresh_audio_devices();
}

// A voice message's fields as the server sends them, the packet in Base64.
QVariantMap voice(const QString& channel, const QVariant& sequence, const QByteArray& packet,
                  const QString& codec = "pcm", const QString& station = "W1XYZ")
{
    // The sequence stays a QVariant so that a test can send it as an integer, a string or a
    // double.
    return {{"station", station},
            {"sequence", sequence},
            {"codec", codec},
            {"channel_id", channel},
            {"audio", QString::fromLatin1(packet.toBase64())}};
}

// A frame of one repeated value makes order, gain and length readable from the output; the default
// length is 960 samples, 1920 bytes.
QByteArray constant_frame(qint16 value, int samples = OPUS_FRAME_SAMPLES)
{
    return test::pcm_from_samples(QList<qint16>(samples, value));
}

void tick(TarvexWindow& w, int times)
{
    // Calling _tick directly keeps playback in step with the test instead of with a running timer.
    for (int i = 0; i < times; ++i) {
        w.network_jitter->_tick();
    }
}

}  // namespace

// Each test builds its own VoiceWindow, so no stream, claim or output carries over. A slot whose
// name ends in _data supplies the rows for the test of the same name, which runs once per row.
class TestVoiceReceive : public QObject {
    Q_OBJECT

private slots:
    void pcm_stream_is_played_in_order_into_the_speaker()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        join(w, {CHANNEL_A});
        w.audio_ui.volume_slider->setValue(40);
        // Out of order before the start: played 1, 2, 3.
        QVERIFY(test::server_sends(w, "voice", voice(CHANNEL_A, 2, constant_frame(200))));
        // The number may also come as text or, in the next packet, as a double; both have to sort
        // as plain integers beside the 2 already held.
        QVERIFY(test::server_sends(w, "voice", voice(CHANNEL_A, "1", constant_frame(100))));
        QVERIFY(test::server_sends(w, "voice", voice(CHANNEL_A, 3.0, constant_frame(300))));
        tick(w, 3);
        test::FakeAudioOutput* out = v.audio.last_output();
        QVERIFY(out);
        QCOMPARE(out->device().id, QByteArray("spk-1"));
        // 15360 bytes are eight frames of 1920 bytes.
        QCOMPARE(out->buffer_size(), qsizetype(15360));
        // The slider counts in percent: 40 becomes a volume of 0.4.
        QCOMPARE(out->volume(), 0.4);
        QCOMPARE(out->written(), constant_frame(100) + constant_frame(200) + constant_frame(300));
        QCOMPARE(w.dashboard_ui.dashboard_speaker_meter->level(), 1);
    }

    void packets_that_the_dispatcher_drops_data()
    {
        QTest::addColumn<QVariantMap>("event");
        QTest::addColumn<bool>("translated");  // false: the client drops the line itself
        // Muting K9MUT also silences its link identity: the suffix and the lower case of k9mut-l
        // do not get it past the filter.
        QTest::newRow("muted link identity") << voice(CHANNEL_A, 1, constant_frame(5), "pcm", "k9mut-l") << true;
        QTest::newRow("channel not joined") << voice("chn_elsewhere", 1, constant_frame(5)) << true;
        // A packet that is not bytes can only come from audio that is no Base64.
        QTest::newRow("packet not bytes") << QVariantMap{{"station", "W1XYZ"},
                                                         {"channel_id", CHANNEL_A},
                                                         {"audio", QString("AAA*")},
                                                         {"codec", "pcm"}}
                                          << false;
    }

    void packets_that_the_dispatcher_drops()
    {
        QFETCH(QVariantMap, event);
        QFETCH(bool, translated);
        // With audio saving on, an accepted packet would set the recording station, so the empty
        // station checked below shows that the packet did not reach the recording either.
        VoiceWindow v([](QSettings& s) { s.setValue(keys::AUDIO_HISTORY_SAVE_AUDIO, true); });
        TarvexWindow& w = *v.window;
        join(w, {CHANNEL_A});
        w.channels.locally_muted_stations.insert("K9MUT");
        QCOMPARE(test::server_sends(w, "voice", event), translated);
        QCOMPARE(w.network_jitter->held_count(), 0);
        // A dropped packet must not claim the speaker, or it would shut out other channels without
        // being heard.
        QVERIFY(w.rx.playback->_receive_priority_channel_id.isEmpty());
        QVERIFY(w.recording.recording_rx_station.isEmpty());
    }

    void the_codec_is_compared_trimmed_and_in_lower_case()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        join(w, {CHANNEL_A});
        for (int i = 1; i <= 3; ++i) {
            QVERIFY(test::server_sends(w, "voice", voice(CHANNEL_A, i, constant_frame(qint16(i)), " PCM ")));
        }
        tick(w, 3);
        // The codec is kept in its normalised form, and a padded upper-case name does not send the
        // packets to the Opus decoder.
        QCOMPARE(w.rx.playback->network_receive_codec, QString("pcm"));
        QCOMPARE(v.audio.last_output()->written().size(), qsizetype(3 * 1920));
        QVERIFY(!w.rx.playback->network_opus_decoder);
    }

    // Channel A holds the speaker; B's packet comes `delay` seconds after A's last.
    void the_speaker_claim_data()
    {
        // The claim lapses only after more than 0.35 s without a packet from its holder; at
        // exactly 0.35 s the other channel is still refused.
        QTest::addColumn<double>("delay");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("0.30 s") << 0.30 << false;
        QTest::newRow("0.35 s") << 0.35 << false;
        QTest::newRow("0.36 s") << 0.36 << true;
    }

    void the_speaker_claim()
    {
        QFETCH(double, delay);
        QFETCH(bool, accepted);
        VoiceWindow v([](QSettings& s) { s.setValue(keys::AUDIO_HISTORY_SAVE_AUDIO, true); });
        TarvexWindow& w = *v.window;
        join(w, {CHANNEL_A, CHANNEL_B});
        // Nothing is ticked in this test, so the held count is simply the number of packets
        // accepted into the current stream, and the expected number is that of its first packet.
        QVERIFY(test::server_sends(w, "voice", voice(CHANNEL_A, 40, constant_frame(1), "pcm", "W1AAA")));
        QVERIFY(test::server_sends(w, "voice", voice(CHANNEL_A, 41, constant_frame(1), "pcm", "W1AAA")));
        // The delay runs from packet 41, the holder's latest, and not from the start of its
        // stream.
        v.clock.advance(delay);
        QVERIFY(test::server_sends(w, "voice", voice(CHANNEL_B, 7, constant_frame(2), "pcm", "W2BBB")));
        QCOMPARE(w.rx.playback->_receive_priority_channel_id, accepted ? CHANNEL_B : CHANNEL_A);
        QCOMPARE(w.recording.recording_rx_station, accepted ? QString("W2BBB") : QString("W1AAA"));
        // The winner starts a fresh stream; a refused packet goes nowhere.
        QCOMPARE(w.network_jitter->held_count(), accepted ? 1 : 2);
        // On a takeover 40 and 41 are discarded and the buffer expects 7. Had the old stream gone
        // on, 7 would lie behind 40.
        QCOMPARE(*w.network_jitter->expected_sequence(), accepted ? quint32(7) : quint32(40));
    }

    void a_stream_that_ends_and_starts_again_plays_again_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("remote end") << "remote_ptt";
        QTest::newRow("echo playback end") << "echo_end";
        QTest::newRow("silence on the same channel") << "silence";
    }

    // The second stream numbers from 1 again; without a new stream its packets would
    // all be behind the running buffer's expected number and dropped as late.
    void a_stream_that_ends_and_starts_again_plays_again()
    {
        QFETCH(QString, ending);
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        // The echo playback end is tried on the audio test channel, the other two endings on an
        // ordinary one.
        const QString channel = ending == "echo_end" ? AUDIO_TEST_CHANNEL_ID : CHANNEL_A;
        join(w, {channel});
        for (int i = 1; i <= 30; ++i) {
            QVERIFY(test::server_sends(w, "voice", voice(channel, i, constant_frame(1000))));
            tick(w, 1);
        }
        // Five ticks without new packets let the buffer run past the end of the first stream, so
        // its expected number is well beyond the 1 that comes next.
        tick(w, 5);
        if (ending == "remote_ptt") {
            QVERIFY(test::server_sends(w, "ptt_state",
                                       QVariantMap{{"station", "W1XYZ"}, {"active", false}, {"channel_id", channel}}));
        } else if (ending == "echo_end") {
            QVERIFY(test::server_sends(w, "echo_test_playback_end", {}));
        }
        // The row "silence" sends no ending at all: this pause alone has to make the next packet
        // start a new stream.
        v.clock.advance(0.5);
        v.audio.last_output()->stream()->clear_written();
        for (int i = 1; i <= 3; ++i) {
            QVERIFY(test::server_sends(w, "voice", voice(channel, i, constant_frame(2000))));
        }
        // All three being held shows that none was taken for a late packet of the first stream.
        QCOMPARE(w.network_jitter->held_count(), 3);
        tick(w, 3);
        // Only the last three frames are compared, so filler written ahead of the new stream does
        // not matter.
        QCOMPARE(v.audio.last_output()->written().right(3 * 1920), constant_frame(2000).repeated(3));
    }

    void missing_frames_fade_then_fall_silent()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        join(w, {CHANNEL_A});
        for (int i = 1; i <= 3; ++i) {
            QVERIFY(test::server_sends(w, "voice", voice(CHANNEL_A, i, constant_frame(10000))));
        }
        tick(w, 3);
        test::FakeAudioOutput* out = v.audio.last_output();
        // Clearing the real frames makes index 0 the first sample of the first replacement frame.
        out->stream()->clear_written();
        // No packets are left, so each of these ticks has to fill in for a missing frame.
        tick(w, 3);
        const QList<qint16> written = test::samples_from_pcm(out->stream()->written());
        QCOMPARE(written.size(), 3 * 960);
        // From a level of 10000 the first replacement starts at 7200 and is down to 3600 at sample
        // 480, its middle. The second starts at 3200 and reaches 1600 at its middle, and the third
        // is all zeros.
        QCOMPARE(written[0], qint16(7200));
        QCOMPARE(written[480], qint16(3600));
        QCOMPARE(written[960], qint16(3200));
        QCOMPARE(written[960 + 480], qint16(1600));
        QCOMPARE(written.mid(1920), QList<qint16>(960, 0));
    }

    void opus_is_decoded_and_a_codec_change_reopens_the_output()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        join(w, {CHANNEL_A});
        auto encoder = OpusFrameEncoder::create();
        QVERIFY(encoder);
        for (int i = 1; i <= 3; ++i) {
            QVERIFY(test::server_sends(
                w, "voice", voice(CHANNEL_A, i, encoder->encode(test::sine_pcm(960, 440, 9000, 960 * i)), "opus")));
        }
        // The PCM packet arrives while the three Opus frames are still waiting. The change must
        // take effect when it is played, not when it arrives, or those frames would meet the wrong
        // decoder.
        QVERIFY(test::server_sends(w, "voice", voice(CHANNEL_A, 4, constant_frame(123), "pcm")));
        tick(w, 3);
        // After three ticks only Opus has been played, so there is still one output and the
        // decoder exists.
        QCOMPARE(v.audio.outputs_made().size(), 1);
        QVERIFY(w.rx.playback->network_opus_decoder);
        // Each Opus packet decodes to a full frame of 1920 bytes.
        QCOMPARE(v.audio.last_output()->written().size(), qsizetype(3 * 1920));
        tick(w, 1);
        QCOMPARE(v.audio.outputs_made().size(), 2);
        QVERIFY(!v.audio.outputs_made().first());  // the opus output was dropped first
        QCOMPARE(w.rx.playback->network_receive_codec, QString("pcm"));
        QVERIFY(!w.rx.playback->network_opus_decoder);
        // The new output has received the PCM frame alone; nothing decoded from Opus is written to
        // it again.
        QCOMPARE(v.audio.last_output()->written(), constant_frame(123));
    }

    void an_odd_pcm_packet_plays_its_even_prefix()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        join(w, {CHANNEL_A});
        // Ten samples and a stray byte make 21 bytes, of which 20 are played. Were the odd byte
        // written or carried over, every later 16-bit sample would be shifted by a byte.
        const QByteArray odd = constant_frame(500, 10) + QByteArray(1, '\x7f');
        for (int i = 1; i <= 3; ++i) {
            QVERIFY(test::server_sends(w, "voice", voice(CHANNEL_A, i, odd)));
        }
        tick(w, 3);
        // The short packets are not padded to a full frame either: three of them give 60 bytes.
        QCOMPARE(v.audio.last_output()->written(), constant_frame(500, 10).repeated(3));
    }

    void without_a_speaker_nothing_is_written()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        // This must precede join, which reads the device list.
        v.audio.set_outputs({});
        join(w, {CHANNEL_A});
        for (int i = 1; i <= 3; ++i) {
            QVERIFY(test::server_sends(w, "voice", voice(CHANNEL_A, i, constant_frame(10000))));
        }
        // Three ticks for the packets and three for missing frames: neither real nor replacement
        // audio may open an output.
        tick(w, 6);
        QVERIFY(v.audio.outputs_made().isEmpty());
        QVERIFY(!w.rx.playback->network_receive_active);
    }

    void a_failed_open_logs_once_per_stream_and_stops_playback()
    {
        test::LogCapture log;
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        join(w, {CHANNEL_A});
        v.audio.set_output_start_fails(true);
        for (int round = 0; round < 3; ++round) {
            for (int i = 1; i <= 3; ++i) {
                // The numbers run on across the rounds, 1 to 3, 4 to 6 and 7 to 9, so all nine
                // packets belong to one stream and share its single warning.
                QVERIFY(test::server_sends(w, "voice", voice(CHANNEL_A, round * 3 + i, constant_frame(10000))));
            }
            tick(w, 3);
            // After a failed open the timer has to be stopped in every round, although new packets
            // had arrived for it.
            QVERIFY(!w.network_jitter->is_timer_active());
        }
        QCOMPARE(log.count(QtWarningMsg, "Unable to start network receive audio: " + test::FakeAudioOutput::START_FAILURE_TEXT), 1);
        QVERIFY(!w.rx.playback->network_receive_active);
        QVERIFY(!w.rx.playback->network_audio_sink);
    }

    void playback_holds_vox_off_data()
    {
        QTest::addColumn<qsizetype>("bytes_free");
        QTest::addColumn<QVariant>("anti_trip");  // invalid: the combo has no data
        QTest::addColumn<double>("hold");
        // The hold is the anti-trip time plus the audio still to be heard. A full buffer of 15360
        // bytes lasts 0.16 s at 48 kHz, 16-bit mono, which with 800 ms gives 0.96. With an empty
        // one only the frame being written counts, 0.02 s, giving 0.82, or 0.12 with an anti-trip
        // of 100 ms.
        QTest::newRow("full sink") << qsizetype(0) << QVariant(800) << 0.96;
        QTest::newRow("empty sink") << qsizetype(15360) << QVariant(800) << 0.82;
        // Without data the hold is the same as with 800 ms, so that is the fallback.
        QTest::newRow("no anti-trip data") << qsizetype(15360) << QVariant() << 0.82;
        QTest::newRow("short anti-trip") << qsizetype(15360) << QVariant(100) << 0.12;
    }

    void playback_holds_vox_off()
    {
        QFETCH(qsizetype, bytes_free);
        QFETCH(QVariant, anti_trip);
        QFETCH(double, hold);
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        join(w, {CHANNEL_A});
        QComboBox* combo = test::gateway_of(w).page().gateway_vox_anti_trip;
        if (anti_trip.isValid()) {
            combo->setCurrentIndex(combo->findData(anti_trip));
        } else {
            // An item added without user data makes the combo's current data invalid.
            combo->addItem("none");
            combo->setCurrentIndex(combo->count() - 1);
        }
        // The output is opened by hand because no packet does it here, and its free space can be
        // set only once it exists.
        QVERIFY(w.voice_receiver->ensure_output("pcm"));
        v.audio.last_output()->set_bytes_free(bytes_free);
        // An attack already under way must be cancelled by the playback, or the speaker's own
        // sound could finish it and key the transmitter.
        test::gateway_of(w).begin_vox_attack(1.0);
        w.voice_receiver->write_pcm(constant_frame(1000), CHANNEL_A);
        // The fake clock has not moved since the write, so reading it again gives the time the
        // hold was counted from; the tolerance covers rounding of the sums.
        QVERIFY(std::abs(test::gateway_of(w).vox_ignores_audio_until() - (v.clock.monotonic() + hold)) < 1e-6);
        QVERIFY(!test::gateway_of(w).vox_attack_pending());
        // Silence after a stream neither counts as reception nor extends the hold.
        const double until = test::gateway_of(w).vox_ignores_audio_until();
        // With the clock moved on, a renewed hold would end 0.3 s later and show up in the
        // comparison.
        v.clock.advance(0.3);
        w.voice_receiver->write_pcm(QByteArray(1920, '\0'), CHANNEL_A, false);
        QCOMPARE(test::gateway_of(w).vox_ignores_audio_until(), until);
    }

    void stopping_playback_resets_the_stream_and_its_timer()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        join(w, {CHANNEL_A});
        for (int i = 1; i <= 3; ++i) {
            QVERIFY(test::server_sends(w, "voice", voice(CHANNEL_A, i, constant_frame(10000))));
        }
        tick(w, 3);
        // The timer must be seen running first, or finding it stopped below would prove nothing.
        QVERIFY(w.network_jitter->is_timer_active());
        w._stop_network_receive_audio();
        QVERIFY(!w.network_jitter->is_timer_active());
        // With no expected number left, the next packet sets the start of a stream, whatever its
        // number.
        QVERIFY(!w.network_jitter->expected_sequence());
        QVERIFY(!w.rx.playback->network_audio_sink);
        QVERIFY(w.rx.playback->network_last_pcm_frame.isEmpty());
        QCOMPARE(w.dashboard_ui.dashboard_speaker_meter->level(), 0);
        // The claim survives a stop.
        QCOMPARE(w.rx.playback->_receive_priority_channel_id, CHANNEL_A);
    }
};

// The class has Q_OBJECT in a source file, so its moc output is included below, after the full
// declaration.
TARVEX_TEST_MAIN(TestVoiceReceive)
#include "tst_voice_receive.moc"
