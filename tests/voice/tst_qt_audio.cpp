// Smoke test of the Qt Multimedia backend against the private PulseAudio that
// scripts/test starts: ci_speaker is the default output (read back from its
// monitor), ci_mic the default input (fed through ci_micfeed). Skipped when no such
// PulseAudio answers. Real capture starts late, so the waits are generous.
#include "session/constants.h"
#include "support/fake_audio.h"
#include "support/private_pulse.h"
#include "support/test_main.h"
#include "voice/qt_audio_backend.h"
#include "voice/voice_pcm.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace tarvex;
using tarvex::test::sine_pcm;

namespace {

// Upper bound, not a delay: the QTRY macros poll and go on as soon as their condition holds, so
// only a failing run waits the full 20 s.
constexpr int kWaitMs = 20000;

// Blocks until the program ends and returns its standard output. A program that is missing, hangs
// past 5 s, crashes or exits non-zero gives a null string, so to a caller that tests isEmpty() a
// failure looks the same as a success that printed nothing.
QString run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // Reached for a hung program as well as for one that already ended badly. For the latter
        // the kill has nothing to do; for the former the short wait reaps the process before the
        // QProcess goes out of scope.
        process.kill();
        process.waitForFinished(1000);
        return QString();
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

bool test_pulse_present()
{
    // pactl info exits with an error when it can't reach a server, which run() turns into an empty
    // string, as it does when pactl is not installed.
    if (run(QStringLiteral("pactl"), {QStringLiteral("info")}).isEmpty()) {
        return false;
    }
    const QString sinks = run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
    // An ordinary desktop server would answer too, so both test sinks must be listed by name
    // before the tests play into or record from them.
    return sinks.contains(QLatin1String("ci_speaker")) && sinks.contains(QLatin1String("ci_micfeed"));
}

// Ids are byte arrays in AudioDevice; as strings they can be searched with contains() and
// filter().
QStringList device_ids(const QList<AudioDevice>& devices)
{
    QStringList ids;
    for (const AudioDevice& device : devices) {
        ids << QString::fromUtf8(device.id);
    }
    return ids;
}

// Passed to both pacat and parec, which otherwise use a format of their own. One second is 48000
// samples of 2 bytes, 96000 bytes, and the test tones are generated to match.
const QStringList kRawFormat = {QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                                QStringLiteral("--channels=1")};

// Kills rather than waits for a normal end: pacat may still have seconds of tone to play, and
// parec records until it is stopped.
void stop_process(QProcess& process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(3000);
    }
}

}  // namespace

class QtAudioTest : public QObject {
    Q_OBJECT

private:
    // Set once in initTestCase, which Qt Test runs before the other slots. While it is false, the
    // tests that need the shared server skip instead of failing.
    bool pulse_ = false;

private slots:
    void initTestCase() { pulse_ = test_pulse_present(); }

    // A device that is not (or no longer) present must not fall back to the default.
    void absent_device_opens_nothing()
    {
        // No check of pulse_ here: the refusals must hold with or without a server.
        QtAudioBackend backend;
        AudioDevice gone{"tarvex_no_such_device", QStringLiteral("Gone"), QAudioDevice::Input, false};
        QVERIFY(!backend.supports_format(gone, voice_audio_format()));
        // Creating a stream for an absent device still yields an object; the refusal shows only in
        // start() returning null.
        auto capture = backend.create_capture(gone, voice_audio_format());
        QVERIFY(!capture->start());
        QCOMPARE(capture->state(), QAudio::StoppedState);
        gone.mode = QAudioDevice::Output;
        QVERIFY(!backend.create_output(gone, voice_audio_format())->start());
        // An AudioDevice with nothing filled in must not be read as a request for the default
        // input either.
        QVERIFY(!backend.create_capture(AudioDevice{}, voice_audio_format())->start());
    }

    void lists_the_test_devices()
    {
        if (!pulse_) {
            QSKIP("no test PulseAudio server");
        }
        QtAudioBackend backend;
        const AudioDevice speaker = backend.default_output();
        const AudioDevice mic = backend.default_input();
        QCOMPARE(speaker.id, QByteArray("ci_speaker"));
        QCOMPARE(mic.id, QByteArray("ci_mic"));
        QCOMPARE(speaker.description, QStringLiteral("CI-Speaker"));
        QCOMPARE(mic.mode, QAudioDevice::Input);
        QVERIFY(backend.supports_format(speaker, voice_audio_format()));
        QVERIFY(backend.supports_format(mic, voice_audio_format()));

        const QList<AudioDevice> inputs = backend.inputs();
        const auto listed_mic = std::find(inputs.begin(), inputs.end(), mic);
        QVERIFY(listed_mic != inputs.end());
        // QVERIFY returns from the test on failure, so the iterator is dereferenced only when the
        // microphone was found.
        QVERIFY(listed_mic->is_default);
        const QList<AudioDevice> outputs = backend.outputs();
        QVERIFY(std::find(outputs.begin(), outputs.end(), speaker) != outputs.end());
        QCOMPARE(std::count_if(outputs.begin(), outputs.end(), [](const AudioDevice& d) { return d.is_default; }), 1);
        // The sinks' monitors are no microphones.
        const QStringList input_ids = device_ids(inputs);
        QVERIFY2(input_ids.filter(QStringLiteral(".monitor")).isEmpty(), qPrintable(input_ids.join(", ")));
        QCOMPARE(std::count_if(inputs.begin(), inputs.end(), [](const AudioDevice& d) { return d.is_default; }), 1);
    }

