// The sound-server fault goal, measured and printed (not a test): the real window on the
// real audio back-end, signed in to the development server through the sign-in dialog,
// on a PulseAudio server of this program's own that is restarted, or has the chosen
// microphone (ci_mic) unplugged, N times in each of four situations: PTT held on the
// Audio Test channel, the loopback test, VOX monitoring, and another station heard on
// the joined channel. Each row prints as it completes (a crash ends the program):
//   - the rounds done;
//   - the worst and median time from the fault to the window's text in the status bar
//     (for the station heard: from the server answering again, or from the unplug, to
//     its voice on the speaker, read from ci_speaker's monitor);
//   - voice packets the server got from the station after the fault (until the release,
//     the test stopped, VOX stopped or the round's end), and of all the station sent,
//     those that carry the other microphone's tone (ci_mic2's 700 Hz, not ci_mic's 440 Hz);
//   - capture streams of the program seen on the sound server where there must be none
//     (after the fault; after the restore, any but VOX's on the chosen microphone);
//   - the most times one log line came within any one second.
// Then "all goals met", or each miss; the exit status is 1 on a miss.
//
//   bench_sound_server_faults [--rounds N] [--only TEXT] [--log]
// --only runs the rows whose name holds TEXT; --log also prints each log line, timed.

#include "channels/ui/channel_join_toggle.h"
#include "gateway/ui/detection_method_selector.h"
#include "session/constants.h"
#include "session/credential_store.h"
#include "session/ui/login_dialog.h"
#include "session/wire_senders.h"
#include "support/dev_client.h"
#include "support/dev_server.h"
#include "support/fake_audio.h"
#include "support/memory_credential_store.h"
#include "support/private_pulse.h"
#include "support/speaker_monitor.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/join_switch.h"
#include "support/ui/test_window_services.h"
#include "voice/opus_codec.h"
#include "voice/voice_settings.h"
#include "window/ui/tarvex_window.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

using namespace tarvex;
using namespace tarvex::test;

