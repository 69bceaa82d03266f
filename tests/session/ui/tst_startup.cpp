#include "session/constants.h"
#include "session/credential_store.h"
#include "session/settings.h"
#include "session/ui/login_dialog.h"
#include "session/ui/single_instance.h"
#include "session/ui/startup.h"
#include "support/log_capture.h"
#include "support/memory_credential_store.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/test_window_services.h"
#include "window/ui/tarvex_window.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarvex;

namespace {
QString program_path()
{
    return qEnvironmentVariable("TARVEX_TEST_BINARY_DIR") + QStringLiteral("/src/tarvex");
}
}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(runtime_dir.isValid());
        QFile::setPermissions(runtime_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime_dir.path().toUtf8());
        set_credential_store(std::make_shared<test::MemoryCredentialStore>());
    }

    void command_line_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");  // -1: run on
        QTest::newRow("none") << QStringList{"tarvex"} << -1;
        QTest::newRow("-h") << QStringList{"tarvex", "-h"} << 0;
        QTest::newRow("--help") << QStringList{"tarvex", "--help"} << 0;
        QTest::newRow("unknown option") << QStringList{"tarvex", "--verbose"} << 2;
        QTest::newRow("positional") << QStringList{"tarvex", "file.txt"} << 2;
        QTest::newRow("help after unknown") << QStringList{"tarvex", "x", "-h"} << 0;
    }

    void command_line()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QString out;
        QString err;
        const auto result = parse_command_line(args, &out, &err);
        QCOMPARE(result.value_or(-1), status);
        if (status == 2) {
            QVERIFY(err.contains("unrecognized arguments: " + args.mid(1).join(' ')));
            QVERIFY(err.startsWith("usage: tarvex [-h]"));
        }
        if (status == 0) {
            QVERIFY(out.startsWith("usage: tarvex [-h]"));
        }
    }

    void single_instance_activation()
    {
        SingleInstanceGuard first;
        QCOMPARE(first.start(false), SingleInstanceGuard::Outcome::Primary);
        QFileInfo socket(single_instance_socket_path());
        QVERIFY(socket.exists());
        QVERIFY(socket.absolutePath() == QFileInfo(runtime_dir.path()).absoluteFilePath());

        test::TempSettings settings;
        // Fake prompts and no connection: a box from a connection attempt that a loaded machine
        // lets run before the activation would block this test for good.
        test::FakePrompts prompts;
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.schedule_first_connection = false;
        TarvexWindow window({}, {}, services);
        QVERIFY(!window.isVisible());
        QSignalSpy activated(&first, &SingleInstanceGuard::activation_requested);

        // Anything but exactly "activate" is ignored.
        for (const QByteArray& junk : {QByteArray("activatex"), QByteArray("act"), QByteArray()}) {
            QLocalSocket client;
            client.connectToServer(single_instance_socket_path());
            QVERIFY(client.waitForConnected(1000));
            if (!junk.isEmpty()) {
                client.write(junk);
                client.waitForBytesWritten(300);
            }
            QTest::qWait(150);
            client.disconnectFromServer();
        }
        QCOMPARE(activated.count(), 0);
        QVERIFY(!window.isVisible());

        // A secondary instance sends nothing.
        SingleInstanceGuard secondary;
        QCOMPARE(secondary.start(true), SingleInstanceGuard::Outcome::Secondary);
        QTest::qWait(150);
        QCOMPARE(activated.count(), 0);

        SingleInstanceGuard second;
        QCOMPARE(second.start(false), SingleInstanceGuard::Outcome::ActivatedOther);
        QVERIFY(activated.wait(2000));
        QVERIFY(window.isVisible());
    }

    void logout_loop_returns_to_sign_in()
    {
        test::TempSettings settings;
        test::FakePrompts prompts;
        int dialogs = 0;
        int windows = 0;
        StartupHooks hooks;
        hooks.prompts = &prompts;
        hooks.on_login_dialog = [&](LoginDialog& dialog) {
            ++dialogs;
            if (dialogs == 1) {
                dialog.signed_in_account = {{"callsign", "K1ABC"}};
                dialog.session_token = "tok";
                dialog.accept();
            } else {
                dialog.reject();
            }
        };
        hooks.on_window_shown = [&](TarvexWindow& window) {
            ++windows;
            QCOMPARE(window.signed_in_account.value("callsign").toString(), QString("K1ABC"));
            // As a log-out does: a window that is not quitting for real refuses the close.
            window.logout_requested = true;
            window._force_quit = true;
            QCoreApplication::quit();
        };
        QCOMPARE(run_desktop_client(*qApp, hooks), 0);
        QCOMPARE(dialogs, 2);
        QCOMPARE(windows, 1);
        QVERIFY(!qApp->quitOnLastWindowClosed());
    }

