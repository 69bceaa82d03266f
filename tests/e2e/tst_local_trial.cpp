// The trial of scripts/run --local keeps what it writes under its own folder: run
// with a temporary home folder, the program starts against the development server
// and leaves nothing in that home. A second start while it runs is refused and leaves
// it alone; the program runs on a session bus of the trial's own, and nothing the
// trial started outlives it.
#include "support/test_data.h"
#include <QDirIterator>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace {

// The sign-in, once painted, asks for the credential store, which a trial's bus does not
// have: the program's own line that it has started, read its settings and shows the sign-in.
const QByteArray kSignInShown = "Secure session storage is unavailable";

// Processes whose environment holds `entry` (the trial's folder names each of its own).
QList<qint64> processes_with(const QByteArray& entry, const QString& exe = QString())
{
    QList<qint64> found;
    const QStringList pids = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : pids) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (!number) {
            continue;
        }
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly) || !environ.readAll().split('\0').contains(entry)) {
            continue;
        }
        if (exe.isEmpty() || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == exe) {
            found << pid;
        }
    }
    return found;
}

QByteArray environment_value(qint64 pid, const QByteArray& name)
{
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    for (const QByteArray& entry : environ.readAll().split('\0')) {
        if (entry.startsWith(name + '=')) {
            return entry.mid(name.size() + 1);
        }
    }
    return QByteArray();
}

QString describe(const QList<qint64>& pids)
{
    QStringList lines;
    for (qint64 pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        lines << QString::number(pid) + " " +
                     QString::fromUtf8(cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll().replace('\0', ' ') : "");
    }
    return lines.join('\n');
}

// Ends a trial's whole session when a failed check leaves the test early.
struct SessionGuard {
    QProcess& process;
    ~SessionGuard()
    {
        if (process.state() != QProcess::NotRunning) {
            ::kill(-static_cast<pid_t>(process.processId()), SIGKILL);
            process.waitForFinished(5000);
        }
    }
};

}  // namespace

class LocalTrialTest : public QObject {
    Q_OBJECT

private slots:
    void trial_writes_nothing_under_the_home_folder()
    {
        const QString source_root = QDir(test_data_path(QStringLiteral("../.."))).canonicalPath();
        const QString build_dir = qEnvironmentVariable("TARVEX_TEST_BINARY_DIR");
        QVERIFY(QFile::exists(source_root + "/scripts/local_trial.sh"));
        QVERIFY(QFile::exists(build_dir + "/src/tarvex"));
        QTemporaryDir home;
        QTemporaryDir trial;
        QVERIFY(home.isValid() && trial.isValid());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("BUILD_DIR", build_dir);
        env.insert("TARVEX_LOCAL_RUN_DIR", trial.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess run;
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        // A session of its own, so the whole trial (server and program) ends together.
        run.start("setsid", {"bash", "-c", ". \"$0/scripts/local_trial.sh\" && run_local_trial", source_root});
        QVERIFY(run.waitForStarted(5000));
        SessionGuard run_guard{run};
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += run.readAll()).contains("The trial keeps"), 20000);
        QVERIFY2(output.contains(trial.path().toUtf8()), output.constData());
        QTRY_VERIFY2_WITH_TIMEOUT((output += run.readAll()).contains(kSignInShown), output.constData(), 30000);
        QCOMPARE(run.state(), QProcess::Running);
        const QByteArray marker = "TARVEX_LOCAL_RUN_DIR=" + trial.path().toUtf8();
        const QString program = QFileInfo(build_dir + "/src/tarvex").canonicalFilePath();

        // The program is on a session bus of the trial's own, on which nothing can be
        // started on demand (no keyring daemon, prompter or accessibility bus).
        const QList<qint64> programs = processes_with(marker, program);
        QCOMPARE(programs.size(), 1);
        const QByteArray bus = environment_value(programs.first(), "DBUS_SESSION_BUS_ADDRESS");
        QVERIFY2(!bus.isEmpty(), "the program has no session bus of its own");
        QVERIFY(bus != qgetenv("DBUS_SESSION_BUS_ADDRESS"));
        QProcess start_keyring;
        start_keyring.start("dbus-send", {"--bus=" + QString::fromUtf8(bus), "--print-reply",
                                          "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus.StartServiceByName",
                                          "string:org.freedesktop.secrets", "uint32:0"});
        QVERIFY(start_keyring.waitForFinished(10000));
        QVERIFY2(start_keyring.exitCode() != 0, start_keyring.readAll().constData());