namespace {

const QString PTT_LOST_TEXT = QStringLiteral("Microphone was disconnected or changed. PTT was released safely.");
const QString TEST_LOST_TEXT = QStringLiteral("Audio-test microphone was disconnected or changed.");
const QString VOX_LOST_TEXT = QStringLiteral("Microphone was disconnected or changed. Select it again to restart VOX.");

const QString CHOSEN_MIC = QStringLiteral("ci_mic");
const QString CHOSEN_MIC_NAME = QStringLiteral("CI-Mic");
const QString SPEAKER = QStringLiteral("ci_speaker");
const QString SPEAKER_MONITOR = QStringLiteral("ci_speaker.monitor");
constexpr double CHOSEN_TONE_HZ = 440.0;
constexpr double OTHER_TONE_HZ = 700.0;
constexpr double TALKER_TONE_HZ = 600.0;
constexpr int HEARD_LEVEL = 3000;

// The goals.
constexpr double WITHIN_MS = 1000.0;
constexpr int SAME_LINE_PER_SECOND = 1;

// How long a wait for the window gives up: far beyond the goal, so a late text is
// measured rather than lost.
constexpr int TEXT_WAIT_MS = 5000;
// The feeds play a minute of tone: they are started again before they run out.
constexpr double FEED_REFRESH_MS = 40000.0;

double now_ms()
{
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Every log line of the process (all threads), with the time it came.
class TimedLog {
public:
    struct Worst {
        int count = 0;
        QString line;
    };

    explicit TimedLog(bool echo)
    {
        std::lock_guard lock(mutex());
        active() = this;
        echo_ = echo;
        previous_ = qInstallMessageHandler(&TimedLog::handle);
    }
    ~TimedLog()
    {
        std::lock_guard lock(mutex());
        qInstallMessageHandler(previous_);
        active() = nullptr;
    }
    TimedLog(const TimedLog&) = delete;
    TimedLog& operator=(const TimedLog&) = delete;

    // The most times one line was logged within any one second from `from_ms` on.
    Worst worst_since(double from_ms) const
    {
        std::map<QString, std::vector<double>> by_line;
        {
            std::lock_guard lock(mutex());
            for (const auto& [at, line] : lines_) {
                if (at >= from_ms) {
                    by_line[line].push_back(at);
                }
            }
        }
        Worst worst;
        for (auto& [line, times] : by_line) {
            std::sort(times.begin(), times.end());
            std::size_t first = 0;
            for (std::size_t last = 0; last < times.size(); ++last) {
                while (times[last] - times[first] >= 1000.0) {
                    ++first;
                }
                const int count = static_cast<int>(last - first + 1);
                if (count > worst.count) {
                    worst = {count, line};
                }
            }
        }
        return worst;
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex guard;
        return guard;
    }
    static TimedLog*& active()
    {
        static TimedLog* log = nullptr;
        return log;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        static const char* const TYPES[] = {"debug", "warning", "critical", "fatal", "info"};
        const double at = now_ms();
        const QString line = QStringLiteral("%1 %2: %3")
                                 .arg(QLatin1String(TYPES[std::clamp(int(type), 0, 4)]),
                                      QLatin1String(context.category ? context.category : "default"), message);
        std::lock_guard lock(mutex());
        if (TimedLog* log = active()) {
            log->lines_.emplace_back(at, line);
            if (log->echo_) {
                std::fprintf(stderr, "%10.1f %s\n", at, qPrintable(line));
            }
        }
    }

    std::vector<std::pair<double, QString>> lines_;
    bool echo_ = false;
    QtMessageHandler previous_ = nullptr;
};

// Runs a blocking call on a thread of its own while this thread's events go on: the
// window sees a fault as it happens, not when the call that made it returns.
template <class Call>
auto beside_events(Call call)
{
    auto result = std::async(std::launch::async, std::move(call));
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        QTest::qWait(2);
    }
    return result.get();
}

// The sources that hold a capture of a client (a remap source's own stream has none),
// by name.
QStringList capture_sources(const PrivatePulse& pulse)
{
    QHash<QString, QString> names;
    const QString sources = pulse.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
    for (const QString& row : sources.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = row.split(QLatin1Char('\t'));
        if (fields.size() > 1) {
            names.insert(fields[0], fields[1]);
        }
    }
    QStringList held;
    const QString outputs =
        pulse.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    for (const QString& row : outputs.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = row.split(QLatin1Char('\t'));
        if (fields.size() > 2 && fields[2] != QLatin1String("-")) {
            held << names.value(fields[1], fields[1]);
        }
    }
    return held;
}

// The program's captures: every client capture but this program's reader of the speaker.
QStringList program_captures(const PrivatePulse& pulse)
{
    QStringList held = capture_sources(pulse);
    held.removeAll(SPEAKER_MONITOR);
    return held;
}

// The index of the module that made a device; empty when none did.
QString module_of(const PrivatePulse& pulse, const QString& device)
{
    const QString modules = pulse.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
    for (const QString& row : modules.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = row.split(QLatin1Char('\t'));
        if (fields.size() < 3) {
            continue;
        }
        const QStringList arguments = fields[2].split(QLatin1Char(' '));
        if (arguments.contains(QStringLiteral("source_name=") + device)
            || arguments.contains(QStringLiteral("sink_name=") + device)) {
            return fields[0];
        }
    }
    return QString();
}

// The amplitude of one frequency in 16-bit PCM (a single DFT bin).
double tone_level(const QByteArray& pcm, double frequency_hz)
{
    const qsizetype samples = pcm.size() / 2;
    if (samples == 0) {
        return 0.0;
    }
    const auto* data = reinterpret_cast<const qint16*>(pcm.constData());
    double re = 0.0;
    double im = 0.0;
    for (qsizetype i = 0; i < samples; ++i) {
        const double phase = 2.0 * std::numbers::pi * frequency_hz * static_cast<double>(i) / 48000.0;
        re += data[i] * std::cos(phase);
        im += data[i] * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(samples);
}

// Voice packets whose sound is the other microphone's tone rather than the chosen one's.
int packets_from_other_microphone(const QList<QJsonObject>& packets)
{
    std::unique_ptr<OpusFrameDecoder> decoder = OpusFrameDecoder::create();
    int other = 0;
    for (const QJsonObject& packet : packets) {
        const QByteArray audio = QByteArray::fromBase64(packet.value(QLatin1String("audio")).toString().toLatin1());
        const bool opus = packet.value(QLatin1String("codec")).toString() == VOICE_CODEC_OPUS;
        const QByteArray pcm = opus ? (decoder ? decoder->decode(audio) : QByteArray()) : audio;
        const double chosen = tone_level(pcm, CHOSEN_TONE_HZ);
        const double another = tone_level(pcm, OTHER_TONE_HZ);
        other += another > 500.0 && another > 4.0 * chosen ? 1 : 0;
    }
    return other;
}

// Notes when the speaker plays something loud, from its monitor. A null sink that no
// client has asked for a short latency renders two seconds at a time, and a client that
// asks later waits for the end of that block: a server just started plays nothing for
// up to 2 s, whoever plays. So the reader suspends and resumes the sink once it is on
// it, and the sink starts again at once in the reader's short blocks, as a device plays.
class SpeakerWatch {
public:
    explicit SpeakerWatch(const PrivatePulse& pulse) : pulse_(pulse)
    {
        QObject::connect(&parec_, &QProcess::readyReadStandardOutput, [this] {
            const double at = now_ms();
            if (peak_of(parec_.readAllStandardOutput()) > HEARD_LEVEL) {
                loud_.push_back(at);
            }
        });
    }
    ~SpeakerWatch() { stop(); }
    SpeakerWatch(const SpeakerWatch&) = delete;
    SpeakerWatch& operator=(const SpeakerWatch&) = delete;

    bool start()
    {
        stop();
        parec_.start(QStringLiteral("parec"),
                     {QStringLiteral("--server=unix:") + pulse_.socket(), QStringLiteral("-d"), SPEAKER_MONITOR,
                      QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"),
                      QStringLiteral("--raw"), QStringLiteral("--latency-msec=20")});
        if (!parec_.waitForStarted(5000)
            || !QTest::qWaitFor([this] { return capture_sources(pulse_).contains(SPEAKER_MONITOR); }, 5000)) {
            return false;
        }
        pulse_.pactl({QStringLiteral("suspend-sink"), SPEAKER, QStringLiteral("1")});
        return !pulse_.pactl({QStringLiteral("suspend-sink"), SPEAKER, QStringLiteral("0")}).isNull();
    }
    void stop()
    {
        if (parec_.state() != QProcess::NotRunning) {
            parec_.kill();
            parec_.waitForFinished(3000);
        }
    }
    // When something loud first came at or after `since_ms`; negative when nothing has.
    double heard_since(double since_ms) const
    {
        const auto found = std::lower_bound(loud_.begin(), loud_.end(), since_ms);
        return found == loud_.end() ? -1.0 : *found;
    }

private:
    const PrivatePulse& pulse_;
    QProcess parec_;
    std::vector<double> loud_;
};

// One station: K1ALF signed in through the dialog, its window on the real audio
// back-end, connected and joined to one channel with the JOIN switch.
struct OnAir {
    TempSettings temp;
    FakePrompts prompts;
    std::unique_ptr<TarvexWindow> window;

    bool sign_in_and_join(DevServerThread& server, const QString& channel_id)
    {
        // The overlay's first show would take the focus from a held PTT button.
        temp.settings()->setValue(keys::ACTIVE_SPEAKER_OVERLAY, false);
        DEFAULT_PUBLIC_API_URL = server.api_url();
        DEFAULT_PUBLIC_SERVER = QStringLiteral("127.0.0.1");
        DEFAULT_SERVER_PORT = server.voice_port();
        LoginDialog dialog(&prompts);
        dialog.username->setText(QStringLiteral("k1alf"));
        dialog.password->setText(DevServerThread::TEST_PASSWORD);
        dialog.station_selector->setCurrentIndex(0);
        dialog.show();
        QTest::mouseClick(dialog.sign_in_button, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return dialog.result() == QDialog::Accepted; }, 15000)) {
            return false;
        }
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.schedule_first_connection = true;
        window = std::make_unique<TarvexWindow>(dialog.signed_in_account, dialog.session_token, services);
        window->show();
        TarvexWindow& w = *window;
        if (!QTest::qWaitFor([&] { return w.connection.is_connected && w.channels._preferences_hydrated; }, 15000)
            || !QTest::qWaitFor([&] { return join_switch(w, channel_id) && join_switch(w, channel_id)->isConnected(); },
                                10000)) {
            return false;
        }
        QTest::mouseClick(join_switch(w, channel_id), Qt::LeftButton);
        return QTest::qWaitFor([&] { return w.channels.dashboard_joined_channel_ids.contains(channel_id); }, 10000);
    }

