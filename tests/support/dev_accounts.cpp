/*
 * Keeps developer accounts in memory and answers sign-in, ticket, profile and photo lookups from
 * them. Accounts come from JSON or are added one by one, and a password must be set before sign_in
 * can succeed for an account. Sign_in turns a callsign or email plus password into a session
 * token; issue_ticket turns that token and one of the account's stations into a short-lived
 * ticket, which redeem_ticket accepts once. Passwords, sessions and tickets all refer to an
 * account by its account_id, so that id ties the tables together.
 */
#include "support/dev_accounts.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <utility>

namespace tarvex::test {

namespace {

QByteArray random_bytes(int count)
{
    // Left uninitialized because the loop below writes every byte; bounded(256) excludes its upper
    // limit, so values run from 0 to 255.
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator* random = QRandomGenerator::system();
    for (char& byte : bytes) {
        byte = static_cast<char>(random->bounded(256));
    }
    return bytes;
}

// The salt goes before the UTF-8 password. set_password and sign_in both come through here, so a
// change of order or encoding applies to both alike.
QByteArray digest_of(const QByteArray& salt, const QString& password)
{
    return QCryptographicHash::hash(salt + password.toUtf8(), QCryptographicHash::Sha256);
}

// Compares without stopping at the first difference.
bool same_bytes(const QByteArray& a, const QByteArray& b)
{
    // Differing lengths end the comparison here, which also keeps b.at(i) within range in the
    // loop.
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // XOR gives zero only for equal bytes, and OR keeps every bit once set: 0x41 against 0x43
        // leaves 0x02, which no later byte can clear.
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    }
    return difference == 0;
}

// The fallback covers a missing key or a non-string value. A string that is present but blank
// comes back empty, not as the fallback.
QString text(const QJsonObject& object, const char* key, const QString& fallback = QString())
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString().trimmed() : fallback;
}

}  // namespace

QString random_secret(int bytes)
{
    // Hex doubles the length, so 16 bytes become 32 characters.
    return QString::fromLatin1(random_bytes(bytes).toHex());
}

// The result points into identities, so adding or removing an identity may leave it dangling. Only
// the argument is trimmed; stored callsigns are compared as they are.
const DevIdentity* DevAccount::identity(const QString& station) const
{
    for (const DevIdentity& one : identities) {
        if (one.callsign.compare(station.trimmed(), Qt::CaseInsensitive) == 0) {
            return &one;
        }
    }
    return nullptr;
}

DevIdentity* DevAccount::identity(const QString& station)
{
    // as_const picks the const overload; without it this method would call itself forever. The
    // cast is sound because the object here is not const.
    return const_cast<DevIdentity*>(std::as_const(*this).identity(station));
}

