// What the editor's management tabs do: the management request and its state, the
// friend filter and invitations, the staff buttons, links and moderation. Every action
// is a station action sent and forgotten; the lists change with the next state.

#include "channels/channel_update.h"
#include "channels/ui/channel_editor_dialog.h"
#include "channels/ui/scheduled_link_dialog.h"
#include "session/channel_admin_records.h"
#include "session/constants.h"
#include "session/identity.h"
#include "session/record_fields.h"
#include "session/wire_client.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"

#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace tarvex {

namespace {
// These keys are written into row data when lists are filled and read back when a button is
// pressed, so both sides must use the same text. kPending serves twice: as the role given to
// invitation rows in the staff list, and as the manual link kind that marks an open request.
const QString kRole = QStringLiteral("role");
const QString kCallsign = QStringLiteral("callsign");
const QString kPending = QStringLiteral("pending");
const QString kManualKind = QStringLiteral("manual_kind");

// The whole record rides along under Qt::UserRole. That payload is how the click handlers tell a
// friend row from a message row, so a candidate cell must not be built without it.
QTableWidgetItem* candidate_cell(const QString& text, const QVariantMap& record)
{
    auto* item = new QTableWidgetItem(text);
    item->setData(Qt::UserRole, record);
    return item;
}

// A row that shows a text and cannot be selected.
QListWidgetItem* fixed_row(const QString& text)
{
    auto* item = new QListWidgetItem(text);
    // Naming just the enabled flag drops the selectable one while the text keeps its normal
    // colour. No record is attached, so a handler that reads such a row finds no link to act on.
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

// Zero stands for a record without an invitation id. Staff rows carry no such id as far as callers
// assume, so compare the role as well before treating two ids as a match.
qint64 invitation_id_or_zero(const QVariantMap& record)
{
    return AdminInvitationRecord(record).invitation_id().value_or(0);
}
}  // namespace

// The flag is remembered as well as applied, because friend searches finish later and use it to
// decide whether their table may appear.
void CreateChannelDialog::set_owner_controls_visible(bool visible)
{
    owner_controls_shown_ = visible;
    staff_callsign_input->setVisible(visible);
    staff_invite_button->setVisible(visible);
    staff_remove_button->setVisible(visible);
    staff_transfer_button->setVisible(visible);
    // Hiding is immediate, but showing is left to the search: the table should appear once it has
    // been filled, not as an empty grid when the role arrives.
    if (!visible) {
        staff_search_table->hide();
    }
}

// Asks the station service for the management state and fills the moderation combo from the
// station list the window already holds. The reply is not awaited here; it comes in through
// apply_management_state, so the lists keep their old content until then.
void CreateChannelDialog::_request_channel_management()
{
    if (!window_ || channel_id.isEmpty()) {
        return;
    }
    // Registered before the request goes out, so the window already knows which dialog is open by
    // the time a reply can arrive.
    window_->channels.active_channel_management_dialog = this;
    window_->client->send_station_action(QStringLiteral("get_channel_management"), JsonObject{{"channel_id", channel_id}});
    moderation_station_combo->clear();
    // Case folding on both sides keeps the user's own station out of the combo even if the two
    // spellings differ, for example "AB1C" and "ab1c".
    const QString own = window_->_current_station_name().toCaseFolded();
    for (const QString& station : window_->channels.station_lists_by_channel.value(channel_id)) {
        if (station.toCaseFolded() != own) {
            moderation_station_combo->addItem(station);
        }
    }
    // Qt selects the first entry when items are added to an empty combo. Resetting to -1 brings
    // the placeholder back and leaves the current text empty, so no station can be moderated
    // without having been picked.
    moderation_station_combo->setCurrentIndex(-1);
}

// Rebuilds the management lists from one state record. Everything is replaced rather than merged,
// which also clears rows added or left over locally since the previous state.
void CreateChannelDialog::apply_management_state(const QVariantMap& record)
{
    const ChannelManagementState state(record);
    // A reply may belong to a channel other than the one being edited. Applying it would show
    // foreign staff and give this dialog the wrong role.
    if (state.channel_id() != channel_id) {
        return;
    }
    // Stored before anything else because the owner controls depend on it now, and
    // _manage_selected_manual_link consults it later for its owner-only choices.
    channel_role = state.role();
    set_owner_controls_visible(*channel_role == CHANNEL_ROLE_OWNER);

    staff_list->clear();
    for (const QVariant& staff : state.staff()) {
        auto* item = new QListWidgetItem(staff_line(staff.toMap()));
        item->setData(Qt::UserRole, staff.toMap());
        staff_list->addItem(item);
    }
    for (const QVariant& invitation : state.pending_admin_invitations()) {
        QVariantMap carried = invitation.toMap();
        auto* item = new QListWidgetItem(invitation_line(carried));
        // The role is overwritten after the visible line has been built, so the text reflects the
        // record as received while the stored copy is marked as an invitation.
        // _remove_channel_admin relies on that mark to cancel an invitation instead of removing an
        // admin.
        carried.insert(kRole, kPending);
        item->setData(Qt::UserRole, carried);
        item->setForeground(QColor(QStringLiteral("#64748B")));
        staff_list->addItem(item);
    }
    staff_list->setCurrentRow(-1);
    // Called directly because currentRowChanged stays silent when the current row was already -1,
    // and the buttons would then keep the state of an earlier selection.
    _update_staff_action_buttons();

    moderation_log_list->clear();
    for (const QVariant& entry : state.moderation_log()) {
        moderation_log_list->addItem(moderation_log_line(entry.toMap()));
    }

    // This refill also replaces the provisional "Pending approval" row that _add_scheduled_link
    // appends, and the rows the tab was first built with.
    scheduled_links_list->clear();
    for (const QVariant& link : state.scheduled_links()) {
        scheduled_links_list->addItem(scheduled_link_line(link.toMap(), SCHEDULED_LINK_STATE_SEPARATOR));
    }

    manual_links_list->clear();
    for (const ManualLinkRow& row : manual_link_rows(record, channel_id)) {
        if (!row.selectable) {
            manual_links_list->addItem(fixed_row(row.text));
            continue;
        }
        auto* item = new QListWidgetItem(row.text);
        // The record is what _manage_selected_manual_link works from; rows without one are built
        // by fixed_row and offer nothing to manage.
        item->setData(Qt::UserRole, row.record);
        manual_links_list->addItem(item);
    }

    // Run last so that the friend table is filtered again with the text now in the input and shown
    // or hidden according to the role just applied.
    _search_verified_accounts();
}

// The search is local: it filters the approved friends held by the window and sends nothing, so
// the result is available at once and someone who is not a friend cannot turn up in it.
void CreateChannelDialog::_search_verified_accounts()
{
    if (!window_) {
        return;
    }
    apply_verified_account_search_results(filter_friends(window_->channels.approved_friends, staff_callsign_input->text()));
}

void CreateChannelDialog::apply_verified_account_search_results(const QVariantList& records)
{
    // Results are being shown now, so a search still waiting on the timer would just repeat the
    // work.
    staff_search_timeout->stop();
    // A previous message row spans every column. Without clearing the span, the first candidate
    // would show its callsign alone, stretched across the table.
    staff_search_table->clearSpans();
    staff_search_table->setRowCount(0);
    QVariantList candidates;
    for (const QVariant& item : records) {
        if (is_record(item)) {
            candidates << item;
        }
    }
    if (candidates.isEmpty()) {
        _show_staff_search_message(QStringLiteral("No matching friends."));
        return;
    }
    staff_search_table->setRowCount(static_cast<int>(candidates.size()));
    for (int row = 0; row < candidates.size(); ++row) {
        const QVariantMap record = as_record(candidates.at(row));
        // The "name" key wins whenever it is present, even if its value is empty; "callsign" is
        // read just for records that lack the key. Column 0 matters beyond display, since its text
        // is what a click copies into the input.
        const QString callsign = record.contains(QStringLiteral("name")) ? text_field(record, QStringLiteral("name"))
                                                                         : text_field(record, kCallsign);
        staff_search_table->setItem(row, 0, candidate_cell(callsign, record));
        staff_search_table->setItem(row, 1, candidate_cell(text_field(record, QStringLiteral("display_name")), record));
        staff_search_table->setItem(row, 2, candidate_cell(text_field(record, QStringLiteral("location")), record));
        staff_search_table->setItem(row, 3,
                                    candidate_cell(text_field(record, QStringLiteral("status"), QStringLiteral("Inactive")),
                                                   record));
    }
    // The table is filled for every role but shown to owners alone, so a later change of role
    // needs no special handling here.
    staff_search_table->setVisible(owner_controls_shown_);
}

// Shows a message inside the table as one row spanning all columns. The item has no record under
// Qt::UserRole, which makes both click handlers ignore it.
void CreateChannelDialog::_show_staff_search_message(const QString& text)
{
    staff_search_table->clearSpans();
    staff_search_table->setRowCount(1);
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled);
    staff_search_table->setItem(0, 0, item);
    staff_search_table->setSpan(0, 0, 1, staff_search_table->columnCount());
    staff_search_table->setVisible(owner_controls_shown_);
}