private:
    // A start through the sign-in dialog, twice: the first sign-in opens the window, which
    // changes a setting and logs out; the second is refused. The callsigns the dialog was
    // opened with, and the changed setting as a later reader of the run finds it.
    struct StartOutcome {
        int status = -1;
        QStringList prefilled;
        QString kept_for_the_run;
    };
    static StartOutcome start_signing_in_twice(test::FakePrompts& prompts)
    {
        // Guards of earlier passes in this process would take this start for a second one.
        qDeleteAll(qApp->findChildren<SingleInstanceGuard*>());
        StartOutcome outcome;
        StartupHooks hooks;
        hooks.prompts = &prompts;
        hooks.on_login_dialog = [&](LoginDialog& dialog) {
            outcome.prefilled << dialog.username->text();
            if (outcome.prefilled.size() == 1) {
                dialog.signed_in_account = {{"callsign", "K1ABC"}};
                dialog.session_token = "tok";
                dialog.accept();
            } else {
                dialog.reject();
            }
        };
        hooks.on_window_shown = [&](TarvexWindow& window) {
            // A change in the window reaches every later reader of this run.
            window.settings->setValue("probe/changed", "yes");
            window.settings->sync();
            outcome.kept_for_the_run = open_settings()->value("probe/changed").toString();
            window.logout_requested = true;
            window._force_quit = true;
            QCoreApplication::quit();
        };
        outcome.status = run_desktop_client(*qApp, hooks);
        qDeleteAll(qApp->findChildren<SingleInstanceGuard*>());
        return outcome;
    }

    static void verify_told_once(const test::FakePrompts& prompts, const test::LogCapture& log, const QString& path,
                                 const QString& cause)
    {
        QCOMPARE(prompts.count("warning"), 1);
        QCOMPARE(prompts.last("warning")->title, APP_NAME);
        QCOMPARE(prompts.last("warning")->text,
                 QString("Tarvex cannot read its settings file, so settings you change now will not be saved "
                         "and the file is left as it is.\n\n%1: %2.")
                     .arg(path, cause));
        QCOMPARE(log.count(QtWarningMsg, QString("The settings file %1 cannot be read (%2)").arg(path, cause)), 1);
    }