// Builds the whole set before returning it, so the first bad account discards everything and the
// caller never gets a partial list.
std::optional<DevAccounts> DevAccounts::from_json(const QByteArray& json, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error) {
            *error = why;
        }
        return std::nullopt;
    };
    QJsonParseError parse_error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !doc.isObject()) {
        return fail(QStringLiteral("not a JSON object: %1").arg(parse_error.errorString()));
    }
    const QJsonObject root = doc.object();
    if (!root.value(QLatin1String("accounts")).isArray()) {
        return fail(QStringLiteral("\"accounts\" must be a list"));
    }
    DevAccounts accounts;
    for (const QJsonValue& item : root.value(QLatin1String("accounts")).toArray()) {
        // An item that is not an object becomes an empty record and then fails the callsign check
        // below.
        const QJsonObject record = item.toObject();
        DevAccount account;
        account.callsign = text(record, "callsign").toUpper();
        if (account.callsign.isEmpty()) {
            return fail(QStringLiteral("every account needs a callsign"));
        }
        // With no account_id given, K1ABC gets "acct-k1abc".
        account.account_id = text(record, "account_id", QStringLiteral("acct-") + account.callsign.toLower());
        account.email = text(record, "email");
        account.country = text(record, "country");
        account.location = text(record, "location");
        account.full_name = text(record, "full_name");
        account.verification_status = text(record, "verification_status", QStringLiteral("verified"));
        // What the server already keeps for the client, e.g. its copy of the alert switches.
        account.preferences = record.value(QLatin1String("preferences")).toObject();
        for (const QJsonValue& entry : record.value(QLatin1String("station_identities")).toArray()) {
            const QJsonObject fields = entry.toObject();
            DevIdentity identity;
            identity.callsign = text(fields, "callsign").toUpper();
            // A nameless identity is skipped, whereas a nameless account fails the load.
            if (identity.callsign.isEmpty()) {
                continue;
            }
            identity.role = text(fields, "role", QStringLiteral("user")).toLower();
            identity.display_name = text(fields, "display_name");
            // Location and country of the account stand in for missing ones, so both must be read
            // before this loop.
            identity.city_state = text(fields, "city_state", account.location);
            identity.country = text(fields, "country", account.country);
            account.identities.append(identity);
        }
        // Makes sure the account can act as its own callsign. If K1ABC lists only K2ABC, an entry
        // for K1ABC is put first with the role "user".
        if (!account.identity(account.callsign)) {
            account.identities.prepend(
                DevIdentity{account.callsign, QStringLiteral("user"), account.full_name, account.location, account.country,
                            QString()});
        }
        // Runs before add_account, so the new account is compared only with earlier ones and not
        // with itself.
        for (const DevAccount& other : accounts.accounts_) {
            for (const DevIdentity& identity : account.identities) {
                if (other.identity(identity.callsign) || other.account_id == account.account_id) {
                    return fail(QStringLiteral("%1 appears in two accounts").arg(identity.callsign));
                }
            }
        }
        accounts.add_account(account);
    }
    // Both lists are optional: a missing or non-array value gives an empty array.
    accounts.announcements_ = root.value(QLatin1String("announcements")).toArray();
    accounts.channels_ = root.value(QLatin1String("channels")).toArray();
    return accounts;
}

std::optional<DevAccounts> DevAccounts::from_file(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) {
            *error = file.errorString();
        }
        return std::nullopt;
    }
    return from_json(file.readAll(), error);
}

void DevAccounts::add_account(DevAccount account)
{
    accounts_.append(std::move(account));
}

// The returned pairs are the only place the plain passwords remain, since passwords_ keeps just
// salt and digest. Calling it again replaces every password.
QList<QPair<QString, QString>> DevAccounts::assign_random_passwords()
{
    QList<QPair<QString, QString>> given;
    for (const DevAccount& account : accounts_) {
        // Twelve characters a person can type, without look-alikes.
        static const QString alphabet = QStringLiteral("abcdefghjkmnpqrstuvwxyz23456789");
        QString password;
        for (int i = 0; i < 12; ++i) {
            password.append(alphabet.at(QRandomGenerator::system()->bounded(static_cast<int>(alphabet.size()))));
        }
        set_password(account.callsign, password);
        given.append({account.callsign, password});
    }
    return given;
}

void DevAccounts::set_password(const QString& callsign, const QString& password)
{
    for (const DevAccount& account : accounts_) {
        if (account.callsign.compare(callsign, Qt::CaseInsensitive) == 0) {
            // A fresh salt on each call gives equal passwords different digests. Insert replaces
            // the account's previous entry, and an unknown callsign changes nothing.
            const QByteArray salt = random_bytes(16);
            passwords_.insert(account.account_id, PasswordHash{salt, digest_of(salt, password)});
        }
    }
}

// Returns a pointer into accounts_, so don't hold it across add_account, which may move the
// elements.
DevAccount* DevAccounts::find_by_identifier(const QString& identifier)
{
    const QString wanted = identifier.trimmed();
    if (wanted.isEmpty()) {
        return nullptr;
    }
    for (DevAccount& account : accounts_) {
        if (account.callsign.compare(wanted, Qt::CaseInsensitive) == 0
            || (!account.email.isEmpty() && account.email.compare(wanted, Qt::CaseInsensitive) == 0)) {
            return &account;
        }
    }
    return nullptr;
}

std::optional<QString> DevAccounts::sign_in(const QString& identifier, const QString& password)
{
    const DevAccount* account = find_by_identifier(identifier);
    if (!account) {
        return std::nullopt;
    }
    const auto hash = passwords_.constFind(account->account_id);
    // The end check must come first, as hash can't be dereferenced for an account without a
    // password. Unknown account, unset password and wrong password all give the same empty result.
    if (hash == passwords_.constEnd() || !same_bytes(digest_of(hash->salt, password), hash->digest)) {
        return std::nullopt;
    }
    const QString token = random_secret();
    // Sessions are keyed by token, so one account can be signed in several times at once, and
    // sign_out ends just the one session.
    sessions_.insert(token, account->account_id);
    return token;
}

