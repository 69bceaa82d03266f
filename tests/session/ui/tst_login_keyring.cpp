// "Keep me signed in" against the desktop's real credential store, on a session bus of
// the test's own that can start GNOME Keyring on demand as a desktop's bus does: the box
// is offered only while a keyring runs that can keep the session, and asking never
// starts one (a keyring started on demand has no keyring yet and asks the user for a new
// keyring password).
#include "session/constants.h"
#include "session/credential_store.h"
#include "session/ui/login_dialog.h"
#include "support/fake_web_api.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarvex;

namespace {
const QString SECRETS = QStringLiteral("org.freedesktop.secrets");
const QString TEST_SERVICE = QStringLiteral("Tarvex Desktop Session Test");
}  // namespace

class LoginKeyringTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        // Whatever the bus starts keeps its files here.
        QDir(folder.path()).mkpath("data");
        QDir(folder.path()).mkpath("runtime");
        QFile conf(folder.filePath("bus.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                   "<standard_session_servicedirs/><auth>EXTERNAL</auth>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
        conf.close();
        env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", folder.path());
        env.insert("XDG_DATA_HOME", folder.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", folder.filePath("runtime"));
        bus.setProcessEnvironment(env);
        bus.start("dbus-daemon", {"--nofork", "--print-address=1", "--config-file=" + conf.fileName()});
        QVERIFY(bus.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine(), 10000);
        const QByteArray address = bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // Before the program's first use of D-Bus, which keeps the address it found.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address));
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void init()
    {
        settings = std::make_unique<test::TempSettings>();
        api = std::make_unique<test::FakeWebApi>();
        QVERIFY(api->listen());
        api->install_default_endpoints();
        DEFAULT_PUBLIC_API_URL = api->base_url();
        prompts = std::make_unique<test::FakePrompts>();
        // A new store probes again, as a new start of the program does.
        set_credential_store(std::make_shared<KeychainCredentialStore>(TEST_SERVICE));
    }
    void cleanup()
    {
        api.reset();
        settings.reset();
    }
    void cleanupTestCase()
    {
        set_credential_store(nullptr);
        if (keyring.state() != QProcess::NotRunning) {
            keyring.terminate();
            keyring.waitForFinished(5000);
        }
        bus.terminate();
        bus.waitForFinished(5000);
    }

    void not_offered_where_a_keyring_would_only_be_started_on_demand()
    {
        QVERIFY(!secrets_owned());
        LoginDialog dialog(prompts.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY(dialog.credential_store_checked());
        QVERIFY(!dialog.keep_signed_in->isEnabled());
        QVERIFY(dialog.keep_signed_in->toolTip().contains("credential store"));
        QTest::mouseClick(dialog.keep_signed_in, Qt::LeftButton);
        QVERIFY(!dialog.keep_signed_in->isChecked());
        sign_in(dialog);
        QCOMPARE(prompts->count("warning"), 0);
        // Neither the dialog nor the sign-in started a keyring.
        QVERIFY(!secrets_owned());
    }

    void offered_and_kept_where_a_keyring_runs()
    {
        // A running, unlocked keyring with its default keyring, as a desktop session has.
        keyring.setProcessEnvironment(env);
        keyring.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        QVERIFY(keyring.waitForStarted(5000));
        keyring.write("test-only-keyring");
        keyring.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(secrets_owned(), 20000);

        {
            LoginDialog dialog(prompts.get());
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QTRY_VERIFY(dialog.credential_store_checked());
            QVERIFY(dialog.keep_signed_in->isEnabled());
            QTest::mouseClick(dialog.keep_signed_in, Qt::LeftButton);
            QVERIFY(dialog.keep_signed_in->isChecked());
            sign_in(dialog);
            QCOMPARE(prompts->count("warning"), 0);
        }
        QCOMPARE(_load_secure_session("K1ABC"), QString("session-k1abc"));
        // The next dialog finds the kept session.
        LoginDialog next(prompts.get());
        next.show();
        QVERIFY(QTest::qWaitForWindowExposed(&next));
        QTRY_VERIFY(next.credential_store_checked());
        QVERIFY(next.keep_signed_in->isChecked());
        _delete_secure_session("K1ABC");
        QCOMPARE(_load_secure_session("K1ABC"), QString());
    }

private:
    static bool secrets_owned()
    {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(SECRETS).value();
    }

    static void sign_in(LoginDialog& dialog)
    {
        QTest::mouseClick(dialog.username, Qt::LeftButton);
        QTest::keyClicks(dialog.username, "k1abc");
        QTest::mouseClick(dialog.password, Qt::LeftButton);
        QTest::keyClicks(dialog.password, "pw");
        QTest::mouseClick(dialog.sign_in_button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialog.result(), int(QDialog::Accepted), 20000);
    }

    QTemporaryDir folder;
    QProcessEnvironment env;
    QProcess bus;
    QProcess keyring;
    std::unique_ptr<test::TempSettings> settings;
    std::unique_ptr<test::FakeWebApi> api;
    std::unique_ptr<test::FakePrompts> prompts;
};

TARVEX_TEST_MAIN(LoginKeyringTest)
#include "tst_login_keyring.moc"
