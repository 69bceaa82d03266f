/*
 * Drives the sign-in dialog through its fields, boxes and slots, and checks what the service is
 * sent, what the user is told and what is left in the settings and the credential store. Service,
 * store, settings file and prompts are all fakes, made anew by init() for each test and each data
 * row, so nothing carries over between them. A test sets up its replies and prompt answers first,
 * then builds a dialog and starts an action. Answers arrive through the event loop, so the outcome
 * is waited for with the QTRY macros before anything that depends on it is compared.
 */
#include "session/constants.h"
#include "session/credential_store.h"
#include "session/session_keys.h"
#include "session/ui/login_dialog.h"
#include "session/web_api.h"
#include "support/fake_web_api.h"
#include "support/memory_credential_store.h"
#include "support/peak_memory.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QLabel>
#include <QtTest>

using namespace tarvex;
using test::FakeWebApi;

namespace {
// An invalid role leaves the key out of the record altogether, which is how a test makes an
// identity without a role; an empty string would still be stored as a role.
QVariantMap identity(const QString& callsign, const QVariant& role)
{
    QVariantMap record{{"callsign", callsign}, {"display_name", "Pat"}};
    if (role.isValid()) {
        record.insert("role", role);
    }
    return record;
}

// Shown as at start, with the credential store's answer in.
void show_and_ask_the_store(LoginDialog& dialog)
{
    dialog.show();
    // A failed check in this helper returns from the helper only, so the calling test runs on with
    // its own checks.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_VERIFY(dialog.credential_store_checked());
}

// Starts from the sample account and replaces only its station identities, so the rest of the
// reply stays a well-formed sign-in.
FakeWebApi::Response login_reply(const QVariantList& identities, const QString& token = "tok-9")
{
    QVariantMap account = FakeWebApi::sample_account();
    account.insert("station_identities", identities);
    return FakeWebApi::Response::json(200, QVariantMap{{"ok", true}, {"session_token", token}, {"account", account}});
}
}  // namespace

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    // The count belongs to the caller and must outlive this object, which writes to it from the
    // event filter.
    PaintCounter(QWidget* widget, int* paints) : paints_(paints) { widget->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        *paints_ += event->type() == QEvent::Paint;
        // False lets the event go on to the widget, so that counting doesn't stop the painting.
        return false;
    }

private:
    int* paints_;
};