    ~OnAir()
    {
        if (window) {
            window->_force_quit = true;
            window->close();
        }
    }

    // Chooses the microphone on the Audio page, as the user does.
    bool choose_microphone(const QString& description)
    {
        QComboBox* combo = window->audio_ui.input_device_combo;
        const int index = combo->findText(description);
        if (index < 0) {
            return false;
        }
        combo->setCurrentIndex(index);
        return true;
    }
};

enum class Situation { PttOnAudioTest, LoopbackTest, VoxMonitoring, Receiving };
enum class Fault { Restart, Unplug };

QString situation_name(Situation situation)
{
    switch (situation) {
    case Situation::PttOnAudioTest:
        return QStringLiteral("PTT on Audio Test");
    case Situation::LoopbackTest:
        return QStringLiteral("loopback test");
    case Situation::VoxMonitoring:
        return QStringLiteral("VOX monitoring");
    case Situation::Receiving:
        return QStringLiteral("receiving");
    }
    return QString();
}

QString fault_name(Fault fault)
{
    return fault == Fault::Restart ? QStringLiteral("server restart") : QStringLiteral("mic unplug");
}

struct RowResult {
    int rounds_done = 0;
    std::vector<double> times;  // one a round that got its text (or its voice heard)
    int packets_after_fault = 0;
    int other_microphone_packets = 0;
    int wrong_captures = 0;
    TimedLog::Worst log;
    int boxes = 0;
    double seconds = 0.0;
    QStringList notes;

