/*
 * Runs a separate PulseAudio daemon in a temporary folder and drives it through the pactl and
 * pacat command line tools. The constructor points PULSE_SERVER at the new socket, writes the
 * start-up script from the device table and starts the daemon; the destructor undoes this in
 * reverse. The same table serves plugging a device back in, so it returns with the arguments it
 * had at start-up. Success of a pactl command is told by a text that is not null, and most other
 * methods rest on that.
 */
#include "support/private_pulse.h"

#include "support/fake_audio.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>
#include <sys/types.h>

namespace tarvex::test {

namespace {
// module-null-sink and module-remap-source lines of each device, by its name.
const char* const DEVICE_MODULES[][2] = {
    {"ci_speaker", "module-null-sink sink_name=ci_speaker rate=48000 channels=1 sink_properties=device.description=CI-Speaker"},
    {"ci_micfeed", "module-null-sink sink_name=ci_micfeed rate=48000 channels=1 sink_properties=device.description=CI-Mic-Feed"},
    {"ci_micfeed2", "module-null-sink sink_name=ci_micfeed2 rate=48000 channels=1 sink_properties=device.description=CI-Mic-Feed-2"},
    {"ci_mic", "module-remap-source source_name=ci_mic master=ci_micfeed.monitor source_properties=device.description=CI-Mic"},
    {"ci_mic2", "module-remap-source source_name=ci_mic2 master=ci_micfeed2.monitor source_properties=device.description=CI-Mic-2"},
};

// Tests the condition before the clock, so it runs at least once even with no time left. The limit
// is looked at only between calls: a slow condition, such as a pactl call that hangs, can overrun
// it.
bool wait_until(const std::function<bool()>& done, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}
}  // namespace

PrivatePulse::PrivatePulse() : dir_(QStringLiteral("/tmp/tarvex-pulse.XXXXXX"))
{
    // Kept apart from the value, because qgetenv gives an empty array both for an unset and for an
    // empty variable, and the destructor must tell them apart.
    had_previous_ = qEnvironmentVariableIsSet("PULSE_SERVER");
    previous_server_ = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket()).toLocal8Bit());
    QFile pa(dir_.path() + QStringLiteral("/devices.pa"));
    if (pa.open(QIODevice::WriteOnly)) {
        pa.write("load-module module-native-protocol-unix socket=" + socket().toLocal8Bit() + "\n");
        // Goes in table order: ci_micfeed has to exist before ci_mic can be made over its monitor.
        for (const auto& device : DEVICE_MODULES) {
            pa.write(QByteArray("load-module ") + device[1] + "\n");
        }
        pa.write("set-default-sink ci_speaker\nset-default-source ci_mic\n");
    }
    // Closing flushes the script to disk, which must happen before the daemon reads it in start().
    pa.close();
    start();
}

PrivatePulse::~PrivatePulse()
{
    // The feeders end first, while the server they play to is still up.
    stop_feed();
    stop();
    if (had_previous_) {
        qputenv("PULSE_SERVER", previous_server_);
    } else {
        qunsetenv("PULSE_SERVER");
    }
}

bool PrivatePulse::running() const
{
    return !pactl({QStringLiteral("info")}).isNull();
}

bool PrivatePulse::start()
{
    // A server that already answers is left alone, so a second call starts nothing.
    if (running()) {
        return true;
    }
    // A start can fail on a busy machine (the daemon's own start-up wait): it is tried again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        QProcess server;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Its pid file and cookie go to a folder of its own.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        env.insert(QStringLiteral("HOME"), dir_.path());
        // Off the session bus: a server there claims org.PulseAudio1, and the tests share
        // one bus, so a second server would refuse to start. Clients find it by PULSE_SERVER.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        server.setProcessEnvironment(env);
        server.start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("--daemonize=yes"), QStringLiteral("--system=false"),
                      QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"), QStringLiteral("-F"),
                      dir_.path() + QStringLiteral("/devices.pa"),
                      QStringLiteral("--log-target=file:") + dir_.path() + QStringLiteral("/pulse.log")});
        // With --daemonize=yes this process is only the launcher, and the daemon lives on after
        // it. Its exit code is not looked at; whether the server answers decides below.
        if (!server.waitForFinished(30000)) {
            server.kill();
            server.waitForFinished(3000);
        }
        if (wait_until([this] { return running(); }, 15000)) {
            QFile pid_file(dir_.path() + QStringLiteral("/pulse/pid"));
            if (pid_file.open(QIODevice::ReadOnly)) {
                pid_ = pid_file.readAll().trimmed().toLongLong();
            }
            // An answering server is not enough: stop() needs the pid to end it, so a pid file
            // that can't be read makes the start fail.
            return pid_ > 0;
        }
        QFile log(dir_.path() + QStringLiteral("/pulse.log"));
        if (log.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "PrivatePulse: the server did not start:" << log.readAll().right(2000);
        }
    }
    return false;
}

