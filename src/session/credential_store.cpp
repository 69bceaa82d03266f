/*
 * Keeps one session token per callsign in the desktop's keychain and remembers when saving one
 * went wrong. The free functions at the end normalise the callsign, ask the current store whether
 * it is available and only then call it; KeychainCredentialStore turns each call into a QtKeychain
 * job that run_job waits for. Two function statics hold the shared state, the current store and
 * the text of the last failed save, and set_credential_store resets both.
 */
#include "session/credential_store.h"

#include "session/constants.h"
#include "session/session_log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>

namespace tarvex {

namespace {

// Runs one keychain job to completion. Jobs talk to D-Bus asynchronously, so a
// local event loop waits for the answer; the timer bounds a service that hangs, and
// a job that outlives its wait deletes itself when it finally ends.
template <typename Job, typename Read>
CredentialStore::Result run_job(Job* job, QString* error, Read read)
{
    // The job is read after the loop has ended (error(), errorString(), the secret), so it must
    // not delete itself when it finishes.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    bool done = false;
    QEventLoop loop;
    // The slot writes to locals of this call; with the loop as context object the connection
    // cannot outlive them.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&done, &loop]() {
        done = true;
        loop.quit();
    });
    // Bounds the wait to 10 seconds. The loop is the context here too, so a timer still pending
    // after an early answer dies with it.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    job->start();
    // A job may finish inside start(). Its quit() would then come before exec() and have no
    // effect, and the loop would sit there until the timer fires.
    if (!done) {
        // While this waits, the thread's other events are delivered as well, so code reached from
        // them can run before the caller gets its result.
        loop.exec();
    }
    if (!done) {
        // Ownership passes to the job itself: the slot is cut off first because its captures are
        // about to go out of scope, then self-deletion is turned on for the late finish.
        QObject::disconnect(job, nullptr, &loop, nullptr);
        job->setAutoDelete(true);
        if (error) {
            *error = QStringLiteral("The credential store did not answer.");
        }
        return CredentialStore::Result::Failed;
    }
    // The job has finished, so this call owns it and frees it on every path below, after `read`
    // has taken what it needs.
    std::unique_ptr<Job> owned(job);
    switch (job->error()) {
    case QKeychain::NoError:
        read(*job);
        return CredentialStore::Result::Ok;
    // A missing entry is an answer, not a failure, so `error` stays untouched.
    case QKeychain::EntryNotFound:
        return CredentialStore::Result::NotFound;
    default:
        if (error) {
            *error = job->errorString();
        }
        return CredentialStore::Result::Failed;
    }
}

// For write and delete jobs, which bring back nothing but their outcome.
template <typename Job>
CredentialStore::Result run_job(Job* job, QString* error)
{
    return run_job(job, error, [](Job&) {});
}

// Whether a store already runs that can keep a session without asking anything first.
// Neither a bus nor a service is started for the question: without a session bus one
// would be autolaunched, and a keyring started on demand has no keyring to write to,
// so it asks for a new keyring password and its daemons stay after the program.
bool credential_service_running(QString* why)
{
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") &&
        !QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus"))) {
        *why = QStringLiteral("no session bus");
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        *why = QStringLiteral("the session bus does not answer");
        return false;
    }
    const QString secrets = QStringLiteral("org.freedesktop.secrets");
    // Asking the bus for the name's owner does not start the service, whereas a method call to an
    // unowned name could. A registered Secret Service decides alone: if it fails below, the
    // wallets are not tried.
    if (bus.interface()->isServiceRegistered(secrets)) {
        QDBusMessage ask = QDBusMessage::createMethodCall(secrets, QStringLiteral("/org/freedesktop/secrets"),
                                                          QStringLiteral("org.freedesktop.Secret.Service"),
                                                          QStringLiteral("ReadAlias"));
        ask << QStringLiteral("default");
        // A direct blocking call, limited to 5 seconds and separate from the limit in run_job.
        const QDBusMessage reply = bus.call(ask, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            *why = QStringLiteral("the Secret Service does not answer");
            return false;
        }
        // The Secret Service answers ReadAlias with the path "/" when the alias points to no
        // collection.
        if (reply.arguments().constFirst().value<QDBusObjectPath>().path() == QStringLiteral("/")) {
            *why = QStringLiteral("the Secret Service has no default keyring");
            return false;
        }
        return true;
    }
    // For a wallet service, being registered is enough at this stage; the trial read in
    // available() follows either way.
    for (const char* wallet : {"org.kde.kwalletd6", "org.kde.kwalletd5", "org.kde.kwalletd"}) {
        if (bus.interface()->isServiceRegistered(QString::fromLatin1(wallet))) {
            return true;
        }
    }
    *why = QStringLiteral("no Secret Service is running");
    return false;
}