// Copies the callsign of the clicked row into the input, where _add_channel_admin will read it.
// Nothing is sent yet.
void CreateChannelDialog::_select_staff_search_result(int row)
{
    const QTableWidgetItem* item = staff_search_table->item(row, 0);
    if (!item || !is_record(item->data(Qt::UserRole))) {
        return;
    }
    staff_callsign_input->setText(item->text());
    // setText emits textChanged, which starts the search timer. Stopping it must come second,
    // otherwise the table would be filtered down to the chosen friend shortly after the click.
    staff_search_timeout->stop();
}

void CreateChannelDialog::_add_channel_admin()
{
    // The input is normalised before sending, so " ab1c " goes out as "AB1C", and an input of
    // blanks alone counts as empty and sends nothing.
    const QString callsign = staff_callsign_input->text().trimmed().toUpper();
    if (callsign.isEmpty() || !window_) {
        return;
    }
    window_->client->send_station_action(QStringLiteral("add_channel_admin"),
                                         JsonObject{{"channel_id", channel_id}, {"callsign", callsign}});
    staff_callsign_input->clear();
    staff_search_table->hide();
}

void CreateChannelDialog::_update_staff_action_buttons()
{
    const QListWidgetItem* item = staff_list->currentItem();
    // With no current row the role is an empty string, so the same role lookup also decides how
    // the buttons look when nothing is selected.
    const QString role = item ? text_field(item->data(Qt::UserRole).toMap(), kRole) : QString();
    const StaffButtons buttons = staff_buttons_for_role(role);
    staff_remove_button->setText(buttons.remove_text);
    staff_remove_button->setEnabled(buttons.remove_enabled);
    staff_transfer_button->setEnabled(buttons.transfer_enabled);
}