    // Against a server of its own: a microphone unplugged, then the server stopped and
    // started again. The lists follow, one signal for each change, and while no server
    // runs nothing is listed and nothing opens.
    void follows_the_devices_across_a_server_restart()
    {
        test::PrivatePulse pulse;
        if (!pulse.running()) {
            QSKIP("pulseaudio is not installed");
        }
        QtAudioBackend backend;
        // Created before the first change and never cleared, so the counts below add up: 1 after
        // the unplug, 2 after the plug, 3 after the stop. A surplus signal arriving after one
        // check can still upset the next.
        QSignalSpy changes(&backend, &AudioBackend::devices_changed);
        QVERIFY(device_ids(backend.inputs()).contains(QStringLiteral("ci_mic2")));
        QCOMPARE(backend.default_input().id, QByteArray("ci_mic"));

        // The remap source goes, and its master's monitor changes with it: one signal.
        QVERIFY(pulse.unplug(QStringLiteral("ci_mic2")));
        QTRY_VERIFY_WITH_TIMEOUT(!device_ids(backend.inputs()).contains(QStringLiteral("ci_mic2")), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 1, kWaitMs);
        // Built by hand because the backend no longer lists it. The server is still running here,
        // so the refusal is about this device alone.
        const AudioDevice gone{"ci_mic2", QStringLiteral("CI-Mic-2"), QAudioDevice::Input, false};
        QVERIFY(!backend.supports_format(gone, voice_audio_format()));
        QVERIFY(!backend.create_capture(gone, voice_audio_format())->start());
        QVERIFY(pulse.plug(QStringLiteral("ci_mic2")));
        QTRY_VERIFY_WITH_TIMEOUT(device_ids(backend.inputs()).contains(QStringLiteral("ci_mic2")), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 2, kWaitMs);

        // Kept from before the stop, since the defaults are null while no server runs. The same
        // values must be refused then and work again after the restart.
        const AudioDevice mic = backend.default_input();
        const AudioDevice speaker = backend.default_output();
        pulse.stop();
        QTRY_VERIFY_WITH_TIMEOUT(backend.inputs().isEmpty() && backend.outputs().isEmpty(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 3, kWaitMs);
        QVERIFY(backend.default_input().is_null());
        QVERIFY(backend.default_output().is_null());
        QVERIFY(!backend.supports_format(mic, voice_audio_format()));
        QVERIFY(!backend.create_capture(mic, voice_audio_format())->start());
        QVERIFY(!backend.create_output(speaker, voice_audio_format())->start());

        QVERIFY(pulse.start());
        // Reconnecting takes time, so the default input is waited for. The output is compared
        // straight after without a wait, so both defaults must be back together.
        QTRY_COMPARE_WITH_TIMEOUT(backend.default_input().id, QByteArray("ci_mic"), kWaitMs);
        QCOMPARE(backend.default_output().id, QByteArray("ci_speaker"));
        QVERIFY(backend.supports_format(mic, voice_audio_format()));
        QVERIFY(backend.supports_format(speaker, voice_audio_format()));
        auto capture = backend.create_capture(mic, voice_audio_format());
        QVERIFY(capture->start());
        auto output = backend.create_output(speaker, voice_audio_format());
        QVERIFY(output->start());
        capture->stop();
        output->stop();

        // Subscribed on the new connection too.
        QVERIFY(pulse.unplug(QStringLiteral("ci_mic2")));
        QTRY_VERIFY_WITH_TIMEOUT(!device_ids(backend.inputs()).contains(QStringLiteral("ci_mic2")), kWaitMs);
    }

    // Audio played into the feed sink comes out of a real capture on ci_mic.
    void captures_real_audio()
    {
        if (!pulse_) {
            QSKIP("no test PulseAudio server");
        }
        QtAudioBackend backend;
        auto capture = backend.create_capture(backend.default_input(), voice_audio_format());
        capture->set_volume(1.0);
        // bytesForDuration() takes microseconds: 100 ms, which at 48 kHz mono 16-bit is 4800
        // samples or 9600 bytes.
        capture->set_buffer_size(voice_audio_format().bytesForDuration(100000));
        QIODevice* stream = capture->start();
        QVERIFY(stream);
        int level = 0;
        qint64 captured = 0;
        connect(stream, &QIODevice::readyRead, this, [&] {
            const QByteArray chunk = stream->readAll();
            captured += chunk.size();
            // Keeps the loudest chunk so far: silence before the tone arrives doesn't matter, and
            // a quiet chunk after it can't undo the result.
            level = std::max(level, pcm_level(chunk));
        });

        QProcess feed;
        feed.start(QStringLiteral("pacat"),
                   QStringList{QStringLiteral("--playback"), QStringLiteral("-d"), QStringLiteral("ci_micfeed")} + kRawFormat);
        QVERIFY(feed.waitForStarted(5000));
        // 384000 samples, 768000 bytes. write() only queues them; QProcess hands them to pacat
        // while the wait below runs the event loop. The length leaves room for a capture that
        // starts late.
        feed.write(sine_pcm(48000 * 8, 440.0, 16000.0));  // 8 s, played in real time
        QTRY_VERIFY_WITH_TIMEOUT(level >= 30, kWaitMs);
        QVERIFY(captured > 0);
        capture->stop();
        QCOMPARE(capture->state(), QAudio::StoppedState);
        stop_process(feed);
    }

    // PCM pushed into a real output reaches ci_speaker's monitor.
    void plays_real_audio()
    {
        if (!pulse_) {
            QSKIP("no test PulseAudio server");
        }
        // Recording is launched before playback, so that the start of the tone is less likely to
        // be missed.
        QProcess monitor;
        monitor.start(QStringLiteral("parec"),
                      QStringList{QStringLiteral("-d"), QStringLiteral("ci_speaker.monitor")} + kRawFormat);
        QVERIFY(monitor.waitForStarted(5000));
        int heard = 0;
        connect(&monitor, &QProcess::readyReadStandardOutput, this,
                [&] { heard = std::max(heard, pcm_level(monitor.readAllStandardOutput())); });

        QtAudioBackend backend;
        auto output = backend.create_output(backend.default_output(), voice_audio_format());
        output->set_buffer_size(voice_audio_format().bytesForDuration(160000));
        output->set_volume(1.0);
        QIODevice* stream = output->start();
        QVERIFY(stream);

        // Push mode: write what fits every 20 ms, as the receive path does.
        const QByteArray tone = sine_pcm(48000 * 8, 660.0, 16000.0);
        // Byte offset of the next unwritten part of the tone.
        qsizetype at = 0;
        bool write_failed = false;
        QTimer pump;
        pump.setInterval(20);
        connect(&pump, &QTimer::timeout, this, [&] {
            // The smaller of the free space and what is left of the tone, rounded down to whole
            // 2-byte samples: 961 free bytes allow 960, and a single one allows none. Once the
            // tone is used up, room is 0 and the ticks do nothing.
            const qsizetype room = std::min<qsizetype>(output->bytes_free(), tone.size() - at) & ~qsizetype(1);
            if (room > 0) {
                const qint64 written = stream->write(tone.constData() + at, room);
                // Sticks once set, so a single failed write is still seen by the check after the
                // wait.
                write_failed = write_failed || written < 0;
                // Advances by what was accepted, so a short write resumes where it stopped. An
                // error's negative result must not move the offset back.
                at += std::max<qint64>(written, 0);
            }
        });
        pump.start();
        QTRY_VERIFY_WITH_TIMEOUT(heard >= 30, kWaitMs);
        QVERIFY(!write_failed);
        QVERIFY(output->bytes_free() <= output->buffer_size());
        // Stopped before the output, so that no later tick writes to a stream that has ended.
        pump.stop();
        output->stop();
        QCOMPARE(output->state(), QAudio::StoppedState);
        stop_process(monitor);
    }
};

int main(int argc, char** argv)
{
    // Declared outside the block, whose end destroys the test and then the application, because
    // the result is still needed afterwards.
    int status = 0;
    {
        // Provides the event loop that the timers, the QProcess signals and the QTRY waits depend
        // on; no GUI is needed.
        QCoreApplication app(argc, argv);
        QtAudioTest test;
        QTEST_SET_MAIN_SOURCE_PATH
        status = QTest::qExec(&test, argc, argv);
    }
    // Every audio object of the test and the application are gone here.
    tarvex::test::leave_test(status);
}

#include "tst_qt_audio.moc"
