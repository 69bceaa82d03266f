// The program's microphone capture on the private PulseAudio that scripts/test starts,
// opened as the transmit path opens it (one frame of buffer): the source is asked for a
// frame's latency, the volume scales what is captured, every click fed into the source
// reaches the program, and the data is read as the source hands it over (ci_micfeed's
// 10 ms blocks), not a frame at a time on a timer as Qt's source read it, where a frame
// could wait for the timer. How soon each frame is in the program's hands after its last
// sample reached the source (ci_micfeed's monitor, read by a recorder of its own as the
// clock) is printed here and measured by bench_audio_delays.
// Skipped when no such PulseAudio answers.
#include "session/constants.h"
#include "support/fake_audio.h"
#include "support/speaker_monitor.h"
#include "support/test_main.h"
#include "voice/pulse_audio_capture.h"
#include "voice/qt_audio_backend.h"
#include "voice/voice_pcm.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <vector>

using namespace tarvex;

namespace {

constexpr int RATE = OPUS_SAMPLE_RATE;
constexpr int CLICK_EVERY_MS = 250;
constexpr int CLICK_MS = 5;
constexpr int OPENINGS = 3;
constexpr int CLICKS_PER_OPENING = 12;
constexpr int CLICKS = OPENINGS * (CLICKS_PER_OPENING + 2) + 4;
constexpr qint16 CLICK_LEVEL = 16000;
constexpr int HEARD_LEVEL = 6000;
// The data is read as the source hands it over: here in its 10 ms blocks (the feed asks
// for 10 ms). Qt's source read a frame's 20 ms at each wake of its timer, never less. A
// loaded machine that runs the reader late finds two or more blocks waiting, but not at
// every read.
constexpr double ONE_BLOCK_MS = 15.0;
constexpr double ONE_BLOCK_SHARE = 0.25;

const QStringList RAW = {QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                         QStringLiteral("--channels=1"), QStringLiteral("--raw")};

QByteArray clicks_pcm()
{
    QByteArray pcm(qsizetype(CLICKS + 2) * CLICK_EVERY_MS * RATE / 1000 * 2, '\0');
    auto* samples = reinterpret_cast<qint16*>(pcm.data());
    for (int n = 1; n <= CLICKS; ++n) {
        const int first = n * CLICK_EVERY_MS * RATE / 1000;
        for (int i = 0; i < CLICK_MS * RATE / 1000; ++i) {
            samples[first + i] = (i / 24) % 2 ? CLICK_LEVEL : qint16(-CLICK_LEVEL);
        }
    }
    return pcm;
}

// Finds clicks in a stream of samples: for each, the index of its first loud sample.
class ClickFinder {
public:
    // Takes the next samples; returns the stream indices of the clicks that begin in them.
    std::vector<qint64> take(const QByteArray& pcm)
    {
        std::vector<qint64> found;
        const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
        const qsizetype count = pcm.size() / 2;
        for (qsizetype i = 0; i < count; ++i, ++index_) {
            if (std::abs(samples[i]) >= HEARD_LEVEL && index_ - last_ > CLICK_EVERY_MS * RATE / 2000) {
                found.push_back(index_);
                last_ = index_;
            }
        }
        return found;
    }
    qint64 samples_seen() const { return index_; }

private:
    qint64 index_ = 0;
    qint64 last_ = -(qint64(1) << 40);
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1.0 : values[values.size() / 2];
}

// The share of reads that took no more than one block of the source.
double one_block_share(const std::vector<double>& chunk_ms)
{
    const auto one = std::count_if(chunk_ms.begin(), chunk_ms.end(), [](double ms) { return ms <= ONE_BLOCK_MS; });
    return chunk_ms.empty() ? 0.0 : double(one) / double(chunk_ms.size());
}

std::unique_ptr<AudioCapture> open_voice_capture(QtAudioBackend& backend, double volume)
{
    auto capture = backend.create_capture(backend.default_input(), voice_audio_format());
    capture->set_volume(volume);
    // As the transmit path opens it.
    capture->set_buffer_size(voice_audio_format().bytesForDuration(OPUS_FRAME_MS * 1000));
    return capture;
}

// What the server configured a source's latency to, from pactl; -1 when not found.
int configured_latency_us(const QString& source)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sources")});
    if (!pactl.waitForFinished(5000)) {
        return -1;
    }
    const QString text = QString::fromLocal8Bit(pactl.readAllStandardOutput());
    const qsizetype at = text.indexOf(QStringLiteral("Name: ") + source + QLatin1Char('\n'));
    if (at < 0) {
        return -1;
    }
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("configured (\\d+) usec")).match(text, at);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

