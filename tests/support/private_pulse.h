#pragma once
// A PulseAudio server of one test's own, for the tests that stop, restart or unplug the
// sound server under the program: the suite's shared server must stay up for the tests
// that run beside them. It is this process's server from construction on (PULSE_SERVER),
// so it must be made before anything opens audio. The devices are those of the suite's
// server (ci_speaker, ci_micfeed and the microphone ci_mic over its monitor) and a
// second microphone, ci_mic2, over ci_micfeed2.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tarvex::test {

class PrivatePulse {
public:
    PrivatePulse();
    // Stops the server; restores the process's earlier PULSE_SERVER.
    ~PrivatePulse();
    PrivatePulse(const PrivatePulse&) = delete;
    PrivatePulse& operator=(const PrivatePulse&) = delete;

    // Whether the server answers (pulseaudio may be missing on a machine without the test tools).
    bool running() const;
    bool start();
    // Ends the server (SIGTERM, then SIGKILL) and waits until it has gone.
    void stop();
    // A sound server update or crash: stopped, then started again with the same devices.
    bool restart();
    // Unplugs the device made by the module that names it (`sink_name=` or `source_name=`).
    bool unplug(const QString& device);
    // Plugs back a device unplugged above.
    bool plug(const QString& device);
    // pactl against this server; its standard output, or a null string when it failed.
    QString pactl(const QStringList& arguments) const;
    // Whether the server lists a stream of this process on `device` ("source-outputs"
    // or "sink-inputs"), by the device's index.
    int streams_on(const QString& kind, const QString& device) const;
    // Feeds a tone into the named feed sink from a low-latency stream until stop_feed().
    bool feed(const QString& sink, double frequency_hz);
    void stop_feed();

    QString socket() const { return dir_.path() + QStringLiteral("/native"); }

private:
    QString module_line(const QString& device) const;

    QTemporaryDir dir_;
    QByteArray previous_server_;
    bool had_previous_ = false;
    qint64 pid_ = 0;
    QProcess feed_;
};

}  // namespace tarvex::test
