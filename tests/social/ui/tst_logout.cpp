// Log-out by the user and forced by the server: what reaches the server and the web API,
// what is forgotten here, and that it runs once.

#include "session/constants.h"
#include "session/credential_store.h"
#include "session/session_keys.h"
#include "session/ui/login_dialog.h"
#include "session/ui/startup.h"
#include "support/fake_web_api.h"
#include "support/log_capture.h"
#include "support/memory_credential_store.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/harness_window.h"
#include "support/wire_harness.h"
#include "window/ui/tarvex_window.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace tarvex;

namespace {
// Start of the warning that the tests count: none when the server accepts the revocation, exactly
// one when it fails.
const QString LOGOUT_TEXT = QStringLiteral("The remote session could not be revoked during logout");
}

// Each test builds a window on a loopback harness, queues the answers to its prompts, triggers a
// log-out and then inspects the server's requests, the credential store, the settings and the
// window's flags. init gives each test fresh state, and verify_logged_out holds the end state that
// the user's and the server's log-out share.
class LogoutTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir runtime_dir;
    std::unique_ptr<test::TempSettings> temp;
    std::unique_ptr<test::WireHarness> harness;
    test::HarnessWindowServices services;
    // A reference into services, so what a test queues here is what the window's prompts use.
    // services must stay declared before it.
    test::FakePrompts& prompts = services.prompts;
    std::shared_ptr<test::MemoryCredentialStore> store;
    int quits = 0;

    // Replaces the quit hook before connecting, so a log-out only raises the counter and the test
    // process keeps running.
    std::unique_ptr<TarvexWindow> connected_window()
    {
        auto window = test::make_harness_window(services, *harness);
        window->shutdown.quit = [this](int) { ++quits; };
        window->_toggle_connection();
        // QTRY_VERIFY_WITH_TIMEOUT returns without a value when it fails, which a function
        // returning a pointer cannot do. The lambda takes that return; a timeout is still recorded
        // as a failure, and the window is handed back either way.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(window->client->connected(), 5000); }();
        return window;
    }

    QList<test::FakeWebApi::Request> logout_requests()
    {
        QList<test::FakeWebApi::Request> found;
        harness->with_api([&](test::FakeWebApi& api) { found = api.requests_to(WEB_API_LOGOUT_PATH); });
        return found;
    }

    // Stores the token, the three legacy entries and one unrelated setting, so verify_logged_out
    // can tell what a log-out removes from what it must keep. Needs store and temp to be set.
    void store_session_and_keys()
    {
        store->entries["K1ABC"] = "token";
        auto settings = temp->settings();
        settings->setValue(keys::LEGACY_ACCOUNT_SESSION_TOKEN, "a");
        settings->setValue(keys::LEGACY_ACCOUNT_AUTH_TOKEN, "b");
        settings->setValue(keys::LEGACY_LOGIN_SESSION_TOKEN, "c");
        settings->setValue(keys::LOGIN_REMEMBERED_CALLSIGN, "K1ABC");
        settings->sync();
    }

    // Expects exactly one log-out since init, because it compares quits with 1. A failed check
    // returns from this helper only; the calling test is marked as failed but runs on.
    void verify_logged_out(const TarvexWindow& window)
    {
        QVERIFY(window.logout_requested);
        QVERIFY(window._force_quit);
        QVERIFY(window.connection._manual_disconnect_requested);
        QVERIFY(window.session_token.isEmpty());
        QVERIFY(!store->entries.contains("K1ABC"));
        auto settings = temp->settings();
        QVERIFY(!settings->contains(keys::LEGACY_ACCOUNT_SESSION_TOKEN));
        QVERIFY(!settings->contains(keys::LEGACY_ACCOUNT_AUTH_TOKEN));
        QVERIFY(!settings->contains(keys::LEGACY_LOGIN_SESSION_TOKEN));
        // Other settings stay.
        QCOMPARE(settings->value(keys::LOGIN_REMEMBERED_CALLSIGN).toString(), QString("K1ABC"));
        QVERIFY(window.shutdown.started);
        QCOMPARE(quits, 1);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(runtime_dir.isValid());
        // The XDG runtime directory must belong to the user and be closed to others, so only the
        // owner gets access. The variable is set once, before any test builds a window.
        QFile::setPermissions(runtime_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime_dir.path().toUtf8());
    }
    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        harness = std::make_unique<test::WireHarness>();
        // By default the revocation succeeds; the HTTP error case routes the same path again with
        // a 500.
        harness->with_api([](test::FakeWebApi& api) {
            api.on("POST", WEB_API_LOGOUT_PATH, test::FakeWebApi::Response::json(200, QVariantMap{{"ok", true}}));
        });
        // Assigning a new object drops leftover answers, recorded calls and the while_open
        // callback, which captures locals of the previous test by reference. The prompts reference
        // stays valid.
        prompts = test::FakePrompts();
        store = std::make_shared<test::MemoryCredentialStore>();
        set_credential_store(store);
        quits = 0;
        // Comes last, as it writes to both the settings and the store created above.
        store_session_and_keys();
    }
    void cleanup()
    {
        // The windows are locals of the tests and are already destroyed here, so the harness can
        // go without a window still using it.
        harness.reset();
        temp.reset();
        set_credential_store(nullptr);
    }

    void anything_but_yes_changes_nothing_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::newRow("Cancel") << QVariant(QString("Cancel"));
        // An invalid QVariant stands for Escape, and the 7 below is a value that names neither
        // option. Only the text "Yes" may log out.
        QTest::newRow("Escape") << QVariant();
        QTest::newRow("box closed") << QVariant(7);
    }

    void anything_but_yes_changes_nothing()
    {
        QFETCH(QVariant, answer);
        auto window = connected_window();
        // The answer has to be queued first, because the prompt takes it during the call to
        // _logout_preview.
        prompts.button_answers.enqueue(answer);
        window->_logout_preview();
        const test::FakePrompts::Call* asked = prompts.last("button_prompt");
        QVERIFY(asked);
        QCOMPARE(asked->title, QString("Log out"));
        QCOMPARE(asked->text, QString("Disconnect from Tarvex and return to the sign-in window?"));
        QCOMPARE(asked->options, (QStringList{"Yes", "Cancel"}));
        // Index 1 is "Cancel", so accepting the default does not log out.
        QCOMPARE(asked->default_index, 1);
        QVERIFY(window->client->connected());
        QCOMPARE(window->session_token, QString("token"));
        QVERIFY(!window->logout_requested);
        QVERIFY(!window->_force_quit);
        QCOMPARE(store->entries.value("K1ABC"), QString("token"));
        QVERIFY(temp->settings()->contains(keys::LEGACY_ACCOUNT_AUTH_TOKEN));
        QVERIFY(logout_requests().isEmpty());
        QCOMPARE(quits, 0);
        // No log-out has closed the connection here, so the test ends it before the window is
        // destroyed.
        window->client->disconnect(true);
    }

    void yes_disconnects_revokes_and_forgets()
    {
        auto window = connected_window();
        prompts.button_answers.enqueue(QString("Yes"));
        test::LogCapture log;
        window->_logout_preview();
        // The disconnect message travels over a socket and may reach the server after
        // _logout_preview has returned, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(harness->voice.count("disconnect"), 1, 5000);
        QVERIFY(!window->client->connected());
        const auto requests = logout_requests();
        QCOMPARE(requests.size(), 1);
        // The request still carries the token although verify_logged_out finds it forgotten:
        // revoking has to read it before it is cleared.
        QCOMPARE(requests.first().json().toObject().value("session_token").toString(), QString("token"));
        QCOMPARE(requests.first().header("content-type"), QByteArray("application/json"));
        QCOMPARE(requests.first().header("accept"), QByteArray("application/json"));
        QCOMPARE(log.count(QtWarningMsg, LOGOUT_TEXT), 0);
        verify_logged_out(*window);
        // The dropped connection is the user's own: no reconnect follows.
        QVERIFY(!window->connection.reconnect_timer->isActive());
    }

    void unreachable_api_logs_once_and_still_logs_out_data()
    {
        QTest::addColumn<bool>("unreachable");
        QTest::newRow("unreachable") << true;
        QTest::newRow("HTTP error") << false;
    }

    void unreachable_api_logs_once_and_still_logs_out()
    {
        QFETCH(bool, unreachable);
        const QString saved = DEFAULT_PUBLIC_API_URL;
        // The URL is a global that later tests use too. The guard puts it back on every return,
        // including the early one of a failed check.
        const auto restore = qScopeGuard([saved] { DEFAULT_PUBLIC_API_URL = saved; });
        if (unreachable) {
            DEFAULT_PUBLIC_API_URL = "http://127.0.0.1:" + QString::number(test::FakeWebApi::unused_port());
        } else {
            harness->with_api([](test::FakeWebApi& api) {
                // The body holds a word that occurs nowhere else, so the log can be searched for a
                // leaked server reply.
                api.on("POST", WEB_API_LOGOUT_PATH,
                       test::FakeWebApi::Response::json(500, QVariantMap{{"detail", "secret-body"}}));
            });
        }
        // Built without connected_window on purpose: the log-out must also finish when there is no
        // connection. The quit hook therefore has to be set here.
        auto window = test::make_harness_window(services, *harness);
        window->shutdown.quit = [this](int) { ++quits; };
        prompts.button_answers.enqueue(QString("Yes"));
        test::LogCapture log;
        window->_logout_preview();
        QCOMPARE(log.count(QtWarningMsg, LOGOUT_TEXT), 1);
        for (const auto& entry : log.entries()) {
            QVERIFY(!entry.message.contains("secret-body"));
            // Searches for the token with its quotes, as it would stand in a JSON body; the bare
            // word could occur in an ordinary message.
            QVERIFY(!entry.message.contains("\"token\""));
        }
        // Not connected: no disconnect message went out.
        QCOMPARE(harness->voice.count("disconnect"), 0);
        verify_logged_out(*window);
    }

    void forced_logout_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // An empty message from the server gets the built-in sentence; any other text is shown as
        // it came.
        QTest::newRow("empty") << "" << "This account signed in on another computer.";
        QTest::newRow("server text") << "Station identity already active on another device."
                                     << "Station identity already active on another device.";
    }

    void forced_logout()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        auto window = connected_window();
        bool closed_before_box = false;
        // Samples the shutdown flag while the box is open, because afterwards it is set in any
        // case. The user must see the reason before the window starts to close.
        prompts.while_open = [&](const test::FakePrompts::Call&) { closed_before_box = window->shutdown.started; };
        window->_logout_replaced_session(message);
        QCOMPARE(prompts.count("button_prompt"), 0);
        QCOMPARE(prompts.count("information"), 1);
        QCOMPARE(prompts.last("information")->title, QString("Tarvex"));
        QCOMPARE(prompts.last("information")->text, shown);
        QVERIFY(!closed_before_box);
        // A forced log-out sends no revocation, unlike one the user asks for.
        QVERIFY(logout_requests().isEmpty());
        verify_logged_out(*window);
    }

    void replaced_during_the_question_logs_out_once()
    {
        auto window = connected_window();
        prompts.button_answers.enqueue(QString("Yes"));
        bool replaced = false;
        prompts.while_open = [&](const test::FakePrompts::Call& call) {
            // Acts on the question alone and only once, so the information box shown by the nested
            // log-out does not start another.
            if (call.kind == "button_prompt" && !replaced) {
                replaced = true;
                window->_logout_replaced_session(QString());
            }
        };
        window->_logout_preview();
        QCOMPARE(prompts.count("information"), 1);
        // The queued "Yes" is returned after the forced log-out has already run, and must then
        // neither send a request nor quit a second time.
        QVERIFY(logout_requests().isEmpty());
        verify_logged_out(*window);
        // A second forced log-out while one is done adds nothing.
        window->_logout_replaced_session("again");
        QCOMPARE(prompts.count("information"), 1);
        QCOMPARE(quits, 1);
    }

    void startup_shows_sign_in_after_logout()
    {
        int dialogs = 0;
        StartupHooks hooks;
        hooks.prompts = &prompts;
        prompts.button_answers.enqueue(QString("Yes"));
        hooks.on_login_dialog = [&](LoginDialog& dialog) {
            ++dialogs;
            // The first dialog signs in, which leads to a window that logs out at once. The second
            // is rejected, which ends run_desktop_client with 0; without that the loop would go on
            // asking.
            if (dialogs == 1) {
                dialog.signed_in_account = test::account_with_identities();
                dialog.session_token = "token";
                dialog.accept();
            } else {
                dialog.reject();
            }
        };
        hooks.on_window_shown = [&](TarvexWindow& window) { window._logout_preview(); };
        // The stored token is restored first: the web API's restore is not routed, so the
        // first pass signs in by the dialog.
        store->entries.clear();
        QCOMPARE(run_desktop_client(*qApp, hooks), 0);
        QCOMPARE(dialogs, 2);
        // Only the one log-out reached the API.
        QCOMPARE(logout_requests().size(), 1);
    }
};

TARVEX_TEST_MAIN(LogoutTest)
#include "tst_logout.moc"