// Purely explanatory text. Changing it grants or removes no permission, so keep it in step with
// the rules it describes.
void CreateChannelDialog::_show_channel_permissions_info()
{
    if (Prompts* box = prompts()) {
        box->information(this, QStringLiteral("Channel Staff Permissions"),
                         QStringLiteral("Owner\n"
                                        "\u2022 Edit channel settings and profile\n"
                                        "\u2022 Invite or remove administrators\n"
                                        "\u2022 Transfer ownership\n"
                                        "\u2022 Mute, unmute, or remove stations\n"
                                        "\u2022 Clear held PTT and review moderation history\n"
                                        "\n"
                                        "Administrators\n"
                                        "\u2022 Moderate regular users\n"
                                        "\u2022 Clear held PTT and review moderation history\n"
                                        "\u2022 Cannot manage the owner or other administrators"));
    }
}

// One button serves two jobs, chosen by the role of the selected row: a pending invitation is
// cancelled, an admin is removed. Any other role, such as the owner, falls through and does
// nothing.
void CreateChannelDialog::_remove_channel_admin()
{
    const QListWidgetItem* item = staff_list->currentItem();
    Prompts* box = prompts();
    if (!item || !box || !window_) {
        return;
    }
    // Taken now: a state applied while a question is open may refill the list.
    const QVariantMap record = item->data(Qt::UserRole).toMap();
    const QString role = text_field(record, kRole);
    const QString callsign = text_field(record, kCallsign, QStringLiteral("this account"));
    if (role == kPending) {
        if (!box->question(this, QStringLiteral("Cancel Admin Invitation"),
                           QStringLiteral("Cancel the pending invitation for %1?").arg(callsign))) {
            return;
        }
        const qint64 invitation_id = invitation_id_or_zero(record);
        // The window is checked again because the question runs its own event loop, during which
        // the window may have gone. Unlike the admin branch, this one tells the user when the
        // request could not be sent and leaves the row in place.
        if (!window_ || !window_->client
                             ->send_station_action(QStringLiteral("cancel_channel_admin_invitation"),
                                                   JsonObject{{"channel_id", channel_id}, {"invitation_id", invitation_id}})
                             .sent()) {
            box->warning(this, APP_NAME, QStringLiteral("Connect to Tarvex before cancelling the invitation."));
            return;
        }
        // The row is looked up afresh by role and id instead of through the earlier item pointer,
        // which dangles if the list was refilled while the question was open. If a new state has
        // already dropped the invitation, the loop finds nothing and ends quietly.
        for (int row = 0; row < staff_list->count(); ++row) {
            const QVariantMap listed = staff_list->item(row)->data(Qt::UserRole).toMap();
            if (text_field(listed, kRole) == kPending && invitation_id_or_zero(listed) == invitation_id) {
                // takeItem hands ownership to the caller, so the item has to be deleted here.
                delete staff_list->takeItem(row);
                break;
            }
        }
        _update_staff_action_buttons();
        return;
    }
    if (role == QLatin1String("admin")) {
        if (!box->question(this, QStringLiteral("Remove Channel Admin"),
                           QStringLiteral("Remove %1 as channel admin?").arg(callsign))) {
            return;
        }
        // No row is taken out in this branch: the admin stays listed until a new state leaves them
        // out.
        if (window_) {
            window_->client->send_station_action(
                QStringLiteral("remove_channel_admin"),
                JsonObject{{"channel_id", channel_id}, {"account_id", text_field(record, QStringLiteral("account_id"))}});
        }
    }
}

