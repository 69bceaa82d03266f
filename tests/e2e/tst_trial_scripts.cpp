// The scripts a trial starts with, run as they are: scripts/setup asks the package
// manager once, the build helper of scripts/common.sh skips the configure and build
// steps only when nothing they depend on changed, stop_audio of scripts/test_env.sh
// returns with its PulseAudio and folder gone, and the sample data names what the
// window shows.
#include "channels/dashboard_rows.h"
#include "support/test_data.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarvex;

namespace {

QString source_root() { return QDir(test_data_path(QStringLiteral("../.."))).canonicalPath(); }

bool write_file(const QString& path, const QByteArray& text, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        return false;
    }
    file.close();
    if (executable) {
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
    return true;
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Run {
    int code = -1;
    QByteArray output;
};

Run run_bash(const QString& script, const QStringList& args, const QProcessEnvironment& env, int timeout_ms = 120000,
             bool own_session_bus = false)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList bash_args = QStringList{"-c", script} + args;  // the first of args is $0
    if (own_session_bus) {
        process.start("dbus-run-session", QStringList{"--", "bash"} + bash_args);
    } else {
        process.start("bash", bash_args);
    }
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished();
        return Run{-1, process.readAll() + "\n(timed out)"};
    }
    return Run{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll()};
}

// A small CMake project built by the real tarvex_build (scripts/common.sh copied beside
// it): each configure adds a line to <build>/configured, and its sources are globbed.
const QByteArray FIXTURE_CMAKE =
    "cmake_minimum_required(VERSION 3.25)\n"
    "project(fixture C)\n"
    "file(APPEND \"${CMAKE_BINARY_DIR}/configured\" \"x\\n\")\n"
    "file(GLOB sources CONFIGURE_DEPENDS \"${CMAKE_CURRENT_SOURCE_DIR}/src/*.c\")\n"
    "option(FIXTURE_FLAG \"a flag\" OFF)\n"
    "add_executable(prog ${sources})\n"
    "add_executable(other other/other.c)\n"
    "if(FIXTURE_FLAG)\n"
    "  target_compile_definitions(prog PRIVATE FIXTURE_FLAG=1)\n"
    "endif()\n";

// The fixture project in root, with the real scripts/common.sh beside it.
bool write_fixture(const QString& root)
{
    return QDir().mkpath(root + "/scripts") &&
           QFile::copy(source_root() + "/scripts/common.sh", root + "/scripts/common.sh") &&
           write_file(root + "/CMakeLists.txt", FIXTURE_CMAKE) &&
           write_file(root + "/src/main.c", "int main(void) { return 0; }\n") &&
           write_file(root + "/other/other.c", "int main(void) { return 0; }\n");
}

}  // namespace