void PrivatePulse::stop()
{
    if (pid_ <= 0) {
        return;
    }
    const auto pid = static_cast<pid_t>(pid_);
    ::kill(pid, SIGTERM);
    // The daemon is no child of this process and can't be waited for. Signal 0 delivers nothing
    // and fails once the pid is gone, so it is polled.
    if (!wait_until([pid] { return ::kill(pid, 0) != 0; }, 5000)) {
        ::kill(pid, SIGKILL);
        wait_until([pid] { return ::kill(pid, 0) != 0; }, 5000);
    }
    // Makes a second stop() do nothing, and keeps a later one from signalling a process that was
    // given the same number.
    pid_ = 0;
    // SIGKILL leaves the server no chance to remove its socket file itself.
    QFile::remove(socket());
}

bool PrivatePulse::restart()
{
    stop();
    return start();
}

QString PrivatePulse::pactl(const QStringList& arguments) const
{
    QProcess process;
    process.start(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=unix:") + socket()} + arguments);
    // A time-out, a crash and a non-zero exit code all give the same null string.
    if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return QString();
    }
    QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    // A command that printed nothing succeeded too: an empty text, not a null one.
    return out.isNull() ? QString(QLatin1String("")) : out;
}

QString PrivatePulse::module_line(const QString& device) const
{
    for (const auto& known : DEVICE_MODULES) {
        if (device == QLatin1String(known[0])) {
            return QString::fromLatin1(known[1]);
        }
    }
    return QString();
}

bool PrivatePulse::unplug(const QString& device)
{
    const QString modules = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
    for (const QString& row : modules.split(QLatin1Char('\n'))) {
        const QStringList fields = row.split(QLatin1Char('\t'));
        // Skips rows without an argument column, such as the empty text after the last line break.
        // A failed pactl call gives one such row, and so ends in false.
        if (fields.size() < 3) {
            continue;
        }
        const QStringList arguments = fields[2].split(QLatin1Char(' '));
        // Compares whole arguments: unplugging ci_mic matches source_name=ci_mic, but neither
        // source_name=ci_mic2 nor master=ci_micfeed.monitor.
        if (arguments.contains(QStringLiteral("sink_name=") + device)
            || arguments.contains(QStringLiteral("source_name=") + device)) {
            // Unloading goes by the module's index in the first column, as several devices share a
            // module name.
            return !pactl({QStringLiteral("unload-module"), fields[0]}).isNull();
        }
    }
    return false;
}

bool PrivatePulse::plug(const QString& device)
{
    const QString line = module_line(device);
    // A device outside the table has no line to load.
    if (line.isEmpty()) {
        return false;
    }
    // A second module of the same name would make a second device beside it.
    const bool source = line.contains(QLatin1String("source_name="));
    const QString listed = pactl({QStringLiteral("list"), QStringLiteral("short"),
                                  source ? QStringLiteral("sources") : QStringLiteral("sinks")});
    for (const QString& row : listed.split(QLatin1Char('\n'))) {
        const QStringList fields = row.split(QLatin1Char('\t'));
        if (fields.size() >= 2 && fields[1] == device) {
            // Already plugged in counts as success.
            return true;
        }
    }
    QStringList arguments{QStringLiteral("load-module")};
    // The description's value has no spaces, so the line splits into the module's arguments.
    arguments += line.split(QLatin1Char(' '));
    return !pactl(arguments).isNull();
}

bool PrivatePulse::feed(const QString& sink, double frequency_hz)
{
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral("pacat"),
                   {QStringLiteral("--server=unix:") + socket(), QStringLiteral("--playback"), QStringLiteral("-d"),
                    sink, QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                    QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    if (!process->waitForStarted(5000)) {
        return false;
    }
    // A minute of tone; pacat takes it at the pace it plays.
    process->write(sine_pcm(48000 * 60, frequency_hz, 12000.0));
    // QProcess queues the written tone and hands it on from the event loop, so the calling thread
    // must keep processing events. Earlier feeds keep running beside this one until stop_feed().
    feeds_.push_back(std::move(process));
    return true;
}

void PrivatePulse::stop_feed()
{
    for (const auto& process : feeds_) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    feeds_.clear();
}

}  // namespace tarvex::test
