#pragma once
// The real sign-in against the development server, as `scripts/run --local` points the
// program at it: the defaults of the web API and voice server set to the server's, the
// sign-in dialog filled in and its button clicked; then a window signed in with what the
// dialog got, connected, and joined to a channel with its JOIN switch.

#include "support/dev_server.h"
#include "support/ui/fake_prompts.h"

#include <QString>
#include <QVariantMap>
#include <optional>

namespace tarvex {
class TarvexWindow;
}

namespace tarvex::test {

// For a test case's whole run: the defaults the sign-in points at the development server,
// and a credential store in memory, put back when it ends.
class DevSignInDefaults {
public:
    DevSignInDefaults();
    ~DevSignInDefaults();
    DevSignInDefaults(const DevSignInDefaults&) = delete;
    DevSignInDefaults& operator=(const DevSignInDefaults&) = delete;

private:
    QString api_;
    QString host_;
    int port_ = 0;
};

struct DevSignIn {
    QVariantMap account;
    QString session_token;
};

std::optional<DevSignIn> sign_in_through_dialog(const DevServerThread& server, FakePrompts& prompts,
                                                const QString& username = QStringLiteral("k1alf"),
                                                int timeout_ms = 10000, int station_index = 0);

// Waits for the connection and the server's preferences, then clicks the channel's switch
// and waits for the join.
bool join_with_switch(TarvexWindow& window, const QString& channel_id, int timeout_ms = 10000);

}  // namespace tarvex::test
