// Channel administration, link, invitation and moderation events from the dispatcher.
//
// Boxes run their own event loop, in which the drain goes on: a handler copies what it
// needs before a box opens and afterwards reaches dialogs only through their QPointer.
#include "channels/channel_admin.h"
#include "session/channel_admin_records.h"
#include "session/constants.h"
#include "session/social_records.h"
#include "social/notification_ids.h"
#include "window/event_router.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"
#include "window/window_settings.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <optional>

namespace tarvex {

namespace {
const QString kInvitation = QStringLiteral("invitation");
const QString kInvitationId = QStringLiteral("invitation_id");
const QString kRequestId = QStringLiteral("request_id");
const QString kDecision = QStringLiteral("decision");
const QString kResolveManualLink = QStringLiteral("resolve_manual_channel_link_request");
const QString DEFAULT_MUTE_NOTICE = QStringLiteral("Your transmission access was muted by channel staff.");

// An event's invitation record and its id; nullopt without a record. An id that is not a
// whole number ends the event.
struct EventInvitation {
    QVariantMap record;
    qint64 id = 0;
};
// Callers get their own copy of the record, so it stays usable after a box has opened and other
// events have run. Without an invitation record they return at once and leave every store
// untouched.
std::optional<EventInvitation> event_invitation(const QVariant& data)
{
    const QVariant value = as_record(data).value(kInvitation);
    if (!is_record(value)) {
        return std::nullopt;
    }
    EventInvitation invitation{value.toMap()};
    // A missing id falls back to 0, which passes as a whole number, so the event goes on with id
    // 0; text such as "abc" does not pass.
    invitation.id = required_whole_number(invitation.record.value(kInvitationId, 0), "invitation_id");
    return invitation;
}

// Treats a hidden dialog like a deleted one: both give null. The QPointer turns null by itself
// when the dialog is destroyed, so handlers can ask at any moment, but the returned raw pointer
// must not be kept across a box, whose event loop may delete the dialog.
template <typename Dialog>
Dialog* visible(const QPointer<Dialog>& dialog)
{
    return dialog && dialog->isVisible() ? dialog.data() : nullptr;
}
}  // namespace

// Turns the update into a notice, adds it to the list, saves the list and rebuilds the
// notifications, and opens the box last. While the box waits, other events may run, and they then
// find the notice already in place. The box reads its text from the local notice, not from the
// shared list.
void TarvexWindow::_on_channel_admin_updated(const QVariant& data)
{
    const QVariantMap record = as_record(data);
    const ChannelAdminUpdate update(record);
    const QVariantMap notice =
        channel_notice(update.channel_id(), text_field(record, QStringLiteral("title"), CHANNEL_UPDATED_TITLE),
                       text_field(record, QStringLiteral("message"), CHANNEL_UPDATED_MESSAGE), update.updated_at());
    channels.channel_admin_notices = with_channel_admin_update(channels.channel_admin_notices, notice);
    store_channel_admin_notices(*settings, channels.channel_admin_notice_settings_key, channels.channel_admin_notices);
    _rebuild_notifications();
    prompts->information(this, notice.value(QStringLiteral("title")).toString(),
                         notice.value(QStringLiteral("message")).toString());
}

// Works like the admin update but without a box: the notice just joins the stored list. Its time
// is this machine's wall clock, passed in here, where the admin update takes the time from the
// event.
void TarvexWindow::_on_channel_ownership_transferred(const QVariant& data)
{
    if (!is_record(as_record(data).value(QStringLiteral("transfer")))) {
        return;
    }
    const QVariantMap notice = ownership_transfer_notice(ChannelOwnershipTransfer(data), clock->wall_time());
    channels.channel_admin_notices = with_channel_notice_appended(channels.channel_admin_notices, notice);
    store_channel_admin_notices(*settings, channels.channel_admin_notice_settings_key, channels.channel_admin_notices);
    _rebuild_notifications();
}

void TarvexWindow::_on_channel_action_error(const QVariant& data)
{
    const QVariantMap record = as_record(data);
    const QString action = text_field(record, QStringLiteral("action"));
    const QString message = text_field(record, QStringLiteral("message"), QStringLiteral("The channel could not be saved."));
    // A failed staff search is reported inside the editor, beside the search field, so no box
    // opens for it. If the editor has been closed meanwhile, the message is dropped, as nobody is
    // waiting for the result.
    if (action == QLatin1String("search_verified_accounts")) {
        if (CreateChannelDialog* dialog = visible(channels.active_channel_management_dialog)) {
            // Stopped first, so that a timer still running for this search cannot fire after the
            // error text has been put up.
            dialog->staff_search_timeout->stop();
            dialog->_show_staff_search_message(message);
        }
        return;
    }
    // A refused cancellation may leave the editor's list out of step with the server, so it is
    // asked for again. This comes before the warning, which holds this handler until the user
    // closes it.
    if (action == QLatin1String("cancel_channel_admin_invitation")) {
        if (CreateChannelDialog* dialog = visible(channels.active_channel_management_dialog)) {
            dialog->_request_channel_management();
        }
    }
    prompts->warning(this, APP_NAME, message);
}

// Success goes to the status bar for 5 seconds and interrupts nothing; failure opens a box that
// the user has to close.
void TarvexWindow::_on_action_result(const QVariant& data)
{
    const ActionResult result(data);
    if (result.ok()) {
        statusBar()->showMessage(result.message(), 5000);
    } else {
        prompts->warning(this, APP_NAME, result.message());
    }
}

void TarvexWindow::_on_channel_management_state(const QVariant& data)
{
    if (CreateChannelDialog* dialog = visible(channels.active_channel_management_dialog)) {
        dialog->apply_management_state(as_record(data));
    }
}

void TarvexWindow::_on_verified_account_search_results(const QVariant& data)
{
    // Fetched once and used to the end, which is fine here because no box opens in between.
    CreateChannelDialog* dialog = visible(channels.active_channel_management_dialog);
    if (!dialog || !is_list(as_record(data).value(QStringLiteral("results")))) {
        return;
    }
    const VerifiedAccountSearchResults results = read_verified_account_search_results(data);
    // Answers can arrive after the user has typed on. Results whose query no longer matches the
    // field are dropped: if "ann" was asked for and the field now holds "bob", the list for "ann"
    // is not shown.
    if (search_query_matches(results.query, dialog->staff_callsign_input->text())) {
        dialog->apply_verified_account_search_results(results.results);
    }
}

void TarvexWindow::_on_channel_link_request(const QVariant& data)
{
    const ChannelLinkRequest request(data);
    if (!is_record(request.record().value(QStringLiteral("link")))) {
        return;
    }
    // Copied out before the prompt, so the answer names the link that was asked about whatever
    // arrives while the prompt is open.
    const QString link_id = request.link().link_id();
    ButtonPrompt prompt;
    prompt.title = QStringLiteral("Scheduled Link Request");
    prompt.text = scheduled_link_request_text(request);
    prompt.informative_text = scheduled_link_request_details(request);
    prompt.buttons = {{QStringLiteral("Decline"), QMessageBox::RejectRole},
                      {QStringLiteral("Approve"), QMessageBox::AcceptRole}};
    // Index into the buttons above: Escape counts as Decline, so dismissing the prompt still sends
    // an answer.
    prompt.escape_button = 0;
    const std::optional<int> answer = prompts->button_prompt(this, prompt);
    if (!answer) {
        return;  // ended without a button: the application is quitting
    }
    // The answer is a button index. 1 is Approve and anything else declines, so reordering the
    // buttons would also mean changing this test and the escape index.
    client->send_station_action(*answer == 1 ? QStringLiteral("approve_channel_link")
                                             : QStringLiteral("decline_channel_link"),
                                JsonObject{{"link_id", link_id}});
}

void TarvexWindow::_on_channel_link_created(const QVariant& data)
{
    const QVariant link = as_record(data).value(QStringLiteral("link"));
    if (is_record(link)) {
        prompts->information(this, QStringLiteral("Scheduled Channel Links"),
                             scheduled_link_notice_text(ScheduledLinkRecord(link)));
    }
}

// An updated link is announced with the same box and wording as a new one; the link record
// supplies the text.
void TarvexWindow::_on_channel_link_updated(const QVariant& data)
{
    _on_channel_link_created(data);
}

// Refreshes the open editor first and then shows the message, if there is one. In the other order
// the editor would keep showing the old links until the box was closed.
void TarvexWindow::_on_channel_link_action_applied(const QVariant& data)
{
    if (CreateChannelDialog* dialog = visible(channels.active_channel_management_dialog)) {
        dialog->_request_channel_management();
    }
    const ChannelLinkActionApplied applied(data);
    if (applied.shows_message()) {
        prompts->information(this, QStringLiteral("Channel Link"), applied.message());
    }
}

void TarvexWindow::_on_manual_channel_link_request(const QVariant& data)
{
    const QVariant value = as_record(data).value(QStringLiteral("request"));
    if (!is_record(value)) {
        return;
    }
    const ManualLinkRecord request(value);
    // The ids are taken as plain strings now because they are needed again after one or even two
    // boxes have run.
    const QString request_id = request.request_id();
    const QString source_id = request.source_channel_id();
    const QString target_id = request.target_channel_id();

    // Ownership decides which buttons are offered. The first row whose id equals the target
    // channel settles it, and a target that is not in the list leaves the user a non-owner with
    // two buttons.
    bool owner = false;
    const QString me = signed_in_username.trimmed();
    for (const QVariant& item : _phase1_channels()) {
        const QVariantMap row = item.toMap();
        if (text_field(row, QStringLiteral("channel_id")) == target_id) {
            // The names are compared trimmed and without regard to case, so " Ann" owns a channel
            // of "ann". The test for an empty name matters: with nobody signed in, a row without
            // an owner would otherwise compare equal and count as owned.
            owner = !me.isEmpty() &&
                    text_field(row, QStringLiteral("owner")).trimmed().compare(me, Qt::CaseInsensitive) == 0;
            break;
        }
    }

    // The values are the button indexes in the order the buttons are added below, so both must
    // change together. A non-owner has just 0 and 1, so AlwaysAllow (2) and Block (3) cannot come
    // back.
    enum Answer { Deny, AcceptOnce, AlwaysAllow, Block };
    ButtonPrompt prompt;
    prompt.title = QStringLiteral("Manual Link Request");
    prompt.text = manual_link_request_text(request);
    prompt.informative_text = QStringLiteral("This request expires after 60 seconds if no action is taken.");
    prompt.buttons = {{QStringLiteral("Deny"), QMessageBox::RejectRole},
                      {QStringLiteral("Accept Once"), QMessageBox::AcceptRole}};
    if (owner) {
        prompt.buttons.append({QStringLiteral("Always Allow"), QMessageBox::AcceptRole});
        prompt.buttons.append({QStringLiteral("Block..."), QMessageBox::DestructiveRole});
    }
    prompt.escape_button = Deny;
    // The answer goes out when the prompt closes, even after the server's 60 s.
    const std::optional<int> answer = prompts->button_prompt(this, prompt);
    if (!answer) {
        return;
    }
    // Holds request_id by reference, which is fine because it is called only while this handler is
    // still running.
    const auto resolve = [this, &request_id](const char* decision) {
        client->send_station_action(kResolveManualLink, JsonObject{{kRequestId, request_id}, {kDecision, decision}});
    };
    switch (*answer) {
    case AcceptOnce:
        resolve("accept_once");
        return;
    case AlwaysAllow:
        resolve("always_allow");
        return;
    case Block: {
        // The second box picks an index into the periods, so labels and periods have to stay in
        // the same order. Leaving it sends neither the block nor a decision.
        const std::optional<int> period = prompts->list_choice(this, QStringLiteral("Block Link Requests"),
                                                               QStringLiteral("Block for:"), link_block_period_labels(), 0);
        if (!period || *period < 0 || *period >= link_block_periods().size()) {
            return;  // the request runs out
        }
        // Two messages: the block keeps the source channel from asking the target again for the
        // chosen period, and the denial then settles the request that is open now.
        client->send_station_action(QStringLiteral("block_channel_link_requests"),
                                    link_block_values(target_id, source_id, link_block_periods().at(*period)));
        resolve("deny");
        return;
    }
    // Deny lands here, and Escape with it, as the escape button is Deny.
    default:
        resolve("deny");
        return;
    }
}

// The event's own data is not used. The open editor asks for the whole management state again, and
// without an open editor there is nothing to refresh.
void TarvexWindow::_on_manual_channel_link_updated(const QVariant&)
{
    if (CreateChannelDialog* dialog = visible(channels.active_channel_management_dialog)) {
        dialog->_request_channel_management();
    }
}

void TarvexWindow::_on_channel_admin_invitation(const QVariant& data)
{
    if (const std::optional<EventInvitation> invitation = event_invitation(data)) {
        // The record is stored and its notification restored before the rebuild, so that the
        // rebuild works from both. Restoring undoes an earlier clearing under the same id, as
        // happens when an invitation is resolved and later sent again.
        channels.put_channel_admin_invitation(invitation->id, invitation->record);
        social.restore_notification(channel_admin_notification_id(invitation->id));
        _rebuild_notifications();
    }
}

void TarvexWindow::_on_channel_admin_invitation_resolved(const QVariant& data)
{
    const std::optional<EventInvitation> invitation = event_invitation(data);
    if (!invitation) {
        return;
    }
    // The reverse of the arrival: the record goes, its notification is cleared, and the list is
    // rebuilt. The editor is refreshed before the box, which would otherwise hold the refresh back
    // until it was closed.
    channels.drop_channel_admin_invitation(invitation->id);
    social.clear_notification(channel_admin_notification_id(invitation->id));
    _rebuild_notifications();
    if (CreateChannelDialog* dialog = visible(channels.active_channel_management_dialog)) {
        dialog->_request_channel_management();
    }
    prompts->information(this, QStringLiteral("Channel Admin Invitation"),
                         QStringLiteral("Invitation %1 for %2.")
                             .arg(title_case(text_field(invitation->record, QStringLiteral("status"))),
                                  text_field(invitation->record, QStringLiteral("channel_name"),
                                             QStringLiteral("the channel"))));
}

void TarvexWindow::_on_channel_invitation(const QVariant& data)
{
    if (const std::optional<EventInvitation> invitation = event_invitation(data)) {
        channels.put_channel_invitation(invitation->id, invitation->record);
        _rebuild_notifications();
    }
}

// Every outcome removes the invitation, but just "accepted" is announced, in the status bar for 7
// seconds. The text says that the channel was added without connecting to it.
void TarvexWindow::_on_channel_invitation_resolved(const QVariant& data)
{
    const std::optional<EventInvitation> invitation = event_invitation(data);
    if (!invitation) {
        return;
    }
    channels.drop_channel_invitation(invitation->id);
    _rebuild_notifications();
    if (text_field(invitation->record, QStringLiteral("status")) == QLatin1String("accepted")) {
        statusBar()->showMessage(
            text_field(invitation->record, QStringLiteral("channel_name"), QStringLiteral("Channel")) +
                QStringLiteral(" added to your channel list. Not connected."),
            7000);
    }
}

void TarvexWindow::_on_channel_invitation_sent(const QVariant& data)
{
    // Reads the record directly, since the message needs the callsign and no id; an unusable id
    // therefore does not stop it.
    const QVariant value = as_record(data).value(kInvitation);
    if (is_record(value)) {
        statusBar()->showMessage(
            QStringLiteral("Invitation sent to %1.").arg(ChannelInvitationRecord(value).callsign()), 5000);
    }
}

void TarvexWindow::_show_channel_mute_notice(const QString& message)
{
    // One box serves every mute notice. A second mute while it is open replaces the text instead
    // of stacking another box.
    QMessageBox* box = channels.channel_mute_notice;
    if (!box) {
        box = new QMessageBox(QMessageBox::Information, APP_NAME, QString(), QMessageBox::Ok, this);
        // Not modal, so the user can go on working in the window while the notice stays up, and
        // this handler returns at once instead of waiting in a box.
        box->setModal(false);
        box->setWindowModality(Qt::NonModal);
        // The message comes from the event, so it is shown as plain text: "<b>" appears as typed
        // and is not read as markup.
        box->setTextFormat(Qt::PlainText);
        // Closing the box then just hides it, and the stored pointer stays valid for the next mute
        // to show again.
        box->setAttribute(Qt::WA_DeleteOnClose, false);
        channels.channel_mute_notice = box;
    }
    box->setText(message.isEmpty() ? DEFAULT_MUTE_NOTICE : message);
    box->show();
    box->raise();
}

void TarvexWindow::_on_moderation_notice(const QVariant& data)
{
    const ModerationNotice notice(data);
    const QString action = notice.action();
    if (action == QLatin1String("mute")) {
        _show_channel_mute_notice(notice.message());
        return;
    }
    if (action == QLatin1String("unmute")) {
        if (QMessageBox* box = channels.channel_mute_notice) {
            // The pointer is cleared before the box goes, so the next mute builds a new one and
            // never touches this one. deleteLater leaves the actual deletion to the event loop.
            channels.channel_mute_notice = nullptr;
            box->close();
            box->deleteLater();
        }
        statusBar()->showMessage(notice.message(), 7000);
        _set_channel_activity_state(QStringLiteral("IDLE"));
        return;
    }
    if (action == QLatin1String("bump") || action == QLatin1String("remove")) {
        QString channel_id = notice.channel_id(server.current_channel_id).trimmed();
        // A channel id of blanks, such as "  ", is empty after trimming and also stands for the
        // current channel.
        if (channel_id.isEmpty()) {
            channel_id = server.current_channel_id;
        }
        // The channel leaves the joined and pending sets and its station list is forgotten before
        // the buttons and the context are refreshed, so both are redrawn from the new state.
        channels.dashboard_joined_channel_ids.remove(channel_id);
        channels.dashboard_pending_channel_joins.remove(channel_id);
        channels.station_lists_by_channel.remove(channel_id);
        if (channel_id == server.current_channel_id) {
            // Before the box: nothing more goes on air there.
            if (ptt.is_transmitting) {
                _ptt_released();
            }
            _update_station_lists(QVariantList{}, channel_id);
        }
        _refresh_channel_join_buttons();
        _apply_channel_context();
    }
    prompts->information(this, QStringLiteral("Disconnected from channel"), notice.message());
}

}  // namespace tarvex