private slots:

    // A settings file that cannot be read: the user is told once why settings will not
    // be saved, whatever could be read is used, and the file is never written over.
    void unreadable_settings_file_data()
    {
        QTest::addColumn<int>("kind");  // 0: readable, 1: a folder in its place, 2: not in the format
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("remembered");
        QTest::newRow("readable") << 0 << QString() << "K1ABC";
        QTest::newRow("a folder in its place") << 1 << "a folder is in its place" << "";
        QTest::newRow("not in the settings format") << 2 << "it is not in the settings format" << "K1ABC";
    }

    void unreadable_settings_file()
    {
        QFETCH(int, kind);
        QFETCH(QString, cause);
        QFETCH(QString, remembered);
        test::TempSettings settings;
        const QString path = QSettings(APP_NAME, SETTINGS_APPLICATION).fileName();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QByteArray contents = "[login]\nremembered_callsign=K1ABC\n";
        if (kind == 2) {
            contents += "[broken\nsection=1\n";
        }
        if (kind == 1) {
            QVERIFY(QDir().mkpath(path));
            QFile inside(path + "/kept.txt");
            QVERIFY(inside.open(QIODevice::WriteOnly) && inside.write(contents) == contents.size());
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size());
        }

        test::FakePrompts prompts;
        test::LogCapture log;
        const StartOutcome outcome = start_signing_in_twice(prompts);

        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.prefilled, (QStringList{remembered, remembered}));
        QCOMPARE(outcome.kept_for_the_run, QString("yes"));
        QFile after(kind == 1 ? path + "/kept.txt" : path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        const QByteArray now = after.readAll();
        if (kind == 0) {
            QCOMPARE(prompts.count("warning"), 0);
            QVERIFY(now.contains("changed=yes"));  // saved as always
            return;
        }
        // Told once, over both sign-ins of the run.
        verify_told_once(prompts, log, path, cause);
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(QFileInfo(path).isDir(), kind == 1);
        QCOMPARE(now, contents);

        // Mended, the next start reads and saves the file again.
        if (kind == 1) {
            QVERIFY(QDir(path).removeRecursively());
        } else {
            QVERIFY(QFile::remove(path));
        }
        QVERIFY(!check_settings_file());
        open_settings()->setValue("probe/changed", "again");
        QVERIFY(QFile(path).exists());
    }

    // A settings path that is a symbolic link Qt cannot follow to a readable file is told
    // and left alone as an unreadable file is: no plain file takes the link's place, and
    // the file or folder it leads to stays as it was. Tests run as root, whom permission
    // bits do not stop, so the links lead where nobody can read: round in a loop, through
    // a plain file as if it were a folder, to a folder.
    void settings_link_that_cannot_be_read_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("cause");  // "%1": the settings folder
        QTest::newRow("a loop") << "loop" << "its symbolic links lead round in a loop";
        QTest::newRow("through a plain file")
            << "through a file" << "it links to %1/plain/DesktopClient.conf, which cannot be reached: Not a directory";
        QTest::newRow("to a folder") << "folder" << "a folder is in its place";
    }

    void settings_link_that_cannot_be_read()
    {
        QFETCH(QString, kind);
        QFETCH(QString, cause);
        test::TempSettings settings;
        const QString path = QSettings(APP_NAME, SETTINGS_APPLICATION).fileName();
        const QString folder = QFileInfo(path).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        const QByteArray contents = "[login]\nremembered_callsign=K1ABC\n";
        // Every link made, by its expected target; the plain file and the folder's file.
        QList<std::pair<QString, QString>> links;
        const QString plain = folder + "/plain";
        const QString kept = folder + "/target/kept.txt";
        if (kind == "loop") {
            links = {{path, folder + "/other.conf"}, {folder + "/other.conf", path}};
        } else if (kind == "through a file") {
            QFile file(plain);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size());
            links = {{path, plain + "/DesktopClient.conf"}};
        } else {
            QVERIFY(QDir().mkpath(folder + "/target"));
            QFile file(kept);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size());
            links = {{path, folder + "/target"}};
        }
        for (const auto& [link, target] : links) {
            QVERIFY(QFile::link(target, link));
        }

        test::FakePrompts prompts;
        test::LogCapture log;
        const StartOutcome outcome = start_signing_in_twice(prompts);

        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.prefilled, (QStringList{"", ""}));
        QCOMPARE(outcome.kept_for_the_run, QString("yes"));
        verify_told_once(prompts, log, path, cause.arg(folder));
        if (QTest::currentTestFailed()) {
            return;
        }
        for (const auto& [link, target] : links) {
            QVERIFY2(QFileInfo(link).isSymLink(), qPrintable(link));
            QCOMPARE(QFileInfo(link).symLinkTarget(), target);
        }
        for (const QString& file_path : {plain, kept}) {
            if (QFileInfo::exists(file_path)) {
                QFile file(file_path);
                QVERIFY(file.open(QIODevice::ReadOnly));
                QCOMPARE(file.readAll(), contents);
            }
        }
        // No file of the settings' own name was added beside them (the photo checks keep a
        // file of their own there).
        const QStringList present = QDir(folder).entryList(
            {QFileInfo(path).fileName() + "*"}, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(present, QStringList{QFileInfo(path).fileName()});
    }

    void second_process_activates_first()
    {
        QTemporaryDir config;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("XDG_RUNTIME_DIR", config.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TARVEX_API_URL", "http://127.0.0.1:9");
        QFile::setPermissions(config.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(program_path());
        QVERIFY(first.waitForStarted());
        const QString socket = config.path() + "/Tarvex-Desktop-Single-Instance";
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 10000);

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(program_path());
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        // With several instances allowed the next start stays up with its own dialog.
        {
            QSettings store(config.path() + "/Tarvex/DesktopClient.conf", QSettings::IniFormat);
            store.setValue("allow_multiple_app_instances", true);
        }
        QProcess third;
        third.setProcessEnvironment(env);
        third.start(program_path());
        QVERIFY(third.waitForStarted());
        QVERIFY(!third.waitForFinished(1500));
        third.kill();
        third.waitForFinished();
        first.kill();
        first.waitForFinished();
    }

    void exit_statuses()
    {
        QProcess help;
        help.start(program_path(), {"--help"});
        QVERIFY(help.waitForFinished(10000));
        QCOMPARE(help.exitCode(), 0);
        QVERIFY(help.readAllStandardOutput().startsWith("usage:"));
        QProcess bad;
        bad.start(program_path(), {"--bogus"});
        QVERIFY(bad.waitForFinished(10000));
        QCOMPARE(bad.exitCode(), 2);
        QVERIFY(bad.readAllStandardError().contains("--bogus"));
    }

private:
    QTemporaryDir runtime_dir;
};

TARVEX_TEST_MAIN(StartupTest)
#include "tst_startup.moc"
