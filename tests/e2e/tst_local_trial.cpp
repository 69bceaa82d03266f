// The trial of scripts/run --local keeps what it writes under its own folder: run
// with a temporary home folder, the program starts against the development server
// and leaves nothing in that home.
#include "support/test_data.h"
#include <QDirIterator>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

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
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += run.readAll()).contains("The trial keeps"), 20000);
        QVERIFY2(output.contains(trial.path().toUtf8()), output.constData());
        QTest::qWait(4000);  // the program starts, reads its settings and shows the sign-in
        QCOMPARE(run.state(), QProcess::Running);

        // A second station finds the running server and keeps to folders of its own; the
        // single-instance guard does not hand it to the first program, also when both share
        // a runtime folder (as here under the test command).
        QProcess second;
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start("setsid", {"bash", "-c", ". \"$0/scripts/local_trial.sh\" && run_second_station", source_root});
        QVERIFY(second.waitForStarted(5000));
        QByteArray second_output;
        QTRY_VERIFY_WITH_TIMEOUT((second_output += second.readAll()).contains("keeps its settings"), 20000);
        const QByteArray port = output.mid(output.indexOf("voice server 127.0.0.1:") + 23).split('\n').first();
        QVERIFY2(second_output.contains("127.0.0.1:" + port), second_output.constData());
        QTest::qWait(3000);
        QVERIFY2(second.state() == QProcess::Running, (second_output + second.readAll()).constData());
        QVERIFY(QFileInfo(trial.path() + "/second/config").isDir());
        QVERIFY(QFileInfo(trial.path() + "/second/tmp").isDir());
        QSettings second_settings(trial.path() + "/second/config/Tarvex/DesktopClient.conf", QSettings::IniFormat);
        QVERIFY(second_settings.value("allow_multiple_app_instances").toBool());
        ::kill(-static_cast<pid_t>(second.processId()), SIGTERM);
        QVERIFY(second.waitForFinished(10000));

        ::kill(-static_cast<pid_t>(run.processId()), SIGTERM);
        QVERIFY(run.waitForFinished(10000));
        // Gone with the server: a later second station is told to start a trial first.
        QProcess late;
        late.setProcessEnvironment(env);
        late.setProcessChannelMode(QProcess::MergedChannels);
        late.start("bash", {"-c", ". \"$0/scripts/local_trial.sh\" && run_second_station", source_root});
        QVERIFY(late.waitForFinished(10000));
        QVERIFY(late.exitCode() != 0);
        QVERIFY2(late.readAll().contains("No trial is running"), "no advice");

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
