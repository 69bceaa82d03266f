// The one-time dialog that introduces an account's station identities.

#include "window/ui/identity_onboarding_dialog.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"
#include "window/window_settings.h"

#include <QPointer>

namespace tarvex {

void TarvexWindow::_show_station_identity_onboarding()
{
    QPointer<IdentityOnboardingDialog> dialog = new IdentityOnboardingDialog(signed_in_username, station_identities, prompts, this);
    prompts->exec_dialog(dialog);
    // Seen however it closed: a button, Escape or the close box.
    settings->setValue(keys::IDENTITY_ONBOARDING_SEEN_PREFIX + account_settings_id(signed_in_account, signed_in_username),
                       true);
    settings->sync();
    const bool view_identities = dialog && dialog->view_identities_requested;
    delete dialog.data();
    if (view_identities) {
        _select_page(PAGE_PROFILE);
    }
}

}  // namespace tarvex