void stop_process(QProcess& process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(3000);
    }
}

}  // namespace

class CapturePulseTest : public QObject {
    Q_OBJECT

    bool pulse_ = false;

private slots:
    void initTestCase() { pulse_ = test::test_pulse_present(); }

    // A fragment of the whole 20 ms buffer made the source's latency 20 ms on top of
    // the fragment's own 20: the source is asked for at most half a frame.
    void a_frame_buffer_is_captured_in_fragments_of_at_most_10_ms()
    {
        if (!pulse_) {
            QSKIP("no test PulseAudio server");
        }
        QtAudioBackend backend;
        auto capture = open_voice_capture(backend, 1.0);
        QVERIFY(capture->start());
        auto* pulse = qobject_cast<PulseAudioCapture*>(capture.get());
        QVERIFY(pulse);
        QVERIFY(pulse->granted().fragment > 0);
        QVERIFY(qsizetype(pulse->granted().fragment) <= voice_audio_format().bytesForDuration(10000));
        const int latency_us = configured_latency_us(QStringLiteral("ci_mic"));
        QVERIFY2(latency_us > 0 && latency_us <= 10000, qPrintable(QString::number(latency_us)));
        capture->stop();
    }

    void the_source_is_asked_for_one_frame_and_the_volume_scales_it()
    {
        if (!pulse_) {
            QSKIP("no test PulseAudio server");
        }
        QtAudioBackend backend;
        auto capture = open_voice_capture(backend, 0.5);
        QIODevice* stream = capture->start();
        QVERIFY(stream);
        QCOMPARE(capture->state(), QAudio::ActiveState);
        auto* pulse = qobject_cast<PulseAudioCapture*>(capture.get());
        QVERIFY(pulse);
        // Delivered in half frames: a whole frame's fragment doubled the stream's latency.
        QCOMPARE(qsizetype(pulse->granted().fragment), qsizetype(OPUS_PCM_FRAME_BYTES / 2));
        QCOMPARE(capture->buffer_size(), qsizetype(OPUS_PCM_FRAME_BYTES));
        int level = 0;
        connect(stream, &QIODevice::readyRead, this, [&] { level = std::max(level, pcm_level(stream->readAll())); });

        QProcess feed;
        feed.start(QStringLiteral("pacat"), QStringList{QStringLiteral("--playback"), QStringLiteral("-d"),
                                                        QStringLiteral("ci_micfeed")} + RAW);
        QVERIFY(feed.waitForStarted(5000));
        feed.write(test::sine_pcm(RATE * 8, 440.0, 16000.0));  // peak 16000: level 49
        QTRY_VERIFY_WITH_TIMEOUT(level >= 20, 15000);
        QTest::qWait(200);
        QVERIFY2(level >= 23 && level <= 26, qPrintable(QString::number(level)));
        const int latency_us = configured_latency_us(QStringLiteral("ci_mic"));
        qInfo("ci_mic's configured latency %d us", latency_us);
        QVERIFY(latency_us > 0 && latency_us <= OPUS_FRAME_MS * 1000);
        capture->stop();
        QCOMPARE(capture->state(), QAudio::StoppedState);
        QCOMPARE(capture->error(), QAudio::NoError);
        stop_process(feed);
    }

