#pragma once
// Friendships of the development server: requests, answers, removals and the user
// search, between accounts. A personal station and its -L and -R identities share the
// account's friendships, so everything here goes by account; the voice server delivers
// each message to every signed-in station of the account it is addressed to. Presence
// comes from the voice server through the status lookup. Memory only; one thread.

#include "support/dev_accounts.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>

namespace tarvex::test {

struct DevAccountDelivery {
    QString account_id;
    QJsonObject message;
};

class DevFriends {
public:
    // "available", "busy" or "offline" for an account.
    using StatusLookup = std::function<QString(const QString& account_id)>;

    explicit DevFriends(const DevAccounts& accounts) : accounts_(accounts) {}
    void set_status_lookup(StatusLookup lookup) { status_of_ = std::move(lookup); }

    // The friend_state message for the account.
    QJsonObject state_of(const QString& account_id) const;
    bool are_friends(const QString& account_id, const QString& other_id) const;

    // Each step returns what to deliver. A refusal comes back as an action_result for
    // the asking account alone.
    QList<DevAccountDelivery> request(const QString& account_id, const QString& callsign);
    QList<DevAccountDelivery> respond(const QString& account_id, const QString& request_id, bool accepted);
    QList<DevAccountDelivery> remove(const QString& account_id, const QString& callsign);
    // The account's presence changed: fresh friend states for everyone who lists it.
    QList<DevAccountDelivery> presence_changed(const QString& account_id) const;

    // user_search_results for the query: the other verified accounts whose callsign or
    // a display name holds the query (every one for an empty query), in callsign order.
    QJsonObject search(const QString& account_id, const QString& query) const;

private:
    struct Request {
        QString request_id;
        QString from;  // account ids
        QString to;
    };

    const DevAccount* account_by_callsign(const QString& callsign) const;
    QJsonObject friend_record(const DevAccount& account) const;
    QString friendship(const QString& account_id, const QString& other_id) const;
    const Request* request_between(const QString& from, const QString& to) const;
    static QString pair_key(const QString& a, const QString& b);
    QList<DevAccountDelivery> states_for(const QStringList& account_ids) const;
    static QList<DevAccountDelivery> refusal(const QString& account_id, const QString& message);

    const DevAccounts& accounts_;
    StatusLookup status_of_;
    QSet<QString> friendships_;  // pair_key of two account ids
    QList<Request> requests_;    // oldest first
    int next_request_ = 1;
};

}  // namespace tarvex::test
