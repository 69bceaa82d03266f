#pragma once
// The session token's home: one secret per upper-case callsign in the desktop's
// credential store. Production uses QtKeychain over the Secret Service and never its
// insecure fallback; when no service answers the store counts as absent, and so it does
// when answering would start one (a bus, a keyring daemon) or the keyring would first ask
// for a new password.

#include <QString>
#include <memory>

namespace tarvex {

inline const QString SESSION_KEYRING_SERVICE = QStringLiteral("Tarvex Desktop Session");

class CredentialStore {
public:
    enum class Result { Ok, NotFound, Failed };

    virtual ~CredentialStore() = default;
    virtual bool available() = 0;
    virtual Result store(const QString& user, const QString& secret, QString* error) = 0;
    virtual Result load(const QString& user, QString* secret, QString* error) = 0;
    virtual Result remove(const QString& user, QString* error) = 0;
};

class KeychainCredentialStore final : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service = SESSION_KEYRING_SERVICE);
    // Probes the service once, on first use.
    bool available() override;
    Result store(const QString& user, const QString& secret, QString* error) override;
    Result load(const QString& user, QString* secret, QString* error) override;
    Result remove(const QString& user, QString* error) override;

private:
    QString service_;
    int available_ = -1;
};

// The store the program uses; tests install an in-memory one (which also forgets a
// failure to store).
CredentialStore& credential_store();
void set_credential_store(std::shared_ptr<CredentialStore> store);

// error: the store's reason when it fails (the failure is logged either way).
bool _store_secure_session(const QString& callsign, const QString& session_token, QString* error = nullptr);
QString _load_secure_session(const QString& callsign);
void _delete_secure_session(const QString& callsign);

// Whether the sign-in offers to keep the session: the store is available and has not
// failed to store one in this run (why: that failure's reason).
bool secure_session_offered(QString* why = nullptr);

}  // namespace tarvex