// Set by a store that failed: the box is not offered again in this run.
QString& failed_store_error()
{
    static QString error;
    return error;
}

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : service_(std::move(service)) {}

bool KeychainCredentialStore::available()
{
    if (!optional_libraries().credential_store) {
        return false;
    }
    // -1 means not asked yet. Both outcomes are kept for the life of the object, so a service that
    // starts later is not noticed.
    if (available_ < 0) {
        QString error;
        available_ = credential_service_running(&error) ? 1 : 0;
        if (available_) {
            auto* job = new QKeychain::ReadPasswordJob(service_);
            job->setKey(QStringLiteral("__tarvex_probe__"));
            // The key need not exist: NotFound proves that the store answers, and only Failed
            // counts as unavailable.
            available_ = run_job(job, &error) == Result::Failed ? 0 : 1;
        }
        if (!available_) {
            qCInfo(session_log).noquote() << "Secure session storage is unavailable:" << error;
        }
    }
    return available_ == 1;
}

CredentialStore::Result KeychainCredentialStore::store(const QString& user, const QString& secret, QString* error)
{
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setKey(user);
    job->setTextData(secret);
    return run_job(job, error);
}

CredentialStore::Result KeychainCredentialStore::load(const QString& user, QString* secret, QString* error)
{
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(user);
    // The reader runs only after a successful job, so `secret` keeps its old value on NotFound and
    // Failed.
    return run_job(job, error, [secret](QKeychain::ReadPasswordJob& done) {
        if (secret) {
            *secret = done.textData();
        }
    });
}

CredentialStore::Result KeychainCredentialStore::remove(const QString& user, QString* error)
{
    auto* job = new QKeychain::DeletePasswordJob(service_);
    job->setKey(user);
    return run_job(job, error);
}

namespace {
std::shared_ptr<CredentialStore>& store_slot()
{
    static std::shared_ptr<CredentialStore> store = std::make_shared<KeychainCredentialStore>();
    return store;
}
}  // namespace

CredentialStore& credential_store()
{
    // The reference is good only until set_credential_store replaces the store, so fetch it anew
    // instead of keeping it.
    return *store_slot();
}

void set_credential_store(std::shared_ptr<CredentialStore> store)
{
    failed_store_error().clear();
    // Null brings back a fresh keychain store, which probes again on first use.
    store_slot() = store ? std::move(store) : std::make_shared<KeychainCredentialStore>();
}

bool _store_secure_session(const QString& callsign, const QString& session_token, QString* error)
{
    // Saving, loading and deleting must all form the key this way, or an entry is not found again:
    // " ab1cd " becomes "AB1CD".
    const QString user = callsign.trimmed().toUpper();
    // These cases return false without filling `error` or recording a failure, so the offer to
    // keep the session is not withdrawn.
    if (user.isEmpty() || session_token.isEmpty() || !credential_store().available()) {
        return false;
    }
    QString why;
    if (credential_store().store(user, session_token, &why) != CredentialStore::Result::Ok) {
        qCWarning(session_log).noquote() << QStringLiteral("Unable to store secure desktop session: %1").arg(why);
        // Must never be empty, since secure_session_offered reads an empty text as no failure.
        failed_store_error() = why.isEmpty() ? QStringLiteral("the credential store refused it") : why;
        if (error) {
            *error = failed_store_error();
        }
        return false;
    }
    return true;
}

bool secure_session_offered(QString* why)
{
    // Checked first, so that after a failed save the store is not even asked.
    if (!failed_store_error().isEmpty()) {
        if (why) {
            *why = failed_store_error();
        }
        return false;
    }
    return credential_store().available();
}

QString _load_secure_session(const QString& callsign)
{
    const QString user = callsign.trimmed().toUpper();
    if (user.isEmpty() || !credential_store().available()) {
        return QString();
    }
    QString secret;
    QString error;
    switch (credential_store().load(user, &secret, &error)) {
    case CredentialStore::Result::Ok:
        return secret;
    case CredentialStore::Result::NotFound:
        return QString();
    case CredentialStore::Result::Failed:
        qCWarning(session_log).noquote() << QStringLiteral("Unable to load secure desktop session: %1").arg(error);
        return QString();
    }
    return QString();
}

void _delete_secure_session(const QString& callsign)
{
    const QString user = callsign.trimmed().toUpper();
    if (user.isEmpty() || !credential_store().available()) {
        return;
    }
    // Deletion is best effort: neither the outcome nor the reason reaches the caller.
    QString ignored;
    credential_store().remove(user, &ignored);
}

}  // namespace tarvex
