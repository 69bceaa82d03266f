/*
 * Keeps secrets in a map by user, while public fields let a test steer each outcome and read back
 * how often the store was used. A set fail flag is checked before the map, so a failing call
 * leaves the entries as they were.
 */
#pragma once
// In-memory credential store for tests: absent, failing or working on demand.

#include "session/credential_store.h"

#include <QMap>
#include <functional>

namespace tarvex::test {

class MemoryCredentialStore final : public CredentialStore {
public:
    bool available() override
    {
        ++availability_checks;
        // Runs before is_available is read, so the hook can change the answer to this very
        // question.
        if (when_asked) {
            when_asked();
        }
        return is_available;
    }
    Result store(const QString& user, const QString& secret, QString* error) override
    {
        // Counted before the failure check, so refused writes count too.
        ++writes;
        if (fail) {
            *error = QStringLiteral("store failure");
            return Result::Failed;
        }
        entries[user] = secret;
        return Result::Ok;
    }
    Result load(const QString& user, QString* secret, QString* error) override
    {
        ++reads;
        // Runs before fail is read, so the hook can make this load fail.
        if (when_asked) {
            when_asked();
        }
        if (fail) {
            *error = QStringLiteral("load failure");
            return Result::Failed;
        }
        if (!entries.contains(user)) {
            return Result::NotFound;
        }
        *secret = entries.value(user);
        return Result::Ok;
    }
    Result remove(const QString& user, QString* error) override
    {
        if (fail) {
            *error = QStringLiteral("delete failure");
            return Result::Failed;
        }
        // QMap::remove gives the number of entries removed, so 0 becomes NotFound.
        return entries.remove(user) ? Result::Ok : Result::NotFound;
    }

    bool is_available = true;
    bool fail = false;
    int reads = 0;
    int availability_checks = 0;
    // Called as the store is asked whether it is there, and at each load.
    std::function<void()> when_asked;
    int writes = 0;
    QMap<QString, QString> entries;
};

}  // namespace tarvex::test