    // Clicks fed into the microphone: each reaches the program, read block by block as
    // the source hands them over; how soon after the frame's last sample reached the
    // source is printed.
    void each_click_is_delivered_as_the_source_hands_it_over()
    {
        if (!pulse_) {
            QSKIP("no test PulseAudio server");
        }
        QElapsedTimer clock;
        clock.start();
        const auto now_ms = [&clock] { return static_cast<double>(clock.nsecsElapsed()) / 1e6; };

        // The source's own clock: when each click reached the feed's monitor.
        QProcess source;
        ClickFinder source_clicks;
        std::vector<double> at_source;
        connect(&source, &QProcess::readyReadStandardOutput, this, [&] {
            const double now = now_ms();
            const QByteArray pcm = source.readAllStandardOutput();
            for (const qint64 index : source_clicks.take(pcm)) {
                at_source.push_back(now - double(source_clicks.samples_seen() - index) * 1000.0 / RATE);
            }
        });
        source.start(QStringLiteral("parec"), QStringList{QStringLiteral("-d"), QStringLiteral("ci_micfeed.monitor"),
                                                          QStringLiteral("--latency-msec=5")} + RAW);
        QVERIFY(source.waitForStarted(5000));

        QProcess feed;
        feed.start(QStringLiteral("pacat"), QStringList{QStringLiteral("--playback"), QStringLiteral("--latency-msec=10"),
                                                        QStringLiteral("-d"), QStringLiteral("ci_micfeed")} + RAW);
        QVERIFY(feed.waitForStarted(5000));
        feed.write(clicks_pcm());  // played in real time
        QTRY_VERIFY_WITH_TIMEOUT(!at_source.empty(), 10000);

        // Opened a few times: where a reader on a timer wakes against the source's
        // fragments differs from one opening to the next.
        QtAudioBackend backend;
        std::vector<double> all_chunks;
        for (int opening = 0; opening < OPENINGS; ++opening) {
            auto capture = open_voice_capture(backend, 1.0);
            QIODevice* stream = capture->start();
            QVERIFY(stream);
            // For each click: when the program had its frame, and how long before the
            // frame's end the click began.
            ClickFinder captured_clicks;
            std::vector<qint64> frame_ends;  // the sample index each click's frame ends at
            std::vector<double> before_frame_end;
            std::vector<double> frame_had_at;
            qint64 captured_samples = 0;
            std::vector<double> chunk_ms;
            connect(stream, &QIODevice::readyRead, this, [&] {
                const double now = now_ms();
                const QByteArray pcm = stream->readAll();
                if (!pcm.isEmpty()) {
                    chunk_ms.push_back(double(pcm.size() / 2) * 1000.0 / RATE);
                }
                for (const qint64 index : captured_clicks.take(pcm)) {
                    frame_ends.push_back((index / OPUS_FRAME_SAMPLES + 1) * OPUS_FRAME_SAMPLES);
                    before_frame_end.push_back(double(frame_ends.back() - index) * 1000.0 / RATE);
                }
                captured_samples += pcm.size() / 2;
                while (frame_had_at.size() < frame_ends.size()
                       && captured_samples >= frame_ends[frame_had_at.size()]) {
                    frame_had_at.push_back(now);
                }
            });
            const double opened_ms = now_ms();
            QTest::qWait(CLICKS_PER_OPENING * CLICK_EVERY_MS);
            capture->stop();
            const double stopped_ms = now_ms();
            // Every click the source had while the capture was open reached the program;
            // one at either end may have been on its way. A loaded machine can hold the
            // feed up: the source then had fewer.
            const auto at_source_open = std::count_if(at_source.begin(), at_source.end(), [&](double at) {
                return at >= opened_ms && at <= stopped_ms;
            });
            QVERIFY2(qsizetype(frame_ends.size()) >= qsizetype(at_source_open) - 2,
                     qPrintable(QStringLiteral("opening %1: %2 clicks of the source's %3")
                                    .arg(opening + 1)
                                    .arg(frame_ends.size())
                                    .arg(at_source_open)));
            QVERIFY2(at_source_open >= 3, qPrintable(QStringLiteral("opening %1: the source had %2 clicks")
                                                         .arg(opening + 1)
                                                         .arg(at_source_open)));

            // Each captured click is the last one the source had before it.
            std::vector<double> delays;
            for (std::size_t c = 0; c < frame_had_at.size(); ++c) {
                const auto heard = std::upper_bound(at_source.begin(), at_source.end(), frame_had_at[c]);
                if (heard != at_source.begin() && frame_had_at[c] - *(heard - 1) < CLICK_EVERY_MS / 2.0) {
                    delays.push_back(frame_had_at[c] - (*(heard - 1) + before_frame_end[c]));
                }
            }
            const double one_block = one_block_share(chunk_ms);
            if (delays.empty()) {
                qInfo("opening %d: %zu clicks, none matched to the source's; %zu reads, %.0f%% of one block",
                      opening + 1, frame_ends.size(), chunk_ms.size(), one_block * 100);
            } else {
                qInfo("opening %d, %zu frames: frame end to the program median %.1f ms, largest %.1f ms; "
                      "%zu reads of %.1f ms in the median, %.0f%% of one block",
                      opening + 1, delays.size(), median(delays), *std::max_element(delays.begin(), delays.end()),
                      chunk_ms.size(), median(chunk_ms), one_block * 100);
            }
            all_chunks.insert(all_chunks.end(), chunk_ms.begin(), chunk_ms.end());
        }
        QVERIFY2(one_block_share(all_chunks) >= ONE_BLOCK_SHARE,
                 qPrintable(QStringLiteral("%1% of %2 reads took one block; %3 ms read at a time in the median")
                                .arg(one_block_share(all_chunks) * 100, 0, 'f', 0)
                                .arg(all_chunks.size())
                                .arg(median(all_chunks))));
        stop_process(feed);
        stop_process(source);
    }
};

TARVEX_TEST_MAIN(CapturePulseTest)
#include "tst_capture_pulse.moc"
