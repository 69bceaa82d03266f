#pragma once
// What the test PulseAudio server's default speaker (ci_speaker) plays, read back from its
// monitor, for the tests that listen to real Qt audio.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtEndian>
#include <QtTest>
#include <algorithm>
#include <cstdlib>

namespace tarvex::test {

// True when the run's private PulseAudio server (scripts/test) answers with its null sink.
inline bool test_pulse_present()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
    if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0) {
        return false;
    }
    return QString::fromLocal8Bit(pactl.readAllStandardOutput()).contains(QLatin1String("ci_speaker"));
}

// The loudest sample of signed 16-bit little-endian PCM.
inline int peak_of(const QByteArray& pcm)
{
    int peak = 0;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(pcm.constData() + i))));
    }
    return peak;
}

class SpeakerMonitor {
public:
    // `latency_ms`: how much the monitor stream buffers, so how finely a sound is timed.
    explicit SpeakerMonitor(int latency_ms)
    {
        parec_.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("ci_speaker.monitor"),
                                               QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                                               QStringLiteral("--channels=1"), QStringLiteral("--raw"),
                                               QStringLiteral("--latency-msec=%1").arg(latency_ms)});
    }
    ~SpeakerMonitor()
    {
        parec_.kill();
        parec_.waitForFinished(3000);
    }
    SpeakerMonitor(const SpeakerMonitor&) = delete;
    SpeakerMonitor& operator=(const SpeakerMonitor&) = delete;

    bool started() { return parec_.waitForStarted(5000); }
    // Reads what was played so far and forgets it.
    void drain() { parec_.readAllStandardOutput(); }
    // The loudest sample heard while the event loop runs for `ms`.
    int peak_during(int ms)
    {
        QByteArray heard;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QTest::qWait(20);
            heard += parec_.readAllStandardOutput();
        }
        return peak_of(heard);
    }
    // Milliseconds until a sample louder than `level` is heard, or -1 within `ms`.
    qint64 time_until_heard(int level, int ms)
    {
        QByteArray heard;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QTest::qWait(5);
            heard += parec_.readAllStandardOutput();
            if (peak_of(heard) > level) {
                return timer.elapsed();
            }
        }
        return -1;
    }
    // Waits until the monitor delivers at all: an idle null sink's monitor sends its first
    // bytes a second or so after it is opened, which no sound must be timed against.
    bool flowing(int limit_ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < limit_ms) {
            QTest::qWait(10);
            if (!parec_.readAllStandardOutput().isEmpty()) {
                return true;
            }
        }
        return false;
    }
    // Waits until `ms` in a row were no louder than `quiet_level`, within `limit_ms`.
    bool quiet_for(int ms, int limit_ms, int quiet_level)
    {
        QElapsedTimer timer;
        timer.start();
        QElapsedTimer quiet;
        quiet.start();
        while (timer.elapsed() < limit_ms) {
            QTest::qWait(10);
            if (peak_of(parec_.readAllStandardOutput()) > quiet_level) {
                quiet.restart();
            } else if (quiet.elapsed() >= ms) {
                return true;
            }
        }
        return false;
    }

private:
    QProcess parec_;
};

}  // namespace tarvex::test
