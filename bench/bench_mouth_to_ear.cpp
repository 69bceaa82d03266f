// Mouth to ear between two real windows through the development server, each program
// on a PulseAudio server of its own (started here, as scripts/test_env.sh does): A
// holds PTT while its microphone hears a steady feed with a click every 500 ms for a
// 60 s over; B plays what it receives. The click is timed where A's microphone takes it
// (its feed sink's monitor) and where B's speaker plays it (its sink's monitor), both
// read by this process with the same kind of recorder, so the recording paths cancel.
// Ends with the line "mouth to ear: median N ms, p95 N ms, first five N ms, last five N ms,
// clicks heard N of N, speaker underruns N (N a minute)", after the mean delay of each 10 s
// and a trace of the listener's jitter buffer. The underruns are those the listener's
// PulseAudio logged during the over (its log is at debug level for that).
//
// --hold-up-ms N: in the middle of the over the listening program is stopped for N ms
// (SIGSTOP, then SIGCONT), as a busy machine does; the delays around it and the clicks
// lost are printed too.
//
// Each program's CPU during the over, as a share of one core, from /proc/<pid>/stat
// (utime + stime, every thread) and its threads' own: the whole process, its UI thread
// and its busiest other threads. With DISPLAY set the two windows run under X11 (start
// an X server and a window manager first); without, offscreen.
//
// The two stations are this program run again with --station (talker or listener).

#include "mouth_to_ear_trace.h"

#include "channels/ui/channel_join_toggle.h"
#include "session/constants.h"
#include "session/credential_store.h"
#include "session/ui/login_dialog.h"
#include "support/dev_server.h"
#include "support/memory_credential_store.h"
#include "support/temp_settings.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/join_switch.h"
#include "voice/voice_settings.h"
#include "voice/voice_receiver.h"
#include "window/ui/tarvex_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace tarvex;
using test::join_switch;