// Offers the channel to the selected admin after a detailed confirmation. The role shown in this
// dialog does not change here; that waits for the next state.
void CreateChannelDialog::_transfer_channel_owner()
{
    const QListWidgetItem* item = staff_list->currentItem();
    Prompts* box = prompts();
    if (!item || !box || !window_) {
        return;
    }
    const QVariantMap record = item->data(Qt::UserRole).toMap();
    // Ownership can go to an accepted admin alone. The check repeats what the button state already
    // suggests, so an owner row or a pending invitation gets no further even if the button is
    // pressed.
    if (text_field(record, kRole) != QLatin1String("admin")) {
        return;
    }
    ButtonPrompt prompt;
    prompt.title = QStringLiteral("Transfer Channel Ownership");
    prompt.icon = QMessageBox::Warning;
    // Both values are passed to a single arg call, which substitutes them in one pass. Chained
    // calls would misread a channel name that itself contains "%2".
    prompt.text = QStringLiteral("Transfer %1 permanently to %2?")
                      .arg(text_field(channel_row, QStringLiteral("name"), QStringLiteral("this channel")),
                           text_field(record, kCallsign, QStringLiteral("this admin")));
    prompt.informative_text =
        QStringLiteral("The new owner will receive final authority over channel settings, Admins, moderation, scheduled "
                       "links, and future ownership transfers. The new owner also assumes responsibility for operating "
                       "the channel, following Tarvex policies, and paying subscription or renewal charges required for "
                       "the channel.\n\nSubscription: %1 \u2014 %2\n\nThe existing plan, capacity, and subscription dates "
                       "will remain unchanged. Your account will become an Admin. Tarvex will email the new owner a "
                       "detailed notice of these privileges and obligations.")
            .arg(text_field(channel_row, QStringLiteral("plan_code"), QStringLiteral("Current plan")),
                 text_field(channel_row, QStringLiteral("subscription_status"), QStringLiteral("Current")));
    prompt.buttons = {{QStringLiteral("Transfer Ownership"), QMessageBox::DestructiveRole},
                      {QStringLiteral("Cancel"), QMessageBox::RejectRole}};
    // Button 1 is Cancel, so Enter and Escape both decline. Keep these indexes and the test for 0
    // below in step with the order of the buttons.
    prompt.default_button = 1;
    prompt.escape_button = 1;
    const std::optional<int> answer = box->button_prompt(this, prompt);
    // An empty optional does not equal 0, so a prompt that ended without a button transfers
    // nothing.
    if (answer == 0 && window_) {
        window_->client->send_station_action(
            QStringLiteral("transfer_channel_ownership"),
            JsonObject{{"channel_id", channel_id}, {"account_id", text_field(record, QStringLiteral("account_id"))}});
    }
}