// Qt Test runs each private slot as a test; a slot whose name ends in _data fills the rows for the
// slot of the same name, and init() and cleanup() run around each row.
class LoginDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // The test keeps a share of the store it hands over, so it can make it fail and read its
        // counters while the dialogs use it.
        store = std::make_shared<test::MemoryCredentialStore>();
        set_credential_store(store);
        settings = std::make_unique<test::TempSettings>();
        api = std::make_unique<FakeWebApi>();
        QVERIFY(api->listen());
        // The default endpoints answer a sign-in with success; a test that needs another answer
        // registers its own with on() before it signs in.
        api->install_default_endpoints();
        // Sign-ins find the fake service through this global, so it has to be set before a test
        // body starts one.
        DEFAULT_PUBLIC_API_URL = api->base_url();
        prompts = std::make_unique<test::FakePrompts>();
    }
    void cleanup()
    {
        // The dialogs are locals of the test bodies, so they are gone before the service and the
        // settings are taken away here.
        api.reset();
        settings.reset();
    }
    void cleanupTestCase() { set_credential_store(nullptr); }

    // The kind is the index in the station selector and the role is the text expected in the
    // settings for it: index 0, the personal station, is stored as "user".
    void sign_in_per_station_kind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("role");
        QTest::newRow("personal") << 0 << "user";
        QTest::newRow("link") << 1 << "link";
        QTest::newRow("repeater") << 2 << "repeater";
    }

    void sign_in_per_station_kind()
    {
        QFETCH(int, kind);
        QFETCH(QString, role);
        LoginDialog dialog(prompts.get());
        // Both fields get outer blanks to show the difference: the callsign goes out as "k1abc",
        // trimmed but in the case typed, while the dialog reports it as "K1ABC" afterwards.
        dialog.username->setText("  k1abc ");
        dialog.password->setText(" secret ");
        dialog.station_selector->setCurrentIndex(kind);
        dialog.remember->setChecked(false);
        dialog._sign_in();
        // _sign_in() returns before the service has answered, and the button stays off until the
        // answer is in.
        QVERIFY(!dialog.sign_in_button->isEnabled());
        QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.sign_in_button->isEnabled());
        QCOMPARE(dialog.signed_in_username, QString("K1ABC"));
        QCOMPARE(dialog.session_token, QString("session-k1abc"));
        QCOMPARE(dialog.password->text(), QString());
        const QJsonObject sent = api->last_request().json().toObject();
        QCOMPARE(sent.value("identifier").toString(), QString("k1abc"));
        QCOMPARE(sent.value("password").toString(), QString(" secret "));  // never trimmed
        QCOMPARE(sent.value("client_name").toString(), QString("Tarvex Desktop 0.2.2"));

        auto s = settings->settings();
        // With the remember box unticked the callsign must not reach the settings, though the
        // chosen role and the identity list do.
        QVERIFY(!s->contains(keys::LOGIN_REMEMBERED_CALLSIGN));
        // The chosen kind reaches the window even when nothing is remembered.
        QCOMPARE(s->value(keys::IDENTITY_ACTIVE_ROLE).toString(), role);
        // The identities are cached as JSON text; the default reply has three of them.
        const auto cached = QJsonDocument::fromJson(s->value(keys::LOGIN_CACHED_STATION_IDENTITIES).toByteArray());
        QCOMPARE(cached.array().size(), 3);
        QCOMPARE(prompts->calls.size(), 0);
    }

    // The password is expected to go when the service refuses (401, 502) or when the account lacks
    // the chosen station kind. It stays when a 200 reply can't be used: no token, an account that
    // is not a record, or no usable identity.
    void refusals_data()
    {
        QTest::addColumn<QVariant>("reply");  // a FakeWebApi response as JSON text with a status
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("password_cleared");
        QTest::newRow("refused with error text")
            << QVariant(R"({"ok":false,"error":"Wrong password"})") << 401 << 0 << "Wrong password" << true;
        // There is no error text to take from an HTML body, so the general message is shown and
        // none of the markup.
        QTest::newRow("html error body") << QVariant("<html>bad gateway</html>") << 502 << 0 << "Sign in failed." << true;
        QTest::newRow("no token") << QVariant(R"({"ok":true,"account":{"callsign":"K1ABC"}})") << 200 << 0
                                  << "The account service returned an invalid response." << false;
        QTest::newRow("account not a record") << QVariant(R"({"ok":true,"session_token":"t","account":[1]})") << 200
                                              << 0 << "The account service returned an invalid response." << false;
        // Each of the three identities fails for its own reason: the first has no role, the second
        // a blank callsign, the third a role that is no station kind.
        QTest::newRow("no usable identity")
            << QVariant(R"({"ok":true,"session_token":"t","account":{"callsign":"K1ABC","station_identities":[{"callsign":"K1ABC"},{"callsign":" ","role":"user"},{"callsign":"X","role":"admin"}]}})")
            << 200 << 0 << "No authorized station identities are available for this account." << false;
        QTest::newRow("missing link station")
            << QVariant(R"({"ok":true,"session_token":"t","account":{"callsign":"K1ABC","station_identities":[{"callsign":"K1ABC","role":"user"}]}})")
            << 200 << 1 << "This account does not have an authorized Link Station." << true;
        // The role in capitals still counts as a link station: if it didn't, no identity would be
        // left and the warning would be the one of the row "no usable identity".
        QTest::newRow("missing repeater station")
            << QVariant(R"({"ok":true,"session_token":"t","account":{"callsign":"K1ABC","station_identities":[{"callsign":"K1ABC-L","role":"LINK"}]}})")
            << 200 << 2 << "This account does not have an authorized Repeater Station." << true;
    }

    void refusals()
    {
        QFETCH(QVariant, reply);
        QFETCH(int, status);
        QFETCH(int, kind);
        QFETCH(QString, warning);
        QFETCH(bool, password_cleared);
        const QByteArray body = reply.toString().toUtf8();
        // Replaces the default sign-in endpoint; the content type follows from the first character
        // of the body, so the HTML row is served as HTML.
        api->on("POST", "/auth/login",
                FakeWebApi::Response::bytes(status, body.startsWith('<') ? "text/html" : "application/json", body));
        LoginDialog dialog(prompts.get());
        dialog.username->setText("K1ABC");
        dialog.password->setText("pw");
        dialog.station_selector->setCurrentIndex(kind);
        dialog._sign_in();
        // The warning is what to wait for, as the dialog's result is Rejected from the start and
        // wouldn't show that the answer has arrived.
        QTRY_COMPARE(prompts->count("warning"), 1);
        QCOMPARE(prompts->last("warning")->text, warning);
        QCOMPARE(prompts->last("warning")->title, APP_NAME);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.sign_in_button->isEnabled());
        QCOMPARE(dialog.password->text().isEmpty(), password_cleared);
        // Several rows carry the token "t" in a reply that is then turned down; neither that token
        // nor the account's identities may be left behind.
        QVERIFY(dialog.session_token.isEmpty());
        QVERIFY(!settings->settings()->contains(keys::LOGIN_CACHED_STATION_IDENTITIES));
    }

    void role_less_identity_counts_as_personal()
    {
        // A record without a role isn't enough on its own, as the row "no usable identity" shows,
        // but beside a usable link record the personal sign-in goes through.
        api->on("POST", "/auth/login",
                login_reply({identity("K1ABC", QVariant()), identity("K1ABC-L", "link")}));
        LoginDialog dialog(prompts.get());
        dialog.username->setText("K1ABC");
        dialog.password->setText("pw");
        dialog.station_selector->setCurrentIndex(0);
        dialog._sign_in();
        QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(settings->settings()->value(keys::IDENTITY_ACTIVE_ROLE).toString(), QString("user"));
    }

    // The same dialog must be usable again after the account turned out to lack the chosen
    // station.
    void link_refused_then_personal_succeeds()
    {
        api->on("POST", "/auth/login", login_reply({identity("K1ABC", "user")}));
        LoginDialog dialog(prompts.get());
        dialog.username->setText("K1ABC");
        dialog.password->setText("pw");
        dialog.station_selector->setCurrentIndex(1);
        dialog._sign_in();
        // The first attempt has to be over before the next starts, since a press during a waiting
        // sign-in sends nothing.
        QTRY_COMPARE(prompts->count("warning"), 1);
        dialog.station_selector->setCurrentIndex(0);
        // The refusal for the missing link station cleared the password, so it is entered again.
        dialog.password->setText("pw");
        dialog._sign_in();
        QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
        // Two requests show that the second attempt asks the service again and doesn't reuse the
        // account from the first reply.
        QCOMPARE(api->requests_to("/auth/login").size(), 2);
    }

    void boxes_store_and_forget()
    {
        // Keep signed in alone also remembers the station and stores the token.
        {
            // Each dialog lives in a block of its own, so it is gone before the next one reads
            // what it saved.
            LoginDialog dialog(prompts.get());
            dialog.username->setText("k1abc");
            dialog.password->setText("pw");
            dialog.remember->setChecked(false);
            dialog.keep_signed_in->setChecked(true);
            dialog._sign_in();
            QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
            // The box was unticked before the sign-in; keeping the session ticks it, because the
            // stored token is looked up by the remembered callsign.
            QVERIFY(dialog.remember->isChecked());
        }
        // The entry is filed under the callsign in capitals, although "k1abc" was typed.
        QCOMPARE(store->entries.value("K1ABC"), QString("session-k1abc"));
        QCOMPARE(settings->settings()->value(keys::LOGIN_REMEMBERED_CALLSIGN).toString(), QString("K1ABC"));

        // The next dialog comes up filled in with both boxes ticked.
        {
            LoginDialog dialog(prompts.get());
            // The keep box is ticked by the store's answer, so the test waits for that before it
            // unticks the box.
            show_and_ask_the_store(dialog);
            QCOMPARE(dialog.username->text(), QString("K1ABC"));
            QVERIFY(dialog.remember->isChecked());
            QVERIFY(dialog.keep_signed_in->isChecked());
            dialog.remember->setChecked(false);
            dialog.keep_signed_in->setChecked(false);
            dialog.password->setText("pw");
            dialog._sign_in();
            QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
        }
        // Signing in with both boxes unticked removes what the earlier sign-in saved: the token
        // from the store and the callsign from the settings.
        QVERIFY(!store->entries.contains("K1ABC"));
        QVERIFY(!settings->settings()->contains(keys::LOGIN_REMEMBERED_CALLSIGN));
        // This dialog is not shown: the callsign and the remember box are filled in by the
        // constructor and need no answer from the store.
        LoginDialog empty(prompts.get());
        QCOMPARE(empty.username->text(), QString());
        QVERIFY(!empty.remember->isChecked());
    }

    // As a user does it: the box ticked by a click, the fields typed, Sign In clicked. A
    // store that refuses the token is told once and the sign-in goes on; later dialogs of the
    // run no longer offer the box, so nothing asks the store (nor the user) again.
    void a_session_that_cannot_be_kept_is_said_once()
    {
        store->fail = true;
        // Set keep to true to click the box too; the click comes before Sign In, since the sign-in
        // acts on the state of the box.
        auto sign_in_as_user = [](LoginDialog& dialog, bool click_keep) {
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QTest::mouseClick(dialog.username, Qt::LeftButton);
            QTest::keyClicks(dialog.username, "k1abc");
            QTest::mouseClick(dialog.password, Qt::LeftButton);
            QTest::keyClicks(dialog.password, "pw");
            if (click_keep) {
                QTest::mouseClick(dialog.keep_signed_in, Qt::LeftButton);
            }
            QTest::mouseClick(dialog.sign_in_button, Qt::LeftButton);
            QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
        };
        // Has to be set before the sign-in that logs it. Qt Test also fails the test if the
        // message never comes, so this checks the log line as well.
        QTest::ignoreMessage(QtWarningMsg, "Unable to store secure desktop session: store failure");
        {
            LoginDialog dialog(prompts.get());
            show_and_ask_the_store(dialog);
            QVERIFY(dialog.keep_signed_in->isEnabled());
            sign_in_as_user(dialog, true);
            // A failed check inside the lambda leaves only the lambda, so the test has to ask for
            // it here to stop.
            QVERIFY(!QTest::currentTestFailed());
            // Only the token is lost when the store refuses; the callsign is still remembered and
            // the session still works for this run.
            QVERIFY(dialog.remember->isChecked());
            QCOMPARE(dialog.session_token, QString("session-k1abc"));
        }
        QCOMPARE(prompts->count("warning"), 1);
        QVERIFY2(prompts->last("warning")->text.contains("could not keep you signed in (store failure)"),
                 qPrintable(prompts->last("warning")->text));
        QCOMPARE(store->writes, 1);

        LoginDialog again(prompts.get());
        show_and_ask_the_store(again);
        QVERIFY(!again.keep_signed_in->isEnabled());
        QVERIFY(!again.keep_signed_in->isChecked());
        QVERIFY2(again.keep_signed_in->toolTip().contains("store failure"), qPrintable(again.keep_signed_in->toolTip()));
        sign_in_as_user(again, true);
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(!again.keep_signed_in->isChecked());  // the click on a disabled box did nothing
        QCOMPARE(prompts->count("warning"), 1);
        QCOMPARE(store->writes, 1);
    }

    // The dialog is on the screen before the credential store is asked anything (its
    // answer can take half a second); the box follows the answer.
    void dialog_is_painted_before_the_store_is_asked()
    {
        settings->settings()->setValue(keys::LOGIN_REMEMBERED_CALLSIGN, "K1ABC");
        store->entries.insert("K1ABC", "session-k1abc");
        int paints = 0;
        // Minus one stands for "not asked yet", which tells that case from a question asked before
        // any paint, recorded as 0.
        int paints_when_asked = -1;
        store->when_asked = [&]() {
            // Only the first question counts; a later one would overwrite the number with a higher
            // one and hide an early question.
            if (paints_when_asked < 0) {
                paints_when_asked = paints;
            }
        };
        LoginDialog dialog(prompts.get());
        // Its contents cover the whole dialog (they scroll on a small screen): their
        // paints are what the user sees.
        PaintCounter counter(dialog.findChild<QScrollArea*>()->widget(), &paints);
        // The constructor must not touch the store, neither to see whether it is available nor to
        // read a token.
        QCOMPARE(store->availability_checks, 0);
        QCOMPARE(store->reads, 0);
        QVERIFY(!dialog.keep_signed_in->isEnabled());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY(dialog.keep_signed_in->isChecked());
        QVERIFY(dialog.keep_signed_in->isEnabled());
        // Above 0 rules out both a store that was never asked (-1) and one asked before the first
        // paint (0).
        QVERIFY2(paints_when_asked > 0, qPrintable(QString::number(paints_when_asked)));
        QCOMPARE(store->reads, 1);
        // The hook refers to locals of this test, while the store lives on after they are gone.
        store->when_asked = nullptr;
    }

    void construction_reads_settings()
    {
        // The stored role is matched without regard to case or outer blanks, so " Repeater "
        // selects the entry "repeater".
        settings->settings()->setValue(keys::IDENTITY_ACTIVE_ROLE, " Repeater ");
        {
            LoginDialog dialog(prompts.get());
            QCOMPARE(dialog.station_selector->currentData().toString(), QString("repeater"));
            QCOMPARE(dialog.windowTitle(), QString("Tarvex Sign In"));
            QCOMPARE(dialog.username->maxLength(), 254);
            QCOMPARE(dialog.password->maxLength(), 72);
            QCOMPARE(dialog.password->echoMode(), QLineEdit::Password);
        }
        // A role the selector doesn't know falls back to its first entry.
        settings->settings()->setValue(keys::IDENTITY_ACTIVE_ROLE, "moderator");
        LoginDialog dialog(prompts.get());
        QCOMPARE(dialog.station_selector->currentIndex(), 0);

        // With no store available the keep box stays off, and its tooltip must give the user some
        // reason.
        store->is_available = false;
        LoginDialog no_store(prompts.get());
        show_and_ask_the_store(no_store);
        QVERIFY(!no_store.keep_signed_in->isEnabled());
        QVERIFY(!no_store.keep_signed_in->toolTip().isEmpty());
    }

    void waiting_sign_in_says_so()
    {
        FakeWebApi::Response hanging = FakeWebApi::Response::json(200, QByteArray("{\"ok\":false,\"error\":\"Locked.\"}"));
        // The answer takes 1500 ms and the first look comes after 300 ms, so the dialog is still
        // waiting when its status line is checked.
        hanging.delay_ms = 1500;
        api->on("POST", "/auth/login", hanging);
        LoginDialog dialog(prompts.get());
        dialog.show();
        QVERIFY(!dialog.sign_in_status->isVisible());
        dialog.username->setText("K1ABC");
        dialog.password->setText("pw");
        dialog._sign_in();
        QTest::qWait(300);
        QVERIFY(dialog.sign_in_status->isVisible());
        QCOMPARE(dialog.sign_in_status->text(), QString("Signing in, waiting for the account service…"));
        QVERIFY(!dialog.sign_in_button->isEnabled());
        // The password is filled in again so that the second press is stopped by the waiting
        // sign-in and not by the check for an empty password.
        dialog.password->setText("pw");
        dialog._sign_in();  // a second press while waiting sends nothing more
        // Counts prompts of every sort, so an extra box from the second press would show up here
        // too.
        QTRY_COMPARE_WITH_TIMEOUT(prompts->calls.size(), 1, 10000);
        QCOMPARE(prompts->last("warning")->text, QString("Locked."));
        QVERIFY(!dialog.sign_in_status->isVisible());
        QVERIFY(dialog.sign_in_button->isEnabled());
        QCOMPARE(api->requests_to("/auth/login").size(), 1);
    }

    // A sign-in answered with no pause and no end: the user hears at once that the
    // service cannot be reached and may try again, and the program stays small.
    void flooded_sign_in_is_refused_at_the_cap_data()
    {
        // Three ways to send a body without end: many chunks, a single chunk that never finishes,
        // and plain bytes with no length given, where only closing the connection would mark the
        // end.
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("one_chunk");
        QTest::newRow("chunks") << true << false;
        QTest::newRow("one huge chunk") << true << true;
        QTest::newRow("no length") << false << false;
    }

    void flooded_sign_in_is_refused_at_the_cap()
    {
        QFETCH(bool, chunked);
        QFETCH(bool, one_chunk);
        if (one_chunk && qEnvironmentVariableIsSet("TARVEX_WEB_API_HTTP_THROUGH_QT")) {
            QSKIP("Qt reads one endless chunk from a plain socket without bound");
        }
        // The JSON string opened here is never closed, so no part of the flood is a complete
        // answer.
        FakeWebApi::Response flood = FakeWebApi::Response::json(200, QByteArray("{\"ok\":true,\"x\":\""));
        flood.endless = true;
        flood.chunked = chunked;
        flood.one_huge_chunk = one_chunk;
        flood.omit_content_length = !chunked;
        api->on("POST", "/auth/login", flood);
        // Notes the moment when as many bytes as the client's limit have been sent, which the time
        // after the cap is measured from.
        api->mark_endless_bytes(WEB_API_MAX_BODY_BYTES);
        LoginDialog dialog(prompts.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.username->setText("K1ABC");
        dialog.password->setText("pw");
        // Reset once the window is up, so the peak covers the sign-in and not an earlier high from
        // starting up.
        test::reset_peak_resident();
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(dialog.sign_in_button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(prompts->count("warning"), 1, 30000);
        const qint64 elapsed = clock.elapsed();
        QElapsedTimer now;
        // Started only to read the clock: its reference time is the present moment, comparable
        // with the mark kept by the service.
        now.start();
        const qint64 after_cap_ms = now.msecsSinceReference() - api->endless_mark_ms();
        const qint64 sent = api->endless_bytes_sent();
        const qint64 peak_kb = test::peak_resident_kb();
        qInfo("sign-in dialog told the user after %lld ms (%lld ms after the cap was sent), %lld bytes sent, "
              "peak resident %lld kB",
              elapsed, after_cap_ms, sent, peak_kb);
        // An answer over the limit is told as a failure to reach the service, not as an invalid
        // response.
        QCOMPARE(prompts->last("warning")->text, QString("Could not reach the Tarvex account service."));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.sign_in_button->isEnabled());
        QVERIFY(dialog.session_token.isEmpty());
        // Refused at the cap, not at the flood's end: the server sends until the program
        // closes, at loopback speed gigabytes a second, so a program that read on past the
        // cap would have let it send far more than this. (How soon the user was told is
        // printed above; a busy machine stretches it.)
        QVERIFY2(sent < 64 * 1024 * 1024, qPrintable(QString::number(sent)));
#if !defined(__SANITIZE_ADDRESS__)
        // A peak of 0 or less means there is no measurement, and the bound of 100 MB is passed
        // over. It is left out under AddressSanitizer, whose own bookkeeping adds to resident
        // memory.
        if (peak_kb > 0) {
            QVERIFY2(peak_kb < 100 * 1024, qPrintable(QString::number(peak_kb)));
        }
#endif
    }

    void a_refused_sign_in_leaves_the_dialog_its_size()
    {
        FakeWebApi::Response slow = FakeWebApi::Response::json(200, QByteArray("{\"ok\":false,\"error\":\"Wrong password.\"}"));
        // The delay keeps the dialog waiting long enough to see the status line and the growth in
        // height before the refusal comes.
        slow.delay_ms = 800;
        api->on("POST", "/auth/login", slow);
        LoginDialog dialog(prompts.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QSize before = dialog.size();
        // A second round shows room that was not given back after the first, or that adds up with
        // each attempt.
        for (int attempt = 0; attempt < 2; ++attempt) {
            dialog.username->setText("K1ABC");
            dialog.password->setText("pw");
            dialog._sign_in();
            QTRY_VERIFY(dialog.sign_in_status->isVisible());
            // The waiting line takes room of its own while it shows.
            QTRY_VERIFY(dialog.height() > before.height());
            // The prompts are counted over both rounds, so round 0 waits for one call and round 1
            // for two.
            QTRY_COMPARE_WITH_TIMEOUT(prompts->calls.size(), attempt + 1, 10000);
            QCOMPARE(prompts->last("warning")->text, QString("Wrong password."));
            // The waiting line's room is given back by the layout, which runs queued.
            QTRY_COMPARE(dialog.size(), before);
        }
    }

    void input_checks()
    {
        LoginDialog dialog(prompts.get());
        // Blanks alone count as no callsign. The warning comes from within _sign_in() itself, so
        // it can be read at once without waiting.
        dialog.username->setText("   ");
        dialog.password->setText("pw");
        dialog._sign_in();
        QCOMPARE(prompts->last("warning")->text, QString("Enter your callsign or registered email."));
        dialog.username->setText("K1ABC");
        dialog.password->clear();
        dialog._sign_in();
        QCOMPARE(prompts->last("warning")->text, QString("Enter a password."));
        // Both checks stop the sign-in before anything is sent.
        QCOMPARE(api->requests().size(), 0);
    }

    void password_recovery()
    {
        LoginDialog dialog(prompts.get());
        dialog.username->setText(" k1abc ");
        // Each recovery request takes one answer from the front of the queue, so these two serve
        // the next two calls; neither may lead to a request.
        prompts->text_answers.enqueue(QString());   // cancelled
        prompts->text_answers.enqueue("   ");       // blanks only
        dialog._request_password_reset();
        dialog._request_password_reset();
        QCOMPARE(api->requests().size(), 0);
        QCOMPARE(prompts->last("get_text")->title, QString("Recover callsign or password"));

        // The blanks around the address are trimmed before it is sent, as the identifier checked
        // below shows.
        prompts->text_answers.enqueue(" k1abc@example.org ");
        dialog._request_password_reset();
        QVERIFY(!dialog.forgot_button->isEnabled());
        QTRY_COMPARE(prompts->count("information"), 1);
        QCOMPARE(prompts->last("information")->title, QString("Check your email"));
        QCOMPARE(prompts->last("information")->text, QString("Check your registered email."));
        QCOMPARE(api->last_request().json().toObject().value("identifier").toString(), QString("k1abc@example.org"));
        QVERIFY(dialog.forgot_button->isEnabled());

        // Unlike a refused sign-in, whose error text is shown as it came, a failed recovery gets a
        // fixed message and the service's own text stays hidden.
        api->on("POST", "/password-reset/request",
                FakeWebApi::Response::json(400, QByteArray(R"({"ok":false,"error":"internal detail"})")));
        prompts->text_answers.enqueue("K1ABC");
        dialog._request_password_reset();
        QTRY_COMPARE(prompts->count("warning"), 1);
        QCOMPARE(prompts->last("warning")->text, QString("Password recovery is temporarily unavailable."));
    }

    void registration_page()
    {
        LoginDialog dialog(prompts.get());
        // Answering no must leave the browser alone; only a yes opens the page.
        prompts->question_answers.enqueue(false);
        dialog._show_registration();
        QCOMPARE(prompts->opened_urls.size(), 0);
        QCOMPARE(prompts->last("question")->title, QString("Create your Tarvex account"));

        prompts->question_answers.enqueue(true);
        dialog._show_registration();
        QCOMPARE(prompts->opened_urls, QList<QUrl>{QUrl(registration_page_url())});
        QVERIFY(registration_page_url().endsWith("/register"));

        prompts->question_answers.enqueue(true);
        // When the browser can't be opened, the warning carries the page's address, so the user
        // can still get there by hand.
        prompts->open_url_result = false;
        dialog._show_registration();
        QCOMPARE(prompts->last("warning")->text,
                 QString("The browser could not be opened. Visit ") + registration_page_url());
    }

private:
    std::shared_ptr<test::MemoryCredentialStore> store;
    std::unique_ptr<test::TempSettings> settings;
    std::unique_ptr<FakeWebApi> api;
    std::unique_ptr<test::FakePrompts> prompts;
};

// The include after this is needed because the class with Q_OBJECT is defined in a source file:
// its meta-object code has to be compiled together with it.
TARVEX_TEST_MAIN(LoginDialogTest)
#include "tst_login_dialog.moc"