namespace {

constexpr int RATE = 48000;
constexpr int LEAD_MS = 3000;       // feed before the first click: the capture settles
constexpr int OVER_MS = 60000;
// Longer than any delay measured: a click heard after the next one was sent would be
// taken for that one.
constexpr int CLICK_EVERY_MS = 500;
constexpr int CLICK_MS = 10;
constexpr qint16 CLICK_LEVEL = 16000;
constexpr int HEARD_LEVEL = 6000;
constexpr double MATCH_WITHIN_MS = CLICK_EVERY_MS;

const QStringList RAW = {QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                         QStringLiteral("--channels=1"), QStringLiteral("--raw")};

std::optional<QString> g_result;
int g_hold_up_ms = 0;

// ---- a station (a child process) ----

struct DepthSample {
    bool started = false;
    int ahead = 0;  // newest - expected + 1: the frames between arrival and playing
    quint32 expected = 0;
    int held = 0;
    qint64 ticks = 0;
    int target = 0;
    double jitter_ms = 0.0;
    qsizetype speaker_bytes = 0;
    quint64 settled = 0;  // frames the settle rule gave back so far
};

bool wait_until(const std::function<bool()>& done, int timeout_ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

// Signs in as `account`, joins Worldwide and (talker) holds PTT; says so on standard
// output and runs until killed.
int station_main(int argc, char** argv, const QString& role, const QString& account, const QString& api_url,
                 quint16 port)
{
    // A real window under X11 when there is a display, as a user's program runs.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QApplication app(argc, argv);
    set_credential_store(std::make_shared<test::MemoryCredentialStore>());
    DEFAULT_PUBLIC_API_URL = api_url;
    DEFAULT_PUBLIC_SERVER = QStringLiteral("127.0.0.1");
    DEFAULT_SERVER_PORT = port;
    if (m2e::trace_wanted()) {
        m2e::start_marks();
    }
    test::TempSettings temp;
    {
        auto settings = temp.settings();
        settings->setValue(keys::ACTIVE_SPEAKER_OVERLAY, false);
        settings->setValue(keys::NOTIFY_MASTER_VOLUME, 0);
        settings->setValue(keys::NOTIFY_PTT_START_ENABLED, false);
    }
    const auto fail = [](const char* what) {
        std::fprintf(stdout, "failed %s\n", what);
        std::fflush(stdout);
        return 1;
    };
    test::FakePrompts prompts;
    LoginDialog dialog(&prompts);
    dialog.username->setText(account);
    dialog.password->setText(test::DevServerThread::TEST_PASSWORD);
    dialog.station_selector->setCurrentIndex(0);
    dialog.show();
    QTest::mouseClick(dialog.sign_in_button, Qt::LeftButton);
    if (!wait_until([&] { return dialog.result() == QDialog::Accepted; }, 15000)) {
        return fail("sign-in");
    }
    WindowServices services;
    services.prompts = &prompts;
    services.schedule_first_connection = true;
    TarvexWindow window(dialog.signed_in_account, dialog.session_token, services);
    window.show();
    if (!wait_until([&] { return window.connection.is_connected && window.channels._preferences_hydrated; }, 20000)
        || !wait_until([&] {
               ChannelJoinToggle* toggle = join_switch(window, WORLDWIDE_CHANNEL_ID);
               return toggle && toggle->isConnected();
           }, 10000)) {
        return fail("connect");
    }
    QTest::mouseClick(join_switch(window, WORLDWIDE_CHANNEL_ID), Qt::LeftButton);
    if (!wait_until([&] { return window.channels.dashboard_joined_channel_ids.contains(WORLDWIDE_CHANNEL_ID); },
                    10000)) {
        return fail("join");
    }
    if (role == QLatin1String("talker")) {
        QPushButton* ptt = window.dashboard_ui.ptt_button;
        if (!wait_until([&] { return ptt->isEnabled(); }, 10000)) {
            return fail("ptt");
        }
        QTest::mousePress(ptt, Qt::LeftButton);
        if (!wait_until([&] { return window.ptt.is_transmitting && window.tx.network_transmit_active; }, 10000)) {
            return fail("grant");
        }
    }
    std::fprintf(stdout, "ready\n");
    std::fflush(stdout);
    // The listener traces its jitter buffer on the receive thread every 100 ms: how far
    // the newest packet is ahead of the one to play, what the speaker holds, how many
    // pacing ticks ran, and how long the receive thread took to answer.
    QTimer trace;
    QElapsedTimer since_ready;
    since_ready.start();
    if (role == QLatin1String("listener")) {
        QObject::connect(&trace, &QTimer::timeout, &app, [&] {
            QElapsedTimer asked;
            asked.start();
            DepthSample sample;
            window._on_receiver(
                [&sample](VoiceReceiver& receiver) {
                    const NetworkVoiceJitterBuffer& jitter = *receiver.jitter();
                    sample.started = jitter.started();
                    if (jitter.expected_sequence() && jitter.newest_sequence()) {
                        sample.ahead = qint32(*jitter.newest_sequence() - *jitter.expected_sequence()) + 1;
                        sample.expected = *jitter.expected_sequence();
                    }
                    sample.held = jitter.held_count();
                    sample.ticks = jitter.paced_ticks();
                    sample.target = jitter.target_frames();
                    sample.jitter_ms = jitter.jitter_ms();
                    sample.speaker_bytes = receiver.playback()->queued_bytes.load();
                    sample.settled = jitter.settled_frames();
                },
                true);
            std::fprintf(stdout, "depth %lld %d %d %d %lld %d %.1f %lld %.1f %u %llu\n",
                         static_cast<long long>(since_ready.elapsed()), sample.started ? 1 : 0, sample.ahead,
                         sample.held, static_cast<long long>(sample.ticks), sample.target, sample.jitter_ms,
                         static_cast<long long>(sample.speaker_bytes), static_cast<double>(asked.nsecsElapsed()) / 1e6,
                         sample.expected, static_cast<unsigned long long>(sample.settled));
            std::fflush(stdout);
        });
        trace.start(100);
    }
    // The benchmark closes standard input when it is done: the window closes as a quit does.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        if (::read(0, &byte, 1) <= 0) {
            input.setEnabled(false);
            window._force_quit = true;
            app.quit();
        }
    });
    const int code = app.exec();
    if (m2e::trace_wanted()) {
        m2e::print_marks(qPrintable(role));
    }
    return code;
}

// ---- the benchmark (the parent) ----