// Lets the user describe a link in a modal dialog, sends it, and shows a provisional row so the
// request is visible before the next state arrives.
void CreateChannelDialog::_add_scheduled_link()
{
    Prompts* box = prompts();
    if (!box || !window_) {
        return;
    }
    AddScheduledLinkDialog dialog(channel_row, window_->_phase1_channels(), box, this);
    if (box->exec_dialog(&dialog) != QDialog::Accepted || !window_) {
        return;
    }
    JsonObject request = dialog.payload();
    // The source end is this editor's channel and is added after the dialog has built its payload.
    request.set(QStringLiteral("source_channel_id"), channel_id);
    // sent() reports whether the request went out, not whether it was approved. On failure the
    // function leaves before adding a row, so the list shows no request that was never made.
    if (!window_->client->send_station_action(QStringLiteral("create_channel_link"), request).sent()) {
        box->warning(this, APP_NAME, QStringLiteral("Connect to Tarvex before sending a link request."));
        return;
    }
    QString name = dialog.name_edit->text().trimmed();
    if (name.isEmpty()) {
        name = SCHEDULED_LINK_NAME;
    }
    scheduled_links_list->addItem(name + SCHEDULED_LINK_ROW_SEPARATOR + QStringLiteral("Pending approval"));
}

// Handles the three kinds of manual link row: an active link is disconnected, a pending request is
// cancelled or answered depending on its direction, and a standing policy is revoked. A row of any
// other kind does nothing.
void CreateChannelDialog::_manage_selected_manual_link()
{
    const QListWidgetItem* item = manual_links_list->currentItem();
    Prompts* box = prompts();
    if (!item || !box || !window_) {
        return;
    }
    const QVariantMap record = item->data(Qt::UserRole).toMap();
    const QString kind = text_field(record, kManualKind);
    const ManualLinkRecord link(record);
    // Before the first management state the role is unset, which counts as not being the owner.
    const bool owner = channel_role && *channel_role == CHANNEL_ROLE_OWNER;
    // The window is tested at the moment of sending because each use follows a prompt, and the
    // window may have gone while that was open.
    const auto send = [this](const QString& type, const JsonObject& values) {
        if (window_) {
            window_->client->send_station_action(type, values);
        }
    };
    if (kind == QLatin1String("active")) {
        // The link may have been opened from either end, so the partner is whichever side is not
        // this channel. For a link from A to B edited from B, outgoing is false and the other side
        // is A.
        const bool outgoing = link.source_channel_id() == channel_id;
        const QString other_id = outgoing ? link.target_channel_id() : link.source_channel_id();
        const QString other_name = outgoing ? link.target_channel_name() : link.source_channel_name();
        if (box->question(this, QStringLiteral("Unlink My Channel"),
                          QStringLiteral("Unlink my channel from %1?").arg(other_name))) {
            send(QStringLiteral("channel_link_disconnect"),
                 JsonObject{{"channel_id", channel_id}, {"linked_channel_id", other_id}});
        }
        return;
    }
    if (kind == kPending) {
        // A request that started here can just be withdrawn; one that came from another channel
        // goes on to the accept or deny prompt below.
        if (link.source_channel_id() == channel_id) {
            if (box->question(this, QStringLiteral("Cancel Link Request"),
                              QStringLiteral("Cancel this pending link request?"))) {
                send(QStringLiteral("cancel_manual_channel_link_request"), JsonObject{{"request_id", link.request_id()}});
            }
            return;
        }
        ButtonPrompt prompt;
        prompt.title = QStringLiteral("Manual Link Request");
        prompt.text = QStringLiteral("Respond to this pending manual link request.");
        prompt.buttons = {{QStringLiteral("Deny"), QMessageBox::RejectRole},
                          {QStringLiteral("Accept Once"), QMessageBox::AcceptRole}};
        // The permanent choice is appended last so that Deny stays 0 and Accept Once stays 1 for
        // everyone, and index 2 exists for owners alone.
        if (owner) {
            prompt.buttons.append({QStringLiteral("Always Allow"), QMessageBox::AcceptRole});
        }
        // Escape counts as button 0, so dismissing the prompt sends a denial and does not leave
        // the request open.
        prompt.escape_button = 0;
        const std::optional<int> answer = box->button_prompt(this, prompt);
        if (!answer) {
            return;  // ended without a button: the application is quitting
        }
        const char* decision = *answer == 1 ? "accept_once" : *answer == 2 ? "always_allow" : "deny";
        send(QStringLiteral("resolve_manual_channel_link_request"),
             JsonObject{{"request_id", link.request_id()}, {"decision", decision}});
        return;
    }
    // For anyone but the owner, pressing the button on a policy row has no effect.
    if (kind == QLatin1String("policy") && owner) {
        if (box->question(this, QStringLiteral("Remove Link Permission"),
                          QStringLiteral("Remove this Always Allow or block permission?"))) {
            send(QStringLiteral("revoke_manual_channel_link_policy"),
                 JsonObject{{"channel_id", channel_id},
                            {"linked_channel_id", ManualLinkPolicy(record).source_channel_id()}});
        }
    }
}

// Sends one moderation action for the station picked in the combo. The action word comes from the
// button and is passed on unchanged.
void CreateChannelDialog::_moderate_station(const QString& action)
{
    if (!window_) {
        return;
    }
    const QString station = moderation_station_combo->currentText().trimmed();
    // Clearing PTT is the one action that works without a station; the callsign then goes out
    // empty. If a station happens to be selected, its callsign is sent along.
    if (station.isEmpty() && action != QLatin1String("clear_ptt")) {
        if (Prompts* box = prompts()) {
            box->information(this, APP_NAME, QStringLiteral("Select a connected station first."));
        }
        return;
    }
    window_->client->send_station_action(QStringLiteral("channel_moderate_station"),
                                         JsonObject{{"channel_id", channel_id}, {"callsign", station}, {"action", action}});
}

}  // namespace tarvex