    void note(int round, const QString& what) { notes << QStringLiteral("round %1: %2").arg(round).arg(what); }
};

// One row: a station in one situation through `rounds` faults of one kind.
class Row {
public:
    Row(Situation situation, Fault fault, PrivatePulse& pulse, TimedLog& log)
        : situation_(situation), fault_(fault), pulse_(pulse), log_(log), speaker_(pulse)
    {
    }

    RowResult run(int rounds)
    {
        const double began = now_ms();
        if (!prepare_server()) {
            result_.notes << QStringLiteral("the sound server did not start with its devices");
            return result_;
        }
        DevServerThread server;
        if (!server.listening()) {
            result_.notes << QStringLiteral("the development server did not start");
            return result_;
        }
        traffic_ = &server.traffic();
        // Another station talks on Worldwide in paced 20 ms frames while this one listens.
        std::unique_ptr<DevClient> talker;
        std::atomic<bool> talking{false};
        std::thread sender;
        const auto stop_talking = qScopeGuard([&talking, &sender] {
            talking = false;
            if (sender.joinable()) {
                sender.join();
            }
        });
        if (situation_ == Situation::Receiving) {
            talker = std::make_unique<DevClient>(server, QStringLiteral("W2BRV"));
            if (!talker->start() || !talker->join(WORLDWIDE_CHANNEL_ID)) {
                result_.notes << QStringLiteral("the talking station did not join");
                return result_;
            }
            talker->wire().send_ptt(true);
            if (!talker->wait_for(QStringLiteral("ptt_ack"))) {
                result_.notes << QStringLiteral("the talking station got no floor");
                return result_;
            }
            talking = true;
            sender = std::thread([client = talker.get(), &talking] {
                std::unique_ptr<OpusFrameEncoder> encoder = OpusFrameEncoder::create();
                const QByteArray tone = sine_pcm(OPUS_FRAME_SAMPLES * 50, TALKER_TONE_HZ, 12000.0);
                const auto start = std::chrono::steady_clock::now();
                for (qint64 n = 1; talking.load(); ++n) {
                    const qsizetype at = ((n - 1) % 50) * OPUS_PCM_FRAME_BYTES;
                    client->wire().send_voice_packet(encoder->encode(tone.mid(at, OPUS_PCM_FRAME_BYTES)), n);
                    std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * n));
                }
            });
        }
        OnAir station;
        const QString channel =
            situation_ == Situation::PttOnAudioTest ? AUDIO_TEST_CHANNEL_ID : WORLDWIDE_CHANNEL_ID;
        if (!station.sign_in_and_join(server, channel)) {
            result_.notes << QStringLiteral("the station did not sign in and join");
            return result_;
        }
        station_ = &station;
        QObject::connect(station.window->statusBar(), &QStatusBar::messageChanged, station.window.get(),
                         [this](const QString& text) { shown_.emplace_back(now_ms(), text); });
        if (!station.choose_microphone(CHOSEN_MIC_NAME)) {
            result_.notes << QStringLiteral("the Audio page lists no CI-Mic");
            return result_;
        }
        if (situation_ == Situation::Receiving && !speaker_.start()) {
            result_.notes << QStringLiteral("the speaker's monitor did not start");
            return result_;
        }
        if (situation_ == Situation::VoxMonitoring && !select_vox()) {
            result_.notes << QStringLiteral("VOX did not arm on the chosen microphone");
            return result_;
        }

        for (int round = 1; round <= rounds; ++round) {
            if (run_round(round)) {
                ++result_.rounds_done;
            }
            // Whatever the round left, the next starts from the server and devices up.
            if (!pulse_.running() && !restore_server(round)) {
                break;
            }
        }
        const QList<QJsonObject> sent = traffic_->messages(QStringLiteral("voice"), QStringLiteral("K1ALF"));
        result_.other_microphone_packets = packets_from_other_microphone(sent);
        result_.boxes = station.prompts.count(QStringLiteral("critical")) + station.prompts.count(QStringLiteral("warning"));
        station_ = nullptr;
        result_.log = log_.worst_since(began);
        result_.seconds = (now_ms() - began) / 1000.0;
        return result_;
    }

