/*
 * Keeps friendships as unordered pairs of account ids and open requests as a directed list, and
 * turns each change into messages to deliver. request(), respond() and remove() check the stored
 * state first: a failed check gives a refusal and changes nothing, while a completed change gives
 * both accounts their whole friend_state. A request() that meets one from the other side is
 * finished by respond(). Names, places and status are looked up whenever a message is built, so no
 * copies of them have to be kept up to date.
 */
#include "support/dev_friends.h"

#include <QJsonArray>
#include <algorithm>

namespace tarvex::test {

namespace {

// Uses the identity that carries the account's own callsign, not its link or repeater. full_name
// stands in when that identity is missing or has no display name.
QString personal_name(const DevAccount& account)
{
    const DevIdentity* personal = account.identity(account.callsign);
    return personal && !personal->display_name.isEmpty() ? personal->display_name : account.full_name;
}

}  // namespace

// The smaller id goes first, so both orders give one key: "acct-w2brv" and "acct-k1alf" become
// "acct-k1alf|acct-w2brv" whichever is passed first. Lookups, inserts and removals in friendships_
// must all use it.
QString DevFriends::pair_key(const QString& a, const QString& b)
{
    return a < b ? a + QLatin1Char('|') + b : b + QLatin1Char('|') + a;
}

const DevAccount* DevFriends::account_by_callsign(const QString& callsign) const
{
    const QString wanted = callsign.trimmed().toUpper();
    for (const DevAccount& account : accounts_.accounts()) {
        // Any identity names its account: -L and -R share the personal friendships.
        if (account.identity(wanted)) {
            return &account;
        }
    }
    return nullptr;
}

QJsonObject DevFriends::friend_record(const DevAccount& account) const
{
    return QJsonObject{{"name", account.callsign},
                       {"display_name", personal_name(account)},
                       {"full_name", account.full_name},
                       {"location", account.location},
                       {"country", account.country},
                       {"status", status_of_ ? status_of_(account.account_id) : QStringLiteral("offline")}};
}

bool DevFriends::are_friends(const QString& account_id, const QString& other_id) const
{
    return friendships_.contains(pair_key(account_id, other_id));
}

// Direction matters: a request from A to B is not found when asking from B to A. The pointer leads
// into requests_ and must not be used after that list changes.
const DevFriends::Request* DevFriends::request_between(const QString& from, const QString& to) const
{
    for (const Request& request : requests_) {
        if (request.from == from && request.to == to) {
            return &request;
        }
    }
    return nullptr;
}

// The answer is seen from account_id: one open request is "sent" for the account that asked and
// "received" for the other.
QString DevFriends::friendship(const QString& account_id, const QString& other_id) const
{
    if (are_friends(account_id, other_id)) {
        return QStringLiteral("friends");
    }
    if (request_between(account_id, other_id)) {
        return QStringLiteral("sent");
    }
    return request_between(other_id, account_id) ? QStringLiteral("received") : QStringLiteral("none");
}

QJsonObject DevFriends::state_of(const QString& account_id) const
{
    QJsonArray friends;
    QJsonArray pending;
    QJsonArray outgoing;
    // Walking the accounts instead of friendships_ gives the friends in account order, and no pair
    // key has to be split up again.
    for (const DevAccount& other : accounts_.accounts()) {
        if (other.account_id != account_id && are_friends(account_id, other.account_id)) {
            friends.append(friend_record(other));
        }
    }
    for (const Request& request : requests_) {
        const bool incoming = request.to == account_id;
        if (!incoming && request.from != account_id) {
            continue;
        }
        const DevAccount* other = accounts_.account_by_id(incoming ? request.from : request.to);
        // A request whose other account is no longer known is left out of the lists but stays in
        // requests_.
        if (!other) {
            continue;
        }
        QJsonObject record = friend_record(*other);
        record.insert(QStringLiteral("request_id"), request.request_id);
        (incoming ? pending : outgoing).append(record);
    }
    return typed("friend_state", {{"friends", friends}, {"pending", pending}, {"outgoing", outgoing}});
}

QList<DevAccountDelivery> DevFriends::states_for(const QStringList& account_ids) const
{
    QList<DevAccountDelivery> out;
    for (const QString& id : account_ids) {
        out.append({id, state_of(id)});
    }
    return out;
}

QList<DevAccountDelivery> DevFriends::refusal(const QString& account_id, const QString& message)
{
    return {{account_id, typed("action_result", {{"ok", false}, {"message", message}})}};
}

QList<DevAccountDelivery> DevFriends::request(const QString& account_id, const QString& callsign)
{
    const DevAccount* target = account_by_callsign(callsign);
    if (!target) {
        return refusal(account_id, QStringLiteral("No Tarvex user has the callsign %1.").arg(callsign.trimmed().toUpper()));
    }
    // Compared by account, so asking for one's own -L or -R station is refused as well.
    if (target->account_id == account_id) {
        return refusal(account_id, QStringLiteral("You cannot send a friend request to yourself."));
    }
    if (are_friends(account_id, target->account_id)) {
        return refusal(account_id, QStringLiteral("%1 is already your friend.").arg(target->callsign));
    }
    if (request_between(account_id, target->account_id)) {
        // Asked twice: the first request still stands.
        return states_for({account_id});
    }
    if (const Request* crossing = request_between(target->account_id, account_id)) {
        // Both asked: that is an acceptance.
        return respond(account_id, crossing->request_id, true);
    }
    // The checks above keep at most one open request between two accounts, and none between
    // friends. The numbers are not reused ("fr-1", "fr-2" and so on), so a late answer to an old
    // request cannot hit a newer one.
    const Request added{QStringLiteral("fr-%1").arg(next_request_++), account_id, target->account_id};
    requests_.append(added);
    QList<DevAccountDelivery> out = states_for({account_id, target->account_id});
    // The target gets two messages: its friend_state, which already lists the request, and then a
    // friend_request for this one alone.
    if (const DevAccount* sender = accounts_.account_by_id(account_id)) {
        QJsonObject record = friend_record(*sender);
        record.insert(QStringLiteral("request_id"), added.request_id);
        out.append({target->account_id, typed("friend_request", {{"request", record}})});
    }
    return out;
}

QList<DevAccountDelivery> DevFriends::respond(const QString& account_id, const QString& request_id, bool accepted)
{
    // The request must be addressed to the answering account. The sender cannot accept their own
    // request and gets the same refusal as for an unknown id.
    const auto found = std::find_if(requests_.begin(), requests_.end(), [&](const Request& request) {
        return request.request_id == request_id && request.to == account_id;
    });
    if (found == requests_.end()) {
        return refusal(account_id, QStringLiteral("This friend request is no longer pending."));
    }
    // Copied because the erase destroys the element. When request() passes a crossing request,
    // request_id refers into that same element, so it must not be read after the erase either.
    const QString from = found->from;
    requests_.erase(found);
    // Declining only drops the request, so either side can ask again later.
    if (accepted) {
        friendships_.insert(pair_key(account_id, from));
    }
    return states_for({account_id, from});
}

QList<DevAccountDelivery> DevFriends::remove(const QString& account_id, const QString& callsign)
{
    const DevAccount* other = account_by_callsign(callsign);
    // QSet::remove() returns false when the pair was not there, so one call both tests for the
    // friendship and ends it. The null test has to come first.
    if (!other || !friendships_.remove(pair_key(account_id, other->account_id))) {
        return refusal(account_id, QStringLiteral("%1 is not your friend.").arg(callsign.trimmed().toUpper()));
    }
    return states_for({account_id, other->account_id});
}

QList<DevAccountDelivery> DevFriends::presence_changed(const QString& account_id) const
{
    QStringList listing;
    for (const DevAccount& other : accounts_.accounts()) {
        // Open requests count too, since their records also show a status. Whether the result is
        // "none" does not depend on the side asked from, so asking from account_id finds everyone
        // who lists it.
        if (other.account_id != account_id && friendship(account_id, other.account_id) != QLatin1String("none")) {
            listing.append(other.account_id);
        }
    }
    return states_for(listing);
}

QJsonObject DevFriends::search(const QString& account_id, const QString& query) const
{
    const QString needle = query.trimmed().toCaseFolded();
    QList<const DevAccount*> found;
    for (const DevAccount& account : accounts_.accounts()) {
        if (account.account_id == account_id || account.verification_status != QLatin1String("verified")) {
            continue;
        }
        QStringList texts{account.callsign, account.full_name};
        for (const DevIdentity& identity : account.identities) {
            texts << identity.callsign << identity.display_name;
        }
        // The texts are searched as one case-folded line, so a query may run across two of them:
        // "k1alf alice" finds callsign K1ALF with the full name Alice.
        if (needle.isEmpty() || texts.join(QLatin1Char(' ')).toCaseFolded().contains(needle)) {
            found.append(&account);
        }
    }
    std::sort(found.begin(), found.end(),
              [](const DevAccount* a, const DevAccount* b) { return a->callsign < b->callsign; });
    QJsonArray results;
    for (const DevAccount* account : found) {
        QJsonObject record = friend_record(*account);
        results.append(QJsonObject{{"callsign", account->callsign},
                                   {"display_name", record.value(QLatin1String("display_name"))},
                                   {"location", account->location},
                                   {"country", account->country},
                                   {"status", record.value(QLatin1String("status"))},
                                   {"friendship", friendship(account_id, account->account_id)}});
    }
    return typed("user_search_results", {{"query", query.trimmed()}, {"results", results}, {"error", ""}});
}

}  // namespace tarvex::test