void DevAccounts::sign_out(const QString& session_token)
{
    sessions_.remove(session_token);
}

const DevAccount* DevAccounts::account_by_id(const QString& account_id) const
{
    for (const DevAccount& account : accounts_) {
        if (account.account_id == account_id) {
            return &account;
        }
    }
    return nullptr;
}

DevAccount* DevAccounts::account_by_id(const QString& account_id)
{
    return const_cast<DevAccount*>(std::as_const(*this).account_by_id(account_id));
}

const DevAccount* DevAccounts::account_for_token(const QString& session_token) const
{
    const auto session = sessions_.constFind(session_token);
    // The session stores an id rather than a pointer, so it stays usable when accounts_ grows.
    return session == sessions_.constEnd() ? nullptr : account_by_id(session.value());
}

DevAccount* DevAccounts::account_for_token(const QString& session_token)
{
    return const_cast<DevAccount*>(std::as_const(*this).account_for_token(session_token));
}

std::optional<QString> DevAccounts::issue_ticket(const QString& session_token, const QString& station)
{
    const DevAccount* account = account_for_token(session_token);
    // An unknown token and a station outside the account both end as a null identity, so one check
    // covers them.
    const DevIdentity* identity = account ? account->identity(station) : nullptr;
    if (!identity) {
        return std::nullopt;
    }
    // Tickets nobody redeemed are dropped as they age.
    const auto now_point = now();
    for (auto it = tickets_.begin(); it != tickets_.end();) {
        // Erase returns the next valid iterator, so the loop must not advance again after it. A
        // ticket aged exactly TICKET_LIFETIME is kept, matching the test in redeem_ticket.
        it = now_point - it->issued > TICKET_LIFETIME ? tickets_.erase(it) : std::next(it);
    }
    const QString ticket = random_secret();
    // Stores the callsign as the identity spells it, not as the caller typed it.
    tickets_.insert(ticket, TicketGrant{DevTicket{account->account_id, identity->callsign}, now_point});
    return ticket;
}

std::optional<DevTicket> DevAccounts::redeem_ticket(const QString& ticket)
{
    const auto grant = tickets_.find(ticket);
    if (grant == tickets_.end()) {
        return std::nullopt;
    }
    // Copied first because erase invalidates the iterator. Erasing before the age check uses up
    // the ticket on its first attempt, even when it turns out to be expired.
    const TicketGrant found = grant.value();
    tickets_.erase(grant);
    if (now() - found.issued > TICKET_LIFETIME) {
        return std::nullopt;
    }
    return found.ticket;
}

QJsonObject DevAccounts::account_record(const DevAccount& account)
{
    QJsonArray identities;
    for (const DevIdentity& identity : account.identities) {
        QJsonObject record{{"callsign", identity.callsign},
                           {"role", identity.role},
                           {"display_name", identity.display_name}};
        // The public profile rides along where it is known, so My Profile opens filled in
        // (the client takes an empty member over its own stored copy, so none is sent).
        for (const auto& [name, value] : {std::pair{"city_state", &identity.city_state},
                                          std::pair{"country", &identity.country},
                                          std::pair{"public_email", &identity.public_email}}) {
            if (!value->isEmpty()) {
                record.insert(QLatin1String(name), *value);
            }
        }
        identities.append(record);
    }
    // Can be null for an account passed straight to add_account, which does not add the own
    // identity as from_json does.
    const DevIdentity* own = account.identity(account.callsign);
    return QJsonObject{{"account_id", account.account_id},
                       {"email", account.email},
                       {"callsign", account.callsign},
                       {"country", account.country},
                       {"location", account.location},
                       {"full_name", account.full_name},
                       {"verification_status", account.verification_status},
                       {"station_identities", identities},
                       {"public_email", own ? own->public_email : QString()}};
}

std::optional<QByteArray> DevAccounts::photo(const QString& callsign) const
{
    // Only the argument is upper-cased, so photos_ must be keyed by upper-case callsigns for a
    // match.
    const auto found = photos_.constFind(callsign.toUpper());
    if (found == photos_.constEnd()) {
        return std::nullopt;
    }
    return found.value();
}

}  // namespace tarvex::test