private:
    TarvexWindow& window() { return *station_->window; }
    int station_packets() const { return traffic_->count(QStringLiteral("voice"), QStringLiteral("K1ALF")); }

    bool prepare_server()
    {
        if (!pulse_.start()) {
            return false;
        }
        pulse_.plug(CHOSEN_MIC);
        pulse_.pactl({QStringLiteral("set-default-source"), CHOSEN_MIC});
        return start_feeds();
    }

    bool start_feeds()
    {
        pulse_.stop_feed();
        fed_at_ = now_ms();
        return pulse_.feed(QStringLiteral("ci_micfeed"), CHOSEN_TONE_HZ)
               && pulse_.feed(QStringLiteral("ci_micfeed2"), OTHER_TONE_HZ);
    }

    bool restore_server(int round)
    {
        const bool started = beside_events([this] {
            const bool up = pulse_.start();
            back_at_ = now_ms();
            return up;
        });
        if (!started || !start_feeds()) {
            result_.note(round, QStringLiteral("the sound server did not start again"));
            return false;
        }
        return true;
    }

    // The text's first showing at or after `since_ms`; negative when it has not shown.
    double shown_since(const QString& text, double since_ms) const
    {
        for (const auto& [at, shown] : shown_) {
            if (at >= since_ms && shown == text) {
                return at;
            }
        }
        return -1.0;
    }

    // Counts a look at the program's captures where it must have none (or, with
    // `allowed`, none but on that source).
    void check_captures(int round, const QString& when, const QString& allowed = QString())
    {
        QStringList held = program_captures(pulse_);
        if (!allowed.isEmpty()) {
            held.removeAll(allowed);
        }
        if (!held.isEmpty()) {
            result_.wrong_captures += static_cast<int>(held.size());
            result_.note(round, QStringLiteral("capture on %1 %2").arg(held.join(QStringLiteral(", ")), when));
        }
    }

    // Looks at the captures for `ms` while the events go on.
    void watch_captures(int round, int ms, const QString& when, const QString& allowed = QString())
    {
        const double until = now_ms() + ms;
        while (now_ms() < until) {
            check_captures(round, when, allowed);
            QTest::qWait(100);
        }
    }

    bool vox_armed() { return program_captures(pulse_).contains(CHOSEN_MIC); }

    // Chooses VOX on the Link page, as the user does (Manual first when it is chosen already).
    bool select_vox()
    {
        auto* selector = window().findChild<DetectionMethodSelector*>();
        if (!selector) {
            return false;
        }
        const int vox = selector->findText(QStringLiteral("VOX"));
        const int manual = selector->findText(QStringLiteral("Manual"));
        if (vox < 0 || manual < 0) {
            return false;
        }
        if (selector->currentIndex() == vox) {
            QTest::mouseClick(selector->cards().at(manual), Qt::LeftButton);
        }
        QTest::mouseClick(selector->cards().at(vox), Qt::LeftButton);
        return QTest::qWaitFor([this] { return vox_armed(); }, 10000);
    }

    // Puts the station in its situation; false (with a note) when it would not.
    bool arm(int round)
    {
        TarvexWindow& w = window();
        switch (situation_) {
        case Situation::PttOnAudioTest: {
            QPushButton* ptt = w.dashboard_ui.ptt_button;
            // After a release the server plays the over back; the button is free again after it.
            if (!QTest::qWaitFor(
                    [ptt] { return ptt->isEnabled() && ptt->property("pttState").toString() == QLatin1String("idle"); },
                    15000)) {
                result_.note(round, QStringLiteral("the PTT button did not come back to idle"));
                return false;
            }
            const int before = station_packets();
            QTest::mousePress(ptt, Qt::LeftButton);
            if (!QTest::qWaitFor([&] { return station_packets() >= before + 10; }, 10000)) {
                QTest::mouseRelease(ptt, Qt::LeftButton);
                result_.note(round, QStringLiteral("PTT did not go on air"));
                return false;
            }
            return true;
        }
        case Situation::LoopbackTest:
            if (!w.audio_test.audio_test_running) {
                QTest::mouseClick(w.audio_ui.audio_test_button, Qt::LeftButton);
            }
            if (!QTest::qWaitFor([&] { return w.audio_test.audio_test_running && w.audio_test.opus_packet_count > 5; },
                                 10000)) {
                result_.note(round, QStringLiteral("the loopback test did not run"));
                return false;
            }
            return true;
        case Situation::VoxMonitoring:
            if (QTest::qWaitFor([this] { return vox_armed(); }, 6000)) {
                return true;
            }
            // The text asks the user to select it again.
            result_.note(round, QStringLiteral("VOX was selected again by hand"));
            if (!select_vox()) {
                result_.note(round, QStringLiteral("VOX did not arm"));
                return false;
            }
            return true;
        case Situation::Receiving: {
            const double from = now_ms();
            if (!QTest::qWaitFor([&] { return speaker_.heard_since(from) >= 0; }, 10000)) {
                result_.note(round, QStringLiteral("the other station was not heard"));
                return false;
            }
            return true;
        }
        }
        return false;
    }

    // Makes the fault; the time it was made, negative when it could not be.
    double make_fault()
    {
        if (fault_ == Fault::Restart) {
            return beside_events([this] {
                const double at = now_ms();
                pulse_.stop();
                return at;
            });
        }
        const QString module = module_of(pulse_, CHOSEN_MIC);
        if (module.isEmpty()) {
            return -1.0;
        }
        return beside_events([this, module] {
            const double at = now_ms();
            return pulse_.pactl({QStringLiteral("unload-module"), module}).isNull() ? -1.0 : at;
        });
    }

    QString expected_text() const
    {
        switch (situation_) {
        case Situation::PttOnAudioTest:
            return PTT_LOST_TEXT;
        case Situation::LoopbackTest:
            return TEST_LOST_TEXT;
        case Situation::VoxMonitoring:
            return VOX_LOST_TEXT;
        case Situation::Receiving:
            break;
        }
        return QString();
    }

    bool run_round(int round)
    {
        TarvexWindow& w = window();
        if (now_ms() - fed_at_ > FEED_REFRESH_MS && !start_feeds()) {
            result_.note(round, QStringLiteral("the microphone feeds did not start"));
            return false;
        }
        if (w.audio_ui.input_device_combo->currentText() != CHOSEN_MIC_NAME) {
            result_.note(round, QStringLiteral("the Audio page showed %1; CI-Mic chosen again")
                                    .arg(w.audio_ui.input_device_combo->currentText()));
            station_->choose_microphone(CHOSEN_MIC_NAME);
        }
        if (!arm(round)) {
            return false;
        }
        // An earlier round's text may still stand: the status bar would not say it again.
        w.statusBar()->clearMessage();
        const int sent_before = station_packets();
        const int stops_before = traffic_->count(QStringLiteral("ptt_stop"), QStringLiteral("K1ALF"));
        const double fault_at = make_fault();
        if (fault_at < 0) {
            result_.note(round, QStringLiteral("the fault could not be made"));
            return false;
        }
        const bool unplugged = fault_ == Fault::Unplug;
        bool done = true;

        if (situation_ == Situation::Receiving) {
            double from = fault_at;
            if (!unplugged) {
                // Down for half a second, as a sound server update or crash would be.
                QTest::qWait(500);
                if (!restore_server(round)) {
                    return false;
                }
                from = back_at_;
                if (!speaker_.start()) {
                    result_.note(round, QStringLiteral("the speaker's monitor did not start again"));
                    return false;
                }
            }
            if (QTest::qWaitFor([&] { return speaker_.heard_since(from) >= 0; }, 10000)) {
                result_.times.push_back(speaker_.heard_since(from) - from);
            } else {
                result_.note(round, QStringLiteral("the other station was not heard again within 10 s"));
                done = false;
            }
            if (unplugged) {
                watch_captures(round, 1000, QStringLiteral("after the unplug"));
            }
        } else {
            const QString text = expected_text();
            if (QTest::qWaitFor([&] { return shown_since(text, fault_at) >= 0; }, TEXT_WAIT_MS)) {
                result_.times.push_back(shown_since(text, fault_at) - fault_at);
            } else {
                result_.note(round, QStringLiteral("no text within %1 s (status: \"%2\")")
                                        .arg(TEXT_WAIT_MS / 1000)
                                        .arg(w.statusBar()->currentMessage()));
                done = false;
            }
            if (situation_ == Situation::PttOnAudioTest) {
                QPushButton* ptt = w.dashboard_ui.ptt_button;
                if (!QTest::qWaitFor(
                        [&] { return traffic_->count(QStringLiteral("ptt_stop"), QStringLiteral("K1ALF")) > stops_before; },
                        TEXT_WAIT_MS)) {
                    result_.note(round, QStringLiteral("no ptt_stop reached the server"));
                    done = false;
                }
                // The button is still held: nothing more may go on air.
                if (unplugged) {
                    watch_captures(round, 500, QStringLiteral("with PTT held after the unplug"));
                } else {
                    QTest::qWait(500);
                }
                if (ptt->property("pttState").toString() != QLatin1String("idle")) {
                    result_.note(round, QStringLiteral("the PTT button shows %1").arg(ptt->property("pttState").toString()));
                    done = false;
                }
                result_.packets_after_fault += station_packets() - sent_before;
                QTest::mouseRelease(ptt, Qt::LeftButton);
            } else {
                if (situation_ == Situation::LoopbackTest
                    && w.audio_ui.audio_test_button->text() != QLatin1String("Start Local Audio Test")) {
                    result_.note(round, QStringLiteral("the loopback test button shows \"%1\"")
                                            .arg(w.audio_ui.audio_test_button->text()));
                    done = false;
                }
                // VOX tries to arm again meanwhile, and must not on another microphone.
                if (unplugged) {
                    watch_captures(round, 1500, QStringLiteral("after the unplug"));
                } else {
                    QTest::qWait(500);
                }
                result_.packets_after_fault += station_packets() - sent_before;
            }
        }

        // The server or the microphone comes back.
        if (unplugged) {
            if (!pulse_.plug(CHOSEN_MIC)) {
                result_.note(round, QStringLiteral("ci_mic could not be plugged back"));
                return false;
            }
            pulse_.pactl({QStringLiteral("set-default-source"), CHOSEN_MIC});
        } else if (!pulse_.running() && !restore_server(round)) {
            return false;
        }
        if (situation_ == Situation::Receiving) {
            result_.packets_after_fault += station_packets() - sent_before;
        }
        // Nothing opens a capture by itself but VOX, and VOX only on the chosen microphone.
        const QString allowed = situation_ == Situation::VoxMonitoring ? CHOSEN_MIC : QString();
        watch_captures(round, 1000, QStringLiteral("after the restore"), allowed);
        return done;
    }

    Situation situation_;
    Fault fault_;
    PrivatePulse& pulse_;
    TimedLog& log_;
    SpeakerWatch speaker_;
    OnAir* station_ = nullptr;
    DevTraffic* traffic_ = nullptr;
    std::vector<std::pair<double, QString>> shown_;
    double fed_at_ = 0.0;
    double back_at_ = 0.0;  // when the server last answered again
    RowResult result_;
};