class TrialScriptsTest : public QObject {
    Q_OBJECT

private slots:
    void setup_asks_the_package_manager_once_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::newRow("everything installed") << QString();
        QTest::newRow("one package missing") << QString("sox");
    }

    // Fake dpkg-query, apt-get and sudo first on the path: each call is logged.
    void setup_asks_the_package_manager_once()
    {
        QFETCH(QString, missing);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString bin = dir.filePath("bin");
        const QString log = dir.filePath("calls");
        QVERIFY(write_file(bin + "/dpkg-query",
                           "#!/bin/sh\necho \"dpkg-query $*\" | tr '\\n' ' ' >> \"$FAKE_LOG\"\necho >> \"$FAKE_LOG\"\nshift 2\n"
                           "for p in \"$@\"; do [ \"$p\" = \"$FAKE_MISSING\" ] && continue; echo \"ii  $p:amd64\"; done\n"
                           "[ -z \"$FAKE_MISSING\" ]\n",
                           true));
        QVERIFY(write_file(bin + "/apt-get", "#!/bin/sh\necho \"apt-get $*\" >> \"$FAKE_LOG\"\n", true));
        QVERIFY(write_file(bin + "/sudo", "#!/bin/sh\n\"$@\"\n", true));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", bin + ":" + env.value("PATH"));
        env.insert("FAKE_LOG", log);
        env.insert("FAKE_MISSING", missing);
        QProcess setup;
        setup.setProcessEnvironment(env);
        setup.setProcessChannelMode(QProcess::MergedChannels);
        setup.start(source_root() + "/scripts/setup");
        QVERIFY(setup.waitForFinished(60000));
        QVERIFY2(setup.exitCode() == 0, setup.readAll().constData());

        const QStringList calls = QString::fromUtf8(read_file(log)).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(calls.filter(QRegularExpression("^dpkg-query ")).size(), 1);
        QVERIFY(calls.first().contains("qt6-base-dev") && calls.first().contains("pulseaudio"));
        const QStringList installs = calls.filter(QRegularExpression("^apt-get install"));
        if (missing.isEmpty()) {
            QVERIFY2(calls.filter(QRegularExpression("^apt-get")).isEmpty(), qPrintable(calls.join('\n')));
        } else {
            QCOMPARE(installs, QStringList{"apt-get install -y -qq " + missing});
        }
    }

    // Step by step, as a developer's later starts go: what each start runs.
    void build_steps_run_only_for_a_change()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.path();
        QVERIFY(write_fixture(root));
        const QString build = root + "/build";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("TARVEX_BUILD_DIR");
        env.remove("TARVEX_BUILD_TARGETS");
        env.remove("TARVEX_BUILD_OUTPUTS");
        env.remove("MAKEFLAGS");
        env.remove("CMAKE_GENERATOR");
        auto configures = [&]() { return int(read_file(build + "/configured").count('\n')); };
        // tarvex_build [targets|-] [cmake options]; "-" builds everything.
        auto start = [&](const QString& targets, const QStringList& options = {}) {
            QProcessEnvironment e = env;
            if (targets != "-") {
                e.insert("TARVEX_BUILD_TARGETS", targets);
            }
            e.insert("TARVEX_BUILD_OUTPUTS", build + "/prog");
            return run_bash(". \"$0/scripts/common.sh\" && tarvex_build \"$@\"", QStringList{root} + options, e);
        };

        Run run = start("-");
        QVERIFY2(run.code == 0, run.output.constData());
        QCOMPARE(configures(), 1);
        QVERIFY(QFile::exists(build + "/prog"));

        run = start("-");
        QVERIFY2(run.code == 0 && run.output.isEmpty(), run.output.constData());  // nothing at all
        QCOMPARE(configures(), 1);

        // A changed source is built, without a configure.
        QVERIFY(write_file(root + "/src/main.c", "int main(void) { return 1; }\n"));
        run = start("-");
        QVERIFY2(run.code == 0 && run.output.contains("main.c.o"), run.output.constData());
        QCOMPARE(configures(), 1);

        // A new and a removed source reach the globs.
        QVERIFY(write_file(root + "/src/extra.c", "int extra(void) { return 2; }\n"));
        run = start("-");
        QVERIFY2(run.code == 0 && run.output.contains("extra.c.o"), run.output.constData());
        QCOMPARE(configures(), 2);
        QVERIFY(QFile::remove(root + "/src/extra.c"));
        run = start("-");
        QVERIFY2(run.code == 0 && run.output.contains("Linking C executable prog"), run.output.constData());
        QCOMPARE(configures(), 3);
        run = start("-");
        QVERIFY2(run.code == 0 && run.output.isEmpty(), run.output.constData());

        // A changed option configures and rebuilds; given again, it changes nothing.
        run = start("-", {"-DFIXTURE_FLAG=ON"});
        QVERIFY2(run.code == 0 && run.output.contains("main.c.o"), run.output.constData());
        QCOMPARE(configures(), 4);
        run = start("-", {"-DFIXTURE_FLAG:BOOL=ON"});
        QVERIFY2(run.code == 0 && run.output.isEmpty(), run.output.constData());
        QCOMPARE(configures(), 4);

        // Other targets have a build of their own (the build tool runs, though the first
        // build made them already); a missing output forces one.
        run = start("other");
        QVERIFY2(run.code == 0 && !run.output.isEmpty(), run.output.constData());
        run = start("other");
        QVERIFY2(run.code == 0 && run.output.isEmpty(), run.output.constData());
        QVERIFY(QFile::remove(build + "/prog"));
        run = start("-");
        QVERIFY2(run.code == 0 && QFile::exists(build + "/prog"), run.output.constData());

        // A failed build is tried again at the next start.
        QVERIFY(write_file(root + "/src/main.c", "int main(void) { return }\n"));
        run = start("-");
        QVERIFY(run.code != 0);
        run = start("-");
        QVERIFY2(run.code != 0 && run.output.contains("main.c"), run.output.constData());
        QCOMPARE(configures(), 4);
    }

    // A folder configured by make before the scripts moved to ninja builds again: CMake
    // refuses a second generator in one folder, so the scripts start it afresh.
    void a_folder_of_another_generator_builds_again()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.path();
        QVERIFY(write_fixture(root));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("TARVEX_BUILD_DIR");
        env.remove("TARVEX_BUILD_TARGETS");
        env.remove("MAKEFLAGS");
        const QString build_step = ". \"$0/scripts/common.sh\" && tarvex_build";
        QProcessEnvironment make_env = env;
        make_env.insert("CMAKE_GENERATOR", "Unix Makefiles");
        Run run = run_bash(build_step, {root}, make_env);
        QVERIFY2(run.code == 0 && QFile::exists(root + "/build/Makefile"), run.output.constData());

        env.remove("CMAKE_GENERATOR");
        run = run_bash(build_step, {root}, env);
        QVERIFY2(run.code == 0, run.output.constData());
        QVERIFY(QFile::exists(root + "/build/build.ninja"));
        QVERIFY(QFile::exists(root + "/build/prog"));
        run = run_bash(build_step, {root}, env);
        QVERIFY2(run.code == 0 && run.output.isEmpty(), run.output.constData());
    }

    // stop_audio returns once its PulseAudio has exited and its folder is gone: removed
    // while PulseAudio still exited, the folder was sometimes left behind, empty.
    // The tests share one session bus (keychain), where another test's server may hold
    // org.PulseAudio1: start_audio's server starts beside it all the same.
    void stop_audio_leaves_nothing()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const Run run = run_bash(
            ". \"$0/scripts/test_env.sh\"\n"
            "other=$(mktemp -d /tmp/tarvex-other.XXXXXX); chmod 700 \"$other\"\n"
            "XDG_RUNTIME_DIR=\"$other\" pulseaudio --daemonize=yes --system=false --exit-idle-time=-1 -n \\\n"
            "  -L module-null-sink --log-target=file:\"$other/pulse.log\" || { echo 'other server failed'; exit 1; }\n"
            "other_pid=$(cat \"$other/pulse/pid\")\n"
            "trap 'kill \"$other_pid\" 2>/dev/null; sleep 0.5; rm -rf \"$other\"' EXIT\n"
            "i=0; until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \\\n"
            "    org.freedesktop.DBus.NameHasOwner string:org.PulseAudio1 2>/dev/null | grep -q 'boolean true'; do\n"
            "  i=$((i+1)); [ $i -gt 200 ] && { echo 'the other server took no bus name'; exit 1; }; sleep 0.1\n"
            "done\n"
            "for round in 1 2 3; do\n"
            "  start_audio || { echo 'start_audio failed'; exit 1; }\n"
            "  dir=\"$TARVEX_RUNTIME_DIR\"; pid=\"$AUDIO_PID\"\n"
            "  [ -n \"$pid\" ] || { echo 'no pid'; exit 1; }\n"
            "  stop_audio\n"
            "  if kill -0 \"$pid\" 2>/dev/null; then echo \"round $round: PulseAudio still runs\"; exit 1; fi\n"
            "  if [ -e \"$dir\" ]; then echo \"round $round: $dir left\"; exit 1; fi\n"
            "done\n"
            "echo done\n",
            {source_root()}, env, 120000, true);
        QVERIFY2(run.code == 0 && run.output.contains("done"), run.output.constData());
    }

    // A place the sample data sends the user to ("open it under X") is a tab the window has.
    void sample_texts_name_the_tabs_as_shown()
    {
        const QJsonObject sample =
            QJsonDocument::fromJson(read_file(source_root() + "/devserver/sample_accounts.json")).object();
        QStringList labels;
        for (const DashboardTab& tab : dashboard_tabs()) {
            labels << tab.button_text;
        }
        const QRegularExpression under(QStringLiteral("under ([A-Z][A-Z ]*[A-Z])\\b"));
        int named = 0;
        for (const QJsonValue& channel : sample.value("channels").toArray()) {
            const QString text = channel.toObject().value("short_description").toString();
            for (const QRegularExpressionMatch& match : under.globalMatch(text)) {
                ++named;
                QVERIFY2(labels.contains(match.captured(1)), qPrintable(text + " / tabs: " + labels.join(", ")));
            }
        }
        QVERIFY(named > 0);
    }
};

QTEST_GUILESS_MAIN(TrialScriptsTest)
#include "tst_trial_scripts.moc"
