// Handlers of the console's buttons: the channel browser, the channel plans page and
// the user search.

#include "channels/channel_browser_rows.h"
#include "channels/dashboard_rows.h"
#include "channels/ui/add_channel_dialog.h"
#include "channels/ui/search_users_dialog.h"
#include "session/record_fields.h"
#include "session/constants.h"
#include "session/ui/login_dialog.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"

#include <QPointer>
#include <QScopeGuard>
#include <algorithm>

namespace tarvex {

// Runs the modal dialogs behind three console buttons and acts on what the user picks in them. The
// channel browser is built from a cached visit, and its selection signal calls the add handler
// while the browser's own run is still in progress, so that handler can put its boxes over the
// browser. The browser and the user search are heap dialogs that a scope guard releases once their
// run ends. The plans prompt creates no dialog here and hands its page to the web browser.
void TarvexWindow::_open_add_channel_dialog()
{
    // Taken once: the list does not change while the browser is open.
    const QVariantList display_rows = _phase1_channels();
    ChannelBrowserVisit& visit = channels._channel_browser_visit;
    // The row list is compared by shared storage, not by content, which is cheap; an equal list
    // built separately still counts as changed. The copy kept in the visit holds that storage
    // alive, so a later list cannot pass for it by reusing the address.
    if (!visit.made || !display_rows.isSharedWith(visit.display_rows)
        || visit.dashboard_ids != channels.dashboard_channel_ids || visit.account != signed_in_username) {
        visit.made = true;
        visit.display_rows = display_rows;
        visit.dashboard_ids = channels.dashboard_channel_ids;
        visit.account = signed_in_username;
        visit.offered = channel_browser_offered(display_rows, channels.dashboard_channel_ids, signed_in_username);
    }
    ChannelBrowserPictures pictures;
    pictures.thumbnail = [this](const QVariantMap& channel, int size) {
        return channel_avatar_thumbnail_pixmap(channel, size);
    };
    pictures.source = [this](const QVariantMap& channel) { return channel_avatar_source_pixmap(channel); };
    pictures.decode_artwork = true;
    auto* dialog = new AddChannelDialog(visit.offered, settings.get(), prompts, this, pictures, &visit.rows);
    QPointer<AddChannelDialog> guard(dialog);
    connect(dialog, &AddChannelDialog::channel_selected, this, &TarvexWindow::_add_channel_from_browser);
    // The dialog is a child of the window and can be destroyed during its run, so the guard is
    // tested before use. Its rows are saved for the next visit before deletion is requested.
    const auto cleanup = qScopeGuard([this, guard]() {
        if (guard) {
            channels._channel_browser_visit.rows = guard->results_model->rows();
            guard->deleteLater();
        }
    });
    prompts->exec_dialog(dialog);
}

void TarvexWindow::_add_channel_from_browser(const QVariantMap& channel)
{
    QString id = text_field(channel, QStringLiteral("channel_id")).trimmed();
    if (id.isEmpty()) {
        // A name missing from the table gives an empty id, which ends the handler below without a
        // message.
        id = CHANNEL_NAME_TO_ID.value(text_field(channel, QStringLiteral("name")));
    }
    if (id.isEmpty()) {
        return;
    }
    const QString name = text_field(channel, QStringLiteral("name"));
    // Boxes go over the browser while it is open.
    QWidget* parent = qobject_cast<QWidget*>(sender());
    if (!parent) {
        parent = this;
    }
    // Ids match whatever their case: "Ab1" counts as listed when the dashboard holds "aB1". The id
    // itself keeps its own case when it is added.
    const QString folded = id.toCaseFolded();
    const bool listed = std::any_of(channels.dashboard_channel_ids.cbegin(), channels.dashboard_channel_ids.cend(),
                                    [&folded](const QString& listed_id) { return listed_id.toCaseFolded() == folded; });
    if (listed) {
        prompts->information(parent, APP_NAME,
                             (name.isEmpty() ? QStringLiteral("This channel") : name)
                                 + QStringLiteral(" is already on your Dashboard."));
        _set_dashboard_tab(TAB_CHANNEL);
        _select_dashboard_channel_by_name(name);
        return;
    }
    const QString question = QStringLiteral("Add %1 to your Dashboard?")
                                 .arg(name.isEmpty() ? QStringLiteral("this channel") : name);
    if (!prompts->question(parent, QStringLiteral("Add Channel"), question, true)) {
        return;
    }
    _restore_channel_to_list(id);
    _set_dashboard_tab(TAB_CHANNEL);
    _select_dashboard_channel_by_name(name);
}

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
    // Only index 0, the first button, goes on; index 1 and an empty result both differ from it and
    // leave.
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
    // Set before the run starts, because the call that runs the dialog returns only when it is
    // over.
    channels.active_user_search_dialog = dialog;
    // Cleared however the run ends, but only while it still names this dialog.
    const auto cleanup = qScopeGuard([this, guard, dialog]() {
        // The raw pointer is only compared here, never followed, so the test holds even if the
        // dialog is already gone.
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
