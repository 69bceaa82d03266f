// Handlers of the console's buttons: the channel browser, the channel plans page and
// the user search.

#include "channels/ui/search_users_dialog.h"
#include "session/constants.h"
#include "session/ui/login_dialog.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"

#include <QPointer>
#include <QScopeGuard>

namespace tarvex {

void TarvexWindow::_open_add_channel_dialog() {}

void TarvexWindow::_open_create_channel_dialog()
{
    ButtonPrompt prompt;
    prompt.title = QStringLiteral("Create a Tarvex Channel");
    prompt.text = QStringLiteral(
        "Tarvex channels are created on the Tarvex website. Open the channel plans page in your web browser?");
    prompt.icon = QMessageBox::Information;
    prompt.buttons = {PromptButton{QStringLiteral("View Channel Plans"), QMessageBox::AcceptRole},
                      PromptButton{QStringLiteral("Cancel"), QMessageBox::RejectRole}};
    prompt.default_button = 0;
    prompt.escape_button = 1;
    if (prompts->button_prompt(this, prompt) != std::optional<int>(0)) {
        return;
    }
    const QString address = channel_plans_page_url();
    if (!prompts->open_url(QUrl(address))) {
        prompts->warning(this, APP_NAME, QStringLiteral("The browser could not be opened. Visit ") + address);
    }
}

void TarvexWindow::_open_user_search_dialog()
{
    auto* dialog = new SearchUsersDialog(this);
    QPointer<SearchUsersDialog> guard(dialog);
    channels.active_user_search_dialog = dialog;
    // Cleared however the run ends, but only while it still names this dialog.
    const auto cleanup = qScopeGuard([this, guard, dialog]() {
        if (channels.active_user_search_dialog == dialog) {
            channels.active_user_search_dialog = nullptr;
        }
        if (guard) {
            guard->deleteLater();
        }
    });
    prompts->exec_dialog(dialog);
}

}  // namespace tarvex
