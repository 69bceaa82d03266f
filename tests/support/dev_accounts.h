#pragma once
// Accounts of the development server: who may sign in, their station identities and
// public profiles, and the sessions, voice-server tickets and profile photos handed out
// while it runs. Everything lives in memory for one run. Passwords are never read from
// a file: each run gives every account a fresh random one (or a test sets one), and
// only a salted hash of it is kept. Not thread-safe: the server uses it from one thread.

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

namespace tarvex::test {

// A message of the development server: `fields` with its "type".
inline QJsonObject typed(const char* type, QJsonObject fields = {})
{
    fields.insert(QStringLiteral("type"), QLatin1String(type));
    return fields;
}

struct DevIdentity {
    QString callsign;  // upper case; the personal station, or with "-L" / "-R"
    QString role;      // "user", "link" or "repeater"
    QString display_name;
    // Public profile, changed by the profile endpoint and presence updates.
    QString city_state;
    QString country;
    QString public_email;
    QString station_type = QStringLiteral("internet");
    QString status = QStringLiteral("available");
};

struct DevAccount {
    QString account_id;
    QString email;
    QString callsign;  // upper case
    QString country;
    QString location;
    QString full_name;
    QString verification_status;
    QList<DevIdentity> identities;
    QJsonObject preferences;  // as the client last sent them

    const DevIdentity* identity(const QString& station) const;
    DevIdentity* identity(const QString& station);
};

struct DevTicket {
    QString account_id;
    QString station;  // upper case
};

class DevAccounts {
public:
    using SteadyClock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds TICKET_LIFETIME{60};

    // Reads {"accounts": [...], "announcements": [...], "channels": [...]}. Each account needs a
    // callsign; identities default to the personal station alone. nullopt with a
    // reason when the text is not such a file.
    static std::optional<DevAccounts> from_json(const QByteArray& json, QString* error = nullptr);
    static std::optional<DevAccounts> from_file(const QString& path, QString* error = nullptr);

    void add_account(DevAccount account);
    const QList<DevAccount>& accounts() const { return accounts_; }

    // Gives every account a new random password; returns callsign -> password, to be
    // shown once to whoever starts the server.
    QList<QPair<QString, QString>> assign_random_passwords();
    void set_password(const QString& callsign, const QString& password);

    // Sign-in by callsign or e-mail (any case). A new session token, or nothing.
    std::optional<QString> sign_in(const QString& identifier, const QString& password);
    void sign_out(const QString& session_token);
    const DevAccount* account_for_token(const QString& session_token) const;
    DevAccount* account_for_token(const QString& session_token);
    DevAccount* account_by_id(const QString& account_id);
    const DevAccount* account_by_id(const QString& account_id) const;
    int session_count() const { return static_cast<int>(sessions_.size()); }

    // A one-time ticket for a station of the session's account; nullopt when the
    // station is not one of them.
    std::optional<QString> issue_ticket(const QString& session_token, const QString& station);
    // Takes the ticket out; nullopt when unknown or older than TICKET_LIFETIME.
    std::optional<DevTicket> redeem_ticket(const QString& ticket);

    // The account as the login and restore replies carry it.
    static QJsonObject account_record(const DevAccount& account);

    QJsonArray announcements() const { return announcements_; }
    void set_announcements(const QJsonArray& announcements) { announcements_ = announcements; }
    // Community channels beside the built-in ones, as channel records; each names its
    // owner by account callsign in "owner_callsign".
    QJsonArray channels() const { return channels_; }
    void set_channels(const QJsonArray& channels) { channels_ = channels; }

    void set_photo(const QString& callsign, const QByteArray& png) { photos_.insert(callsign.toUpper(), png); }
    std::optional<QByteArray> photo(const QString& callsign) const;

    // For tests: moves the ticket clock forward.
    void advance_ticket_clock(std::chrono::seconds by) { clock_offset_ += by; }

private:
    struct PasswordHash {
        QByteArray salt;
        QByteArray digest;
    };
    struct TicketGrant {
        DevTicket ticket;
        SteadyClock::time_point issued;
    };

    DevAccount* find_by_identifier(const QString& identifier);
    SteadyClock::time_point now() const { return SteadyClock::now() + clock_offset_; }

    QList<DevAccount> accounts_;
    QHash<QString, PasswordHash> passwords_;  // account id -> hash
    QHash<QString, QString> sessions_;        // token -> account id
    QHash<QString, TicketGrant> tickets_;
    QHash<QString, QByteArray> photos_;  // upper-case callsign -> PNG
    QJsonArray announcements_;
    QJsonArray channels_;
    SteadyClock::duration clock_offset_{0};
};

// A random secret of `bytes` bytes as lower-case hexadecimal.
QString random_secret(int bytes = 24);

}  // namespace tarvex::test