// A PulseAudio server of its own: ci_speaker the default output, ci_mic (a remap of
// ci_micfeed's monitor) the default input.
class PrivatePulse {
public:
    // debug_log: the server logs each stream's underruns (at debug level only).
    bool start(bool debug_log = false)
    {
        if (!dir_.isValid()) {
            return false;
        }
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile config(dir_.filePath(QStringLiteral("audio.pa")));
        if (!config.open(QIODevice::WriteOnly)) {
            return false;
        }
        config.write("load-module module-native-protocol-unix\n"
                     "load-module module-null-sink sink_name=ci_speaker rate=48000 channels=1\n"
                     "load-module module-null-sink sink_name=ci_micfeed rate=48000 channels=1\n"
                     "load-module module-remap-source source_name=ci_mic master=ci_micfeed.monitor\n"
                     "set-default-sink ci_speaker\nset-default-source ci_mic\n");
        config.close();
        QProcess daemon;
        // Off the session bus, where another server may hold org.PulseAudio1; without a
        // display too, through which libdbus would start one bus for both servers.
        QProcessEnvironment daemon_env = environment();
        daemon_env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        daemon_env.remove(QStringLiteral("DISPLAY"));
        daemon.setProcessEnvironment(daemon_env);
        daemon.start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("--daemonize=yes"), QStringLiteral("--system=false"),
                      QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"), QStringLiteral("-n"),
                      QStringLiteral("-F"), config.fileName(),
                      debug_log ? QStringLiteral("--log-level=debug") : QStringLiteral("--log-level=notice"),
                      QStringLiteral("--log-target=file:") + log_path()});
        if (!daemon.waitForFinished(10000) || daemon.exitCode() != 0) {
            return false;
        }
        return wait_until(
            [this] {
                QFile pid_file(dir_.filePath(QStringLiteral("pulse/pid")));
                if (!pid_file.open(QIODevice::ReadOnly)) {
                    return false;
                }
                pid_ = pid_file.readAll().trimmed().toLongLong();
                return pid_ > 0;
            },
            5000);
    }
    ~PrivatePulse()
    {
        if (pid_ > 0) {
            ::kill(static_cast<pid_t>(pid_), SIGTERM);
            wait_until([this] { return ::kill(static_cast<pid_t>(pid_), 0) != 0; }, 5000);
        }
    }
    qint64 pid() const { return pid_; }
    QString log_path() const { return dir_.filePath(QStringLiteral("pulse.log")); }
    qint64 log_size() const { return QFileInfo(log_path()).size(); }
    // Lines of the log between two of its sizes that hold `what`.
    int count_in_log(qint64 from, qint64 to, const QByteArray& what) const
    {
        QFile log(log_path());
        if (!log.open(QIODevice::ReadOnly) || !log.seek(from)) {
            return 0;
        }
        const QByteArray part = log.read(std::max<qint64>(0, to - from));
        int count = 0;
        for (const QByteArray& line : part.split('\n')) {
            count += line.contains(what) ? 1 : 0;
        }
        return count;
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + dir_.filePath(QStringLiteral("pulse/native")));
        return env;
    }

private:
    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/tarvex-m2e.XXXXXX")};
    qint64 pid_ = 0;
};

// Notes, on this process's clock, when each click is heard on a monitor: the chunk's
// arrival less the samples after the click's first loud one.
class ClickRecorder {
public:
    ClickRecorder(const PrivatePulse& pulse, const QString& source, QElapsedTimer& clock) : clock_(clock)
    {
        process_.setProcessEnvironment(pulse.environment());
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { read(); });
        process_.start(QStringLiteral("parec"),
                       QStringList{QStringLiteral("-d"), source, QStringLiteral("--latency-msec=5")} + RAW);
    }
    ~ClickRecorder()
    {
        process_.kill();
        process_.waitForFinished(3000);
    }
    bool started() { return process_.waitForStarted(5000); }
    const std::vector<double>& clicks() const { return clicks_; }
    void clear() { clicks_.clear(); }

private:
    void read()
    {
        const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
        pending_.append(process_.readAllStandardOutput());
        const qsizetype samples = pending_.size() / 2;
        const auto* pcm = reinterpret_cast<const qint16*>(pending_.constData());
        for (qsizetype i = 0; i < samples; ++i) {
            const double at = now - static_cast<double>(samples - i) * 1000.0 / RATE;
            if (std::abs(pcm[i]) >= HEARD_LEVEL && at - last_click_ > CLICK_EVERY_MS / 2.0) {
                clicks_.push_back(at);
                last_click_ = at;
            }
        }
        pending_.remove(0, samples * 2);
    }

    QElapsedTimer& clock_;
    QProcess process_;
    QByteArray pending_;
    double last_click_ = -1e9;
    std::vector<double> clicks_;
};