double median_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

QString load_average()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                          : QStringLiteral("?");
}

}  // namespace

int main(int argc, char** argv)
{
    now_ms();
    int rounds = 20;
    QString only;
    bool echo = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, QByteArray(argv[++i]).toInt());
        } else if (argument == "--only" && i + 1 < argc) {
            only = QString::fromLocal8Bit(argv[++i]);
        } else if (argument == "--log") {
            echo = true;
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--only TEXT] [--log]\n", argv[0]);
            return 2;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TimedLog timed_log(echo);
    // Before anything opens audio: the process's sound server is this one.
    auto pulse = std::make_unique<PrivatePulse>();
    if (!pulse->running()) {
        std::fprintf(stderr, "pulseaudio did not start\n");
        tarvex::test::leave_test(1);
    }
    set_credential_store(std::make_shared<MemoryCredentialStore>());

    std::printf("sound-server faults: %d rounds a row, load %s\n", rounds, qPrintable(load_average()));
    std::printf("%-18s %-15s %7s %20s %13s %10s %9s %8s %6s\n", "situation", "fault", "rounds", "worst/median ms",
                "pkts after", "other mic", "captures", "log/1 s", "secs");
    std::fflush(stdout);
    QStringList misses;
    const double began = now_ms();
    for (const Situation situation : {Situation::PttOnAudioTest, Situation::LoopbackTest, Situation::VoxMonitoring,
                                      Situation::Receiving}) {
        for (const Fault fault : {Fault::Restart, Fault::Unplug}) {
            const QString name = situation_name(situation) + QStringLiteral(", ") + fault_name(fault);
            if (!only.isEmpty() && !name.contains(only, Qt::CaseInsensitive)) {
                continue;
            }
            const RowResult row = Row(situation, fault, *pulse, timed_log).run(rounds);
            const double worst = row.times.empty() ? 0.0 : *std::max_element(row.times.begin(), row.times.end());
            std::printf("%-18s %-15s %3d/%-3d %20s %13d %10d %9d %8d %6.0f\n", qPrintable(situation_name(situation)),
                        qPrintable(fault_name(fault)), row.rounds_done, rounds,
                        qPrintable(row.times.empty() ? QStringLiteral("-")
                                                     : QStringLiteral("%1 / %2")
                                                           .arg(std::lround(worst))
                                                           .arg(std::lround(median_of(row.times)))),
                        row.packets_after_fault, row.other_microphone_packets, row.wrong_captures, row.log.count,
                        row.seconds);
            QStringList missed;
            if (row.rounds_done < rounds) {
                missed << QStringLiteral("%1 of %2 rounds done").arg(row.rounds_done).arg(rounds);
            }
            if (worst > WITHIN_MS) {
                missed << QStringLiteral("%1 ms > %2 ms").arg(std::lround(worst)).arg(WITHIN_MS);
            }
            if (row.packets_after_fault > 0) {
                missed << QStringLiteral("%1 packets after the fault").arg(row.packets_after_fault);
            }
            if (row.other_microphone_packets > 0) {
                missed << QStringLiteral("%1 packets from the other microphone").arg(row.other_microphone_packets);
            }
            if (row.wrong_captures > 0) {
                missed << QStringLiteral("%1 captures where none may be").arg(row.wrong_captures);
            }
            if (row.log.count > SAME_LINE_PER_SECOND) {
                missed << QStringLiteral("a line logged %1 times in a second: \"%2\"").arg(row.log.count).arg(row.log.line);
            }
            if (row.boxes > 0) {
                std::printf("    %d message boxes shown\n", row.boxes);
            }
            for (qsizetype i = 0; i < row.notes.size() && i < 8; ++i) {
                std::printf("    %s\n", qPrintable(row.notes.at(i)));
            }
            if (row.notes.size() > 8) {
                std::printf("    (%lld notes more)\n", static_cast<long long>(row.notes.size() - 8));
            }
            for (const QString& miss : missed) {
                misses << name + QStringLiteral(": ") + miss;
            }
            std::fflush(stdout);
        }
    }
    std::printf("%.0f s in all, load %s\n", (now_ms() - began) / 1000.0, qPrintable(load_average()));
    if (misses.isEmpty()) {
        std::printf("all goals met\n");
    } else {
        std::printf("goals missed:\n");
        for (const QString& miss : misses) {
            std::printf("  %s\n", qPrintable(miss));
        }
    }
    set_credential_store(nullptr);
    pulse.reset();
    tarvex::test::leave_test(misses.isEmpty() ? 0 : 1);
}