        // A second start of the trial says that one runs and where a second station starts,
        // before it installs or builds anything, and changes nothing of the running one.
        QTemporaryDir tools;
        QVERIFY(tools.isValid());
        QFile cmake(tools.filePath("cmake"));
        QVERIFY(cmake.open(QIODevice::WriteOnly));
        cmake.write("#!/bin/sh\necho 'cmake was run' >&2\nexit 1\n");
        cmake.close();
        cmake.setPermissions(cmake.permissions() | QFileDevice::ExeOwner);
        QProcessEnvironment again_env = env;
        again_env.insert("PATH", tools.path() + ":" + env.value("PATH"));
        again_env.insert("TARVEX_BUILD_DIR", build_dir);
        QFile server_file(trial.path() + "/server.env");
        QVERIFY(server_file.open(QIODevice::ReadOnly));
        const QByteArray server_env = server_file.readAll();
        server_file.close();
        QProcess again;
        again.setProcessEnvironment(again_env);
        again.setProcessChannelMode(QProcess::MergedChannels);
        again.start(source_root + "/scripts/run", {"--local"});
        QVERIFY(again.waitForFinished(20000));
        const QByteArray again_output = again.readAll();
        QVERIFY2(again.exitCode() != 0, again_output.constData());
        QVERIFY2(again_output.contains("already running") && again_output.contains("scripts/run --second"),
                 again_output.constData());
        QVERIFY2(!again_output.contains("cmake was run") && !again_output.contains("Password"),
                 again_output.constData());
        QVERIFY(server_file.open(QIODevice::ReadOnly));
        QCOMPARE(server_file.readAll(), server_env);
        server_file.close();
        QCOMPARE(run.state(), QProcess::Running);
        QCOMPARE(processes_with(marker, program), programs);

        // A second station finds the running server and keeps to folders of its own; the
        // single-instance guard does not hand it to the first program, also when both share
        // a runtime folder (as here under the test command).
        QProcess second;
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start("setsid", {"bash", "-c", ". \"$0/scripts/local_trial.sh\" && run_second_station", source_root});
        QVERIFY(second.waitForStarted(5000));
        SessionGuard second_guard{second};
        QByteArray second_output;
        QTRY_VERIFY_WITH_TIMEOUT((second_output += second.readAll()).contains("keeps its settings"), 20000);
        const QByteArray port = output.mid(output.indexOf("voice server 127.0.0.1:") + 23).split('\n').first();
        QVERIFY2(second_output.contains("127.0.0.1:" + port), second_output.constData());
        // Past the single-instance guard to a sign-in of its own.
        QTRY_VERIFY2_WITH_TIMEOUT((second_output += second.readAll()).contains(kSignInShown),
                                  second_output.constData(), 30000);
        QVERIFY2(second.state() == QProcess::Running, (second_output + second.readAll()).constData());
        QVERIFY(QFileInfo(trial.path() + "/second/config").isDir());
        QVERIFY(QFileInfo(trial.path() + "/second/tmp").isDir());
        QSettings second_settings(trial.path() + "/second/config/Tarvex/DesktopClient.conf", QSettings::IniFormat);
        QVERIFY(second_settings.value("allow_multiple_app_instances").toBool());
        ::kill(-static_cast<pid_t>(second.processId()), SIGTERM);
        QVERIFY(second.waitForFinished(10000));

        ::kill(-static_cast<pid_t>(run.processId()), SIGTERM);
        QVERIFY(run.waitForFinished(10000));
        // Nothing the trial started is left, its bus included.
        QTRY_VERIFY2_WITH_TIMEOUT(processes_with(marker).isEmpty(), qPrintable(describe(processes_with(marker))),
                                  10000);
        // Gone with the server: a later second station is told to start a trial first.
        QProcess late;
        late.setProcessEnvironment(env);
        late.setProcessChannelMode(QProcess::MergedChannels);
        late.start("bash", {"-c", ". \"$0/scripts/local_trial.sh\" && run_second_station", source_root});
        QVERIFY(late.waitForFinished(10000));
        QVERIFY(late.exitCode() != 0);
        QVERIFY2(late.readAll().contains("No trial is running"), "no advice");
        // Also when a trial that was killed left its server's address behind, and through
        // scripts/run, which then builds nothing.
        QVERIFY(server_file.open(QIODevice::WriteOnly));
        server_file.write(server_env);
        server_file.close();
        QProcess stale;
        stale.setProcessEnvironment(again_env);
        stale.setProcessChannelMode(QProcess::MergedChannels);
        stale.start(source_root + "/scripts/run", {"--second"});
        QVERIFY(stale.waitForFinished(20000));
        const QByteArray stale_output = stale.readAll();
        QVERIFY(stale.exitCode() != 0);
        QVERIFY2(stale_output.contains("No trial is running") && !stale_output.contains("cmake was run"),
                 stale_output.constData());
        QVERIFY(QFile::remove(trial.path() + "/server.env"));

        QStringList left;
        QDirIterator it(home.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            left << it.next();
        QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
        QVERIFY(QFileInfo(trial.path() + "/home").isDir());
        QVERIFY(QFileInfo(trial.path() + "/config").isDir());
    }
};

QTEST_GUILESS_MAIN(LocalTrialTest)
#include "tst_local_trial.moc"
