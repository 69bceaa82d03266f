/*
 * Signs in through the real dialog and joins a channel through its real switch, against a
 * development server. The dialog's defaults are process-wide variables: sign_in_through_dialog()
 * overwrites them and leaves them changed, and DevSignInDefaults saves them on construction and
 * restores them on destruction. That object therefore has to be created before the first sign-in,
 * or it would save the test server's addresses as the originals.
 */
#include "support/ui/dev_sign_in.h"

#include "channels/ui/channel_join_toggle.h"
#include "session/constants.h"
#include "session/credential_store.h"
#include "support/memory_credential_store.h"
#include "session/ui/login_dialog.h"
#include "support/ui/join_switch.h"
#include "window/ui/tarvex_window.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace tarvex::test {

DevSignInDefaults::DevSignInDefaults()
    : api_(DEFAULT_PUBLIC_API_URL), host_(DEFAULT_PUBLIC_SERVER), port_(DEFAULT_SERVER_PORT)
{
    set_credential_store(std::make_shared<MemoryCredentialStore>());
}

DevSignInDefaults::~DevSignInDefaults()
{
    set_credential_store(nullptr);
    DEFAULT_PUBLIC_API_URL = api_;
    DEFAULT_PUBLIC_SERVER = host_;
    DEFAULT_SERVER_PORT = port_;
}

std::optional<DevSignIn> sign_in_through_dialog(const DevServerThread& server, FakePrompts& prompts,
                                                const QString& username, int timeout_ms, int station_index)
{
    DEFAULT_PUBLIC_API_URL = server.api_url();
    DEFAULT_PUBLIC_SERVER = QStringLiteral("127.0.0.1");
    DEFAULT_SERVER_PORT = server.voice_port();
    LoginDialog dialog(&prompts);
    dialog.username->setText(username);
    dialog.password->setText(DevServerThread::TEST_PASSWORD);
    dialog.station_selector->setCurrentIndex(station_index);
    dialog.show();
    QTest::mouseClick(dialog.sign_in_button, Qt::LeftButton);
    // Waiting turns the event loop, which lets the dialog finish its sign-in. On a timeout the
    // dialog is destroyed on return.
    if (!QTest::qWaitFor([&] { return dialog.result() == QDialog::Accepted; }, timeout_ms)) {
        return std::nullopt;
    }
    return DevSignIn{dialog.signed_in_account, dialog.session_token};
}

bool join_with_switch(TarvexWindow& w, const QString& channel_id, int timeout_ms)
{
    // The switch is looked up afresh at each poll, as the widget may not exist yet. Each of the
    // three waits has its own timeout, so the default 10000 ms can add up to 30 seconds.
    if (!QTest::qWaitFor([&] { return w.connection.is_connected && w.channels._preferences_hydrated; }, timeout_ms)
        || !QTest::qWaitFor([&] { return join_switch(w, channel_id) && join_switch(w, channel_id)->isConnected(); },
                            timeout_ms)) {
        return false;
    }
    QTest::mouseClick(join_switch(w, channel_id), Qt::LeftButton);
    return QTest::qWaitFor([&] { return w.channels.dashboard_joined_channel_ids.contains(channel_id); }, timeout_ms);
}

}  // namespace tarvex::test