QByteArray feed_pcm()
{
    const int total_ms = LEAD_MS + OVER_MS + 1000;
    QByteArray pcm(qsizetype(total_ms) * RATE / 1000 * 2, '\0');
    auto* samples = reinterpret_cast<qint16*>(pcm.data());
    for (int at = LEAD_MS; at < LEAD_MS + OVER_MS; at += CLICK_EVERY_MS) {
        const int first = at * RATE / 1000;
        for (int i = 0; i < CLICK_MS * RATE / 1000; ++i) {
            // A square burst at 1 kHz.
            samples[first + i] = (i / 24) % 2 ? CLICK_LEVEL : qint16(-CLICK_LEVEL);
        }
    }
    return pcm;
}

// A process's CPU time so far, in clock ticks, as a whole and by thread (name, ticks).
struct CpuTicks {
    qint64 process = 0;
    std::map<qint64, std::pair<QString, qint64>> threads;
};

// utime + stime of a /proc stat line: fields 14 and 15, counted after the command's
// closing parenthesis (a name may hold spaces and parentheses).
qint64 stat_ticks(const QByteArray& stat)
{
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) {
        return 0;
    }
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : 0;
}

QByteArray read_proc(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

CpuTicks cpu_ticks(qint64 pid)
{
    CpuTicks ticks;
    const QString base = QStringLiteral("/proc/%1").arg(pid);
    ticks.process = stat_ticks(read_proc(base + QStringLiteral("/stat")));
    const QStringList tasks = QDir(base + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        const QString dir = base + QStringLiteral("/task/") + task;
        ticks.threads[task.toLongLong()] = {QString::fromUtf8(read_proc(dir + QStringLiteral("/comm")).trimmed()),
                                            stat_ticks(read_proc(dir + QStringLiteral("/stat")))};
    }
    return ticks;
}

// "<who>: N % of a core, UI thread N %, then <thread> N %, ..." over `seconds`; the
// process's and the UI thread's shares go to `process_pct` and `ui_pct`.
QString cpu_report(const char* who, qint64 pid, const CpuTicks& from, const CpuTicks& to, double seconds,
                   double& process_pct, double& ui_pct)
{
    const double per_tick = 100.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
    process_pct = static_cast<double>(to.process - from.process) * per_tick;
    std::vector<std::pair<qint64, QString>> others;
    ui_pct = 0.0;
    for (const auto& [tid, thread] : to.threads) {
        const auto before = from.threads.find(tid);
        const qint64 spent = thread.second - (before != from.threads.end() ? before->second.second : 0);
        if (tid == pid) {
            ui_pct = static_cast<double>(spent) * per_tick;
        } else if (spent > 0) {
            others.emplace_back(spent, thread.first);
        }
    }
    std::sort(others.begin(), others.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList busiest;
    for (std::size_t i = 0; i < std::min<std::size_t>(others.size(), 4); ++i) {
        busiest << QStringLiteral("%1 %2 %")
                       .arg(others[i].second)
                       .arg(static_cast<double>(others[i].first) * per_tick, 0, 'f', 1);
    }
    return QStringLiteral("%1: %2 % of a core, UI thread %3 %%4")
        .arg(QString::fromLatin1(who))
        .arg(process_pct, 0, 'f', 1)
        .arg(ui_pct, 0, 'f', 1)
        .arg(busiest.isEmpty() ? QString() : QStringLiteral(", then ") + busiest.join(QStringLiteral(", ")));
}

bool wait_for_line(QProcess& station, const QByteArray& line, int timeout_ms)
{
    return wait_until(
        [&] {
            while (station.canReadLine()) {
                const QByteArray got = station.readLine().trimmed();
                if (got == line) {
                    return true;
                }
                if (got.startsWith("failed")) {
                    std::fprintf(stderr, "station %s\n", got.constData());
                }
            }
            return false;
        },
        timeout_ms);
}

// Asks the station to close (it cleans up its settings) and kills it if it does not.
void stop_station(QProcess& station)
{
    if (station.state() == QProcess::NotRunning) {
        return;
    }
    station.closeWriteChannel();
    if (!station.waitForFinished(10000)) {
        station.kill();
        station.waitForFinished(5000);
    }
}

double mean_of(const std::vector<double>& values, std::size_t from, std::size_t count)
{
    double sum = 0.0;
    for (std::size_t i = from; i < from + count; ++i) {
        sum += values[i];
    }
    return sum / static_cast<double>(count);
}

// The listener's jitter buffer over the over, by 10 s from its stream's start: the mean
// and largest frames from the one to play to the newest, the samples that found it dry
// (nothing newer than the one to play), the ticks that waited for a late packet less the
// frames trimmed, the frames the settle rule gave back, what the speaker held, the pacing
// ticks that did not run, and the receive thread's slowest answer.
void print_depth_trace(const QByteArray& trace)
{
    struct Row {
        double t = 0, ahead = 0, speaker_ms = 0, ticks = 0, answer_ms = 0;
        int target = 0;
        quint32 expected = 0;
        quint64 settled = 0;
    };
    std::vector<Row> rows;
    for (const QByteArray& line : trace.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(' ');
        if (f.size() != 12 || f[0] != "depth" || f[2] != "1") {
            continue;
        }
        rows.push_back({f[1].toDouble(), f[3].toDouble(), f[8].toDouble() / (RATE * 2 / 1000.0), f[5].toDouble(),
                        f[9].toDouble(), f[6].toInt(), f[10].toUInt(), f[11].toULongLong()});
    }
    if (rows.size() < 2) {
        return;
    }
    QStringList out;
    std::size_t from = 0;
    while (from + 1 < rows.size()) {
        std::size_t to = from;
        while (to + 1 < rows.size() && rows[to + 1].t - rows[from].t <= 10000.0) {
            ++to;
        }
        double ahead = 0, most = 0, speaker = 0, slowest = 0;
        int target = 0;
        int dry = 0;
        for (std::size_t i = from; i <= to; ++i) {
            dry += rows[i].ahead <= 0 ? 1 : 0;
            ahead += rows[i].ahead;
            most = std::max(most, rows[i].ahead);
            speaker += rows[i].speaker_ms;
            slowest = std::max(slowest, rows[i].answer_ms);
            target = std::max(target, rows[i].target);
        }
        const double n = static_cast<double>(to - from + 1);
        const double lost = (rows[to].t - rows[from].t) / OPUS_FRAME_MS - (rows[to].ticks - rows[from].ticks);
        // A tick that neither played nor skipped a number waited for a late packet (a trim
        // or a frame given back moves the number on without a tick, so they count against this).
        const double held =
            (rows[to].ticks - rows[from].ticks) - static_cast<double>(quint32(rows[to].expected - rows[from].expected));
        // The newest number's advance against the ticks run: more arrived than played.
        const double arrived = static_cast<double>(qint32(quint32(rows[to].expected + rows[to].ahead)
                                                          - quint32(rows[from].expected + rows[from].ahead)));
        out << QStringLiteral("%1 (max %2) frames ahead, dry %7 of %8, ticks held less trims %9, arrived %10 in "
                              "%11 ticks, given back %12, speaker %3 ms, target %4, ticks not run %5, answer max %6 ms")
                   .arg(ahead / n, 0, 'f', 1)
                   .arg(most, 0, 'f', 0)
                   .arg(speaker / n, 0, 'f', 0)
                   .arg(target)
                   .arg(std::lround(lost))
                   .arg(slowest, 0, 'f', 0)
                   .arg(dry)
                   .arg(to - from + 1)
                   .arg(std::lround(held))
                   .arg(std::lround(arrived))
                   .arg(std::lround(rows[to].ticks - rows[from].ticks))
                   .arg(rows[to].settled - rows[from].settled);
        from = to + 1;
    }
    std::printf("listener's jitter buffer by 10 s:\n  %s\n", qPrintable(out.join(QStringLiteral("\n  "))));
}

void BM_MouthToEar(benchmark::State& state)
{
    for (auto _ : state) {
        PrivatePulse talker_audio;
        PrivatePulse listener_audio;
        if (!talker_audio.start() || !listener_audio.start(true)) {
            state.SkipWithError("PulseAudio did not start");
            return;
        }
        test::DevServerThread server;
        if (!server.listening()) {
            state.SkipWithError("the development server did not start");
            return;
        }
        // With the stage trace: when the server relayed each packet.
        auto relayed = std::make_shared<std::pair<std::mutex, m2e::Times>>();
        if (m2e::trace_wanted()) {
            server.run([relayed](test::DevServer& dev) {
                dev.voice().set_relay_observer([relayed](const QJsonObject& voice, int) {
                    const m2e::At at{m2e::monotonic_ns(), sched_getcpu()};
                    std::lock_guard guard(relayed->first);
                    relayed->second.emplace(voice.value(QLatin1String("sequence")).toInteger(), at);
                });
            });
        }
        const auto station = [&](QProcess& process, const PrivatePulse& pulse, const char* role, const char* account) {
            process.setProcessEnvironment(pulse.environment());
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process.start(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--station"), QString::fromLatin1(role), QString::fromLatin1(account),
                           server.api_url(), QString::number(server.voice_port())});
        };
        QProcess listener;
        station(listener, listener_audio, "listener", "w2brv");
        if (!wait_for_line(listener, "ready", 60000)) {
            stop_station(listener);
            state.SkipWithError("the listening station did not join");
            return;
        }
        QProcess talker;
        station(talker, talker_audio, "talker", "k1alf");
        if (!wait_for_line(talker, "ready", 60000)) {
            stop_station(talker);
            stop_station(listener);
            state.SkipWithError("the talking station did not transmit");
            return;
        }

        m2e::StallMonitor monitor;
        m2e::RunQueueWatch run_queue;
        if (m2e::trace_wanted()) {
            monitor.start();
            run_queue.start({{QStringLiteral("talker"), talker.processId()},
                             {QStringLiteral("listener"), listener.processId()},
                             {QStringLiteral("talker's PulseAudio"), talker_audio.pid()},
                             {QStringLiteral("listener's PulseAudio"), listener_audio.pid()},
                             {QStringLiteral("benchmark (server)"), static_cast<qint64>(::getpid())}});
        }
        QElapsedTimer clock;
        clock.start();
        const qint64 clock_start_ns = m2e::monotonic_ns();
        ClickRecorder mouth(talker_audio, QStringLiteral("ci_micfeed.monitor"), clock);
        ClickRecorder ear(listener_audio, QStringLiteral("ci_speaker.monitor"), clock);
        QProcess feed;
        feed.setProcessEnvironment(talker_audio.environment());
        feed.start(QStringLiteral("pacat"), QStringList{QStringLiteral("--playback"), QStringLiteral("--latency-msec=10"),
                                                        QStringLiteral("-d"), QStringLiteral("ci_micfeed")} + RAW);
        if (!mouth.started() || !ear.started() || !feed.waitForStarted(5000)) {
            state.SkipWithError("parec or pacat did not start");
            return;
        }
        feed.write(feed_pcm());
        feed.closeWriteChannel();
        const double feed_at_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        // The listener's stream is open by the first click; its underruns count from there.
        qint64 log_from = 0;
        const qint64 talker_pid = talker.processId();
        CpuTicks talker_cpu, listener_cpu;
        QElapsedTimer over_clock;
        QTimer::singleShot(LEAD_MS, Qt::PreciseTimer, &feed, [&] {
            log_from = listener_audio.log_size();
            talker_cpu = cpu_ticks(talker_pid);
            listener_cpu = cpu_ticks(listener.processId());
            over_clock.start();
        });
        std::optional<double> hold_up_at_ms;
        const auto listener_pid = static_cast<pid_t>(listener.processId());
        if (g_hold_up_ms > 0) {
            QTimer::singleShot(LEAD_MS + OVER_MS / 2, Qt::PreciseTimer, &feed, [&] {
                hold_up_at_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                ::kill(listener_pid, SIGSTOP);
                QTimer::singleShot(g_hold_up_ms, Qt::PreciseTimer, &feed, [listener_pid] { ::kill(listener_pid, SIGCONT); });
            });
        }
        // The CPU of the over: from the first click to the last.
        QTimer::singleShot(LEAD_MS + OVER_MS, Qt::PreciseTimer, &feed, [&] {
            const double seconds = static_cast<double>(over_clock.nsecsElapsed()) / 1e9;
            const CpuTicks talker_now = cpu_ticks(talker_pid);
            const CpuTicks listener_now = cpu_ticks(listener.processId());
            double process = 0, ui = 0;
            const QString listening =
                cpu_report("listener", listener.processId(), listener_cpu, listener_now, seconds, process, ui);
            state.counters["listener_cpu_pct"] = process;
            state.counters["listener_ui_cpu_pct"] = ui;
            const QString talking = cpu_report("talker", talker_pid, talker_cpu, talker_now, seconds, process, ui);
            state.counters["talker_cpu_pct"] = process;
            state.counters["talker_ui_cpu_pct"] = ui;
            std::printf("CPU during the over (%.1f s, %s):\n  %s\n  %s\n", seconds,
                        qEnvironmentVariableIsEmpty("DISPLAY")
                            ? "offscreen"
                            : qPrintable(QStringLiteral("X11, DISPLAY ") + qEnvironmentVariable("DISPLAY")),
                        qPrintable(listening), qPrintable(talking));
        });
        QTest::qWait(LEAD_MS + OVER_MS + 1500);
        ::kill(listener_pid, SIGCONT);  // in case the wait ended inside the hold-up
        const qint64 log_to = listener_audio.log_size();
        // PulseAudio logs "Implicit underrun of '<stream>'" (or "Actual underrun", at a
        // drain) when a playback stream runs dry, once until it has data again.
        const int underruns = listener_audio.count_in_log(log_from, log_to, " underrun of '");
        const int speaker_opens = listener_audio.count_in_log(log_from, log_to, "Created input");
        const double over_minutes = (static_cast<double>(clock.nsecsElapsed()) / 1e6 - feed_at_ms - LEAD_MS) / 60000.0;
        stop_station(talker);
        stop_station(listener);
        monitor.stop();
        run_queue.stop();
        const QByteArray listener_trace = listener.readAllStandardOutput();
        const QByteArray talker_trace = talker.readAllStandardOutput();
        feed.kill();
        feed.waitForFinished(3000);

        std::vector<double> delays;
        std::vector<double> delay_at;  // the click's time at the mouth
        std::vector<double> lost_at;
        for (const double at : mouth.clicks()) {
            const auto heard = std::find_if(ear.clicks().begin(), ear.clicks().end(), [at](double t) { return t > at; });
            if (heard != ear.clicks().end() && *heard - at < MATCH_WITHIN_MS) {
                delays.push_back(*heard - at);
                delay_at.push_back(at);
            } else {
                lost_at.push_back(at);
            }
        }
        if (delays.size() < 10) {
            state.SkipWithError("too few clicks heard");
            return;
        }
        std::vector<double> sorted = delays;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        const double p95 = sorted[static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(sorted.size()))) - 1];
        const double first_five = mean_of(delays, 0, 5);
        const double last_five = mean_of(delays, delays.size() - 5, 5);
        state.counters["clicks_sent"] = static_cast<double>(mouth.clicks().size());
        state.counters["clicks_heard"] = static_cast<double>(delays.size());
        state.counters["median_ms"] = median;
        state.counters["p95_ms"] = p95;
        // Where in the over the delay grows: the mean of each 10 s of clicks.
        QStringList by_ten;
        const std::size_t per_ten = 10000 / CLICK_EVERY_MS;
        for (std::size_t from = 0; from + per_ten <= delays.size(); from += per_ten) {
            by_ten << QString::number(std::lround(mean_of(delays, from, per_ten)));
        }
        std::printf("by 10 s of the over: %s ms\n", qPrintable(by_ten.join(QStringLiteral(", "))));
        if (hold_up_at_ms) {
            // Each click from 2 s before the hold-up to 8 s after it, by its time from the
            // hold-up's start, and the clicks lost anywhere.
            QStringList around;
            for (std::size_t i = 0; i < delays.size(); ++i) {
                const double from_hold_up = (delay_at[i] - *hold_up_at_ms) / 1000.0;
                if (from_hold_up >= -2.0 && from_hold_up <= 8.0) {
                    around << QStringLiteral("%1 s: %2").arg(from_hold_up, 0, 'f', 1).arg(std::lround(delays[i]));
                }
            }
            std::printf("hold-up of %d ms at %.1f s of the over; delay (ms) by the click's time from it:\n  %s\n",
                        g_hold_up_ms, (*hold_up_at_ms - feed_at_ms - LEAD_MS) / 1000.0,
                        qPrintable(around.join(QStringLiteral(", "))));
        }
        if (!lost_at.empty()) {
            QStringList lost;
            for (const double at : lost_at) {
                lost << QStringLiteral("%1 s").arg((at - feed_at_ms - LEAD_MS) / 1000.0, 0, 'f', 1);
                if (hold_up_at_ms) {
                    lost.last() += QStringLiteral(" (%1 s from the hold-up)").arg((at - *hold_up_at_ms) / 1000.0, 0, 'f', 2);
                }
            }
            std::printf("clicks lost, by their time in the over: %s\n", qPrintable(lost.join(QStringLiteral(", "))));
        }
        state.counters["speaker_underruns"] = underruns;
        std::printf("listener's speaker: %d underruns, %d stream opens in the over\n", underruns, speaker_opens);
        print_depth_trace(listener_trace);
        if (m2e::trace_wanted()) {
            m2e::Marks marks;
            m2e::parse_marks(talker_trace, "talker", marks);
            m2e::parse_marks(listener_trace, "listener", marks);
            std::lock_guard guard(relayed->first);
            m2e::print_stage_report(marks, relayed->second, monitor);
            if (!relayed->second.empty()) {
                m2e::print_run_queue_waits(run_queue, relayed->second.begin()->second.ns,
                                           relayed->second.rbegin()->second.ns);
            }
            if (qEnvironmentVariableIntValue("TARVEX_M2E_TRACE") == 2) {
                // Every mark, for a closer look.
                std::fwrite(talker_trace.constData(), 1, static_cast<size_t>(talker_trace.size()), stdout);
                std::fwrite(listener_trace.constData(), 1, static_cast<size_t>(listener_trace.size()), stdout);
                for (const auto& [sequence, at] : relayed->second) {
                    std::printf("mark server 100 %lld %lld %d\n", static_cast<long long>(sequence),
                                static_cast<long long>(at.ns), at.cpu);
                }
                for (const m2e::StallMonitor::Stall& stall : monitor.stalls()) {
                    std::printf("stall %d %lld %lld\n", stall.cpu, static_cast<long long>(stall.from_ns),
                                static_cast<long long>(stall.to_ns));
                }
                std::printf("clock %lld\n", static_cast<long long>(clock_start_ns));
                for (const double at : mouth.clicks()) {
                    std::printf("click mouth %.3f\n", at);
                }
                for (const double at : ear.clicks()) {
                    std::printf("click ear %.3f\n", at);
                }
            }
        }
        g_result = QStringLiteral("mouth to ear: median %1 ms, p95 %2 ms, first five %3 ms, last five %4 ms, "
                                  "clicks heard %5 of %6, speaker underruns %7 (%8 a minute)")
                       .arg(std::lround(median))
                       .arg(std::lround(p95))
                       .arg(std::lround(first_five))
                       .arg(std::lround(last_five))
                       .arg(delays.size())
                       .arg(mouth.clicks().size())
                       .arg(underruns)
                       .arg(over_minutes > 0 ? underruns / over_minutes : 0.0, 0, 'f', 1);
    }
}
BENCHMARK(BM_MouthToEar)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 6 && QByteArray(argv[1]) == "--station") {
        return station_main(argc, argv, QString::fromLatin1(argv[2]), QString::fromLatin1(argv[3]),
                            QString::fromLatin1(argv[4]), static_cast<quint16>(QByteArray(argv[5]).toUInt()));
    }
    // --hold-up-ms N (or =N), taken out before the benchmark library reads the rest.
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        int used = 0;
        if (arg == "--hold-up-ms" && i + 1 < argc) {
            g_hold_up_ms = QByteArray(argv[i + 1]).toInt();
            used = 2;
        } else if (arg.startsWith("--hold-up-ms=")) {
            g_hold_up_ms = arg.mid(13).toInt();
            used = 1;
        }
        if (used > 0) {
            for (int j = i; j + used <= argc; ++j) {
                argv[j] = argv[j + used];
            }
            argc -= used;
            --i;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_result) {
        std::printf("%s\n", qPrintable(*g_result));
    }
    return 0;
}
