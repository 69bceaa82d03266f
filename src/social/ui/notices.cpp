// Announcements, the banner, the notification centre and the floating bell.

#include "session/constants.h"
#include "session/ui/screen_fit.h"
#include "session/record_fields.h"
#include "session/settings.h"
#include "session/social_records.h"
#include "session/ui_scale.h"
#include "session/web_api_requests.h"
#include "social/notification_ids.h"
#include "social/notification_list.h"
#include "social/social_settings.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"
#include "window/ui/plain_label.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tarvex {

namespace {
// Style sheet rules that select on a dynamic property are not evaluated again when the property
// changes, so callers set the property first and then come here.
void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

}  // namespace

void TarvexWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The bell is placed by coordinates, not by a layout, so each resize has to place it again.
    _position_notification_bell();
}

void TarvexWindow::_position_notification_bell()
{
    QToolButton* bell = shell_ui.notification_bell;
    QStackedWidget* pages = shell_ui.pages;
    // A resize can arrive before these widgets exist.
    if (!bell || !pages) {
        return;
    }
    // Right-aligned with a margin, but never left of that margin. With scaled_px(14) giving 14,
    // pages 800 wide and a bell 40 wide put it at 746; pages only 50 wide would give -4, so 14 is
    // used.
    const int x = std::max(scaled_px(14), pages->width() - bell->width() - scaled_px(14));
    bell->move(x, scaled_px(8));
    // Moving does not change the stacking order, and the bell has to lie above its siblings.
    bell->raise();
}

// Starts one fetch at a time, with social.announcement_request as the marker of the one under way.
// A success goes to _apply_announcements; the finished handler frees the request object.
void TarvexWindow::_refresh_announcements()
{
    if (social.announcement_request) {
        return;
    }
    auto* request = new AnnouncementApiRequest;
    request->setParent(this);
    social.announcement_request = request;
    connect(request, &AnnouncementApiRequest::succeeded, this, &TarvexWindow::_apply_announcements);
    connect(request, &AnnouncementApiRequest::finished, this, [this, request] {
        // A pushed list may have cleared the marker, and a newer fetch may hold it now.
        if (social.announcement_request == request) {
            social.announcement_request = nullptr;
        }
        // Deferred, because the request is still emitting its signal while this handler runs.
        request->deleteLater();
    });
    // Started only after both connections are made, so that no result can be missed.
    request->start();
}

// Replaces the active announcements, rebuilds the notifications and then sets the banner.
// _dismiss_announcement passes social.active_announcements itself as the argument, so the new list
// is completed in usable before that member is assigned; filling the member directly would destroy
// the input during the loop.
void TarvexWindow::_apply_announcements(const QVariantList& records)
{
    social.announcement_request = nullptr;
    QVariantList usable;
    for (const QVariant& item : records) {
        // An id present but not a whole number leaves out that record alone.
        if (AnnouncementRecord(item).announcement_id()) {
            usable << as_record(item);
        }
    }
    social.active_announcements = sorted_announcements(usable);
    _rebuild_notifications();

    QFrame* banner = shell_ui.announcement_banner;
    std::optional<QVariantMap> critical;
    // The sorted order decides: the first critical record gets the banner, and further ones appear
    // only among the notifications.
    for (const QVariant& item : social.active_announcements) {
        if (AnnouncementRecord(item).severity() == QLatin1String("critical")) {
            critical = item.toMap();
            break;
        }
    }
    if (!critical) {
        if (banner) {
            banner->hide();
        }
        return;
    }
    // Stored before the banner test, because the details box reads it and does not need a banner.
    social.current_announcement = critical;
    if (!banner) {
        return;
    }
    const AnnouncementRecord shown(*critical);
    // Has to be set before repolish, which is when the style reads it.
    banner->setProperty("severity", shown.severity());
    shell_ui.announcement_text->setText(shown.banner_title() + QStringLiteral(": ") + shown.banner_preview());
    // A critical notice cannot be dismissed.
    shell_ui.announcement_dismiss_button->hide();
    repolish(banner);
    banner->show();
}

void TarvexWindow::_show_announcement_details()
{
    if (!social.current_announcement) {
        return;
    }
    const AnnouncementRecord shown(*social.current_announcement);
    prompts->information(this, shown.title(),
                         shown.message() + QStringLiteral("\n\nActive until: ") + shown.ends_at() +
                             QStringLiteral(" UTC"));
}

void TarvexWindow::_dismiss_announcement()
{
    if (!social.current_announcement) {
        return;
    }
    const AnnouncementRecord shown(*social.current_announcement);
    const std::optional<qint64> id = shown.announcement_id();
    if (shown.is_critical() || !id) {
        return;
    }
    social.dismissed_announcement_ids.insert(QString::number(*id));
    // A set has no fixed order, so sorting keeps the stored text the same for the same ids. The
    // sort is by text: 9 and 10 are stored as "10", "9".
    QStringList ids = social.dismissed_announcement_ids.values();
    ids.sort();
    write_json_setting(*settings, keys::DISMISSED_ANNOUNCEMENTS, QJsonArray::fromStringList(ids));
    settings->sync();
    _apply_announcements(social.active_announcements);
}

// The one place where the notification list, the current ids and the bell are brought in line with
// their sources. Whoever changes a source list or the read or cleared ids calls this afterwards,
// or the bell keeps its old count.
void TarvexWindow::_rebuild_notifications()
{
    // Filled by position, so the order here has to follow the fields of NotificationSources.
    const NotificationSources sources{channels.pending_friend_requests, channels.pending_channel_admin_invitations,
                                      channels.pending_channel_invitations, social.active_announcements,
                                      channels.channel_admin_notices};
    const QVariantList current = built_notifications(sources);
    social.current_notification_ids = notification_ids(current);
    // The merged list becomes the history of the next rebuild. That is how an entry can outlast
    // its source record: it comes back in through the history until its id is cleared.
    social.notifications =
        merged_notifications(current, social.notification_history, social.cleared_notification_ids);
    social.notification_history = social.notifications;
    const int unread = unread_notification_count(social.notifications, social.read_notification_ids,
                                                 social.current_notification_ids);
    // The lists above are kept up to date even when there is no bell to show the count.
    if (QToolButton* bell = shell_ui.notification_bell) {
        bell->setText(notification_bell_text(unread));
        bell->setProperty("unread", unread > 0);
        repolish(bell);
    }
}

// Each pass builds a dialog from the present list, marks the entries read and waits in
// exec_dialog. Marking all or clearing all closes the dialog with the reopen flag set, so the next
// pass draws fresh cards. Close, Escape or choosing a card leaves the flag false, and the loop
// ends.
void TarvexWindow::_show_notification_center()
{
    // Closed and opened anew by its buttons: a loop here, never an exec inside a slot.
    do {
        social._notification_center_reopen = false;
        QDialog dialog(this);
        dialog.setWindowTitle(QStringLiteral("Tarvex Notifications"));
        dialog.setModal(true);
        dialog.resize(scaled_px(560), scaled_px(520));
        auto* layout = new QVBoxLayout(&dialog);

        auto* header = new QHBoxLayout;
        auto* title = plain_label(QStringLiteral("Notifications"), &dialog);
        title->setObjectName(QStringLiteral("NotificationCenterTitle"));
        header->addWidget(title);
        header->addStretch(1);
        auto* mark_all = new QPushButton(QStringLiteral("Mark all as read"), &dialog);
        auto* clear_all = new QPushButton(QStringLiteral("Clear Notifications"), &dialog);
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then
        // press one, even the one that clears the list.
        mark_all->setAutoDefault(false);
        clear_all->setAutoDefault(false);
        header->addWidget(mark_all);
        header->addWidget(clear_all);
        layout->addLayout(header);

        auto* scroll = new QScrollArea(&dialog);
        // Lets the content follow the width of the scroll area, so the wrapped messages break
        // there instead of running out of view.
        scroll->setWidgetResizable(true);
        auto* content = new QWidget(scroll);
        auto* cards = new QVBoxLayout(content);
        // Cards are drawn before the entries are marked read: the centre shows what was
        // unread when it was opened.
        std::optional<QVariantMap> chosen;
        if (social.notifications.isEmpty()) {
            auto* empty = plain_label(QStringLiteral("You have no notifications."), content);
            empty->setObjectName(QStringLiteral("PageSubtitle"));
            cards->addWidget(empty);
        }
        for (const QVariant& item : social.notifications) {
            const QVariantMap notification = item.toMap();
            // Taken before the loop further down inserts the read ids; afterwards it could no
            // longer tell new entries from old.
            const bool unread = notification_unread(notification, social.read_notification_ids,
                                                    social.current_notification_ids);
            auto* card = new QFrame(content);
            card->setObjectName(QStringLiteral("NotificationCard"));
            card->setProperty("unread", unread);
            auto* card_layout = new QVBoxLayout(card);
            const QString card_title = notification.value(QStringLiteral("title")).toString();
            auto* item_title = plain_label(unread ? QStringLiteral("\u25CF  ") + card_title : card_title, card);
            item_title->setObjectName(QStringLiteral("NotificationItemTitle"));
            auto* message = plain_label(notification.value(QStringLiteral("message")).toString(), card);
            message->setWordWrap(true);
            card_layout->addWidget(item_title);
            card_layout->addWidget(message);
            const QString kind = notification.value(QStringLiteral("kind")).toString();
            const bool request = kind == NOTIFICATION_FRIEND_REQUEST || kind == NOTIFICATION_CHANNEL_INVITATION ||
                                 kind == NOTIFICATION_CHANNEL_ADMIN_INVITATION;
            auto* open = new QPushButton(request ? QStringLiteral("View request") : QStringLiteral("View details"), card);
            open->setAutoDefault(false);
            auto* open_row = new QHBoxLayout;
            open_row->addWidget(open);
            open_row->addStretch(1);
            card_layout->addLayout(open_row);
            // The entry is opened once the centre's own loop has ended.
            connect(open, &QPushButton::clicked, &dialog, [&dialog, &chosen, notification] {
                // chosen and dialog are captured by reference because both last until the end of
                // this pass. The notification is copied, since the loop variable is gone by the
                // time of the click.
                chosen = notification;
                dialog.accept();
            });
            cards->addWidget(card);
        }
        cards->addStretch(1);
        scroll->setWidget(content);
        layout->addWidget(scroll, 1);

        auto* footer = new QHBoxLayout;
        footer->addStretch(1);
        auto* close = new QPushButton(QStringLiteral("Close"), &dialog);
        close->setAutoDefault(false);
        footer->addWidget(close);
        layout->addLayout(footer);
        connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
        connect(mark_all, &QPushButton::clicked, &dialog, [this, &dialog] { _mark_all_notifications_read(&dialog); });
        connect(clear_all, &QPushButton::clicked, &dialog, [this, &dialog] { _clear_all_notifications(&dialog); });

        // Showing the centre counts as reading it. The rebuild that follows lowers the bell's
        // count at once, while the cards already drawn keep their dots.
        for (const QVariant& item : social.notifications) {
            social.read_notification_ids.insert(notification_record_id(item.toMap()));
        }
        _rebuild_notifications();
        fit_dialog_to_screen(&dialog, DialogSizing::Resizable);
        prompts->exec_dialog(&dialog);
        if (chosen) {
            // The dialog has already ended its loop, so there is none to hand over for closing.
            _open_notification(*chosen, nullptr);
        }
    } while (social._notification_center_reopen);
}

// Does not touch the open cards: it closes the centre and lets _show_notification_center draw new
// ones without the unread dots.
void TarvexWindow::_mark_all_notifications_read(QWidget* dialog)
{
    for (const QVariant& item : social.notifications) {
        social.read_notification_ids.insert(notification_record_id(item.toMap()));
    }
    _rebuild_notifications();
    social._notification_center_reopen = true;
    if (dialog) {
        dialog->close();
    }
}

void TarvexWindow::_clear_all_notifications(QWidget* dialog)
{
    // With nothing to delete no question is asked, and the centre stays open.
    if (social.notifications.isEmpty()) {
        return;
    }
    // The question runs its own event loop, in which the dialog may be destroyed; the QPointer is
    // null then, where a plain pointer would dangle.
    QPointer<QWidget> centre = dialog;
    if (!prompts->question(dialog, QStringLiteral("Clear Notifications"),
                           QStringLiteral("Delete all notifications? This cannot be undone."), false)) {
        return;
    }
    for (const QVariant& item : social.notifications) {
        const QString id = notification_record_id(item.toMap());
        // Emptying the lists is not enough: the sources still hold their records, so the next
        // rebuild builds the same entries again. The cleared ids are what merged_notifications is
        // given to leave them out.
        social.cleared_notification_ids.insert(id);
        social.read_notification_ids.remove(id);
    }
    // Emptied before the rebuild, which feeds the history back into the new list.
    social.notification_history.clear();
    social.notifications.clear();
    _rebuild_notifications();
    social._notification_center_reopen = true;
    if (centre) {
        centre->close();
    }
}

void TarvexWindow::_open_notification(const QVariantMap& notification, QWidget* dialog)
{
    // Marked read before anything is asked, so an invitation left unanswered still counts as read.
    social.read_notification_ids.insert(notification_record_id(notification));
    _rebuild_notifications();
    // Null when the call comes from the centre, which has closed by then.
    if (dialog) {
        dialog->close();
    }
    const QString kind = notification.value(QStringLiteral("kind")).toString();
    const QVariantMap data = as_record(notification.value(QStringLiteral("data")));
    // No question here: a friend request is answered on the dashboard's FRIENDS tab, so the entry
    // only leads there.
    if (kind == NOTIFICATION_FRIEND_REQUEST) {
        _select_page(PAGE_DASHBOARD);
        _set_dashboard_tab(QStringLiteral("FRIENDS"));
        return;
    }
    const bool admin = kind == NOTIFICATION_CHANNEL_ADMIN_INVITATION;
    if (admin || kind == NOTIFICATION_CHANNEL_INVITATION) {
        // A missing id becomes 0, which both resolve methods refuse, so the answer then sends
        // nothing.
        const qint64 id = lenient_whole_number_field(data, QStringLiteral("invitation_id"), 0);
        ButtonPrompt prompt;
        const QString channel = text_field(data, QStringLiteral("channel_name"), QStringLiteral("a channel"));
        if (admin) {
            prompt.title = QStringLiteral("Channel Admin Invitation");
            // Both values go into one arg call, which fills the places in a single pass; with
            // chained calls a callsign containing "%2" would itself be filled in.
            prompt.text = QStringLiteral("%1 invited you to become an Admin for %2.")
                              .arg(text_field(data, QStringLiteral("owner_callsign"), QStringLiteral("A channel owner")),
                                   channel);
            prompt.informative_text =
                QStringLiteral("Accepting grants channel moderation and scheduled-link management authority.");
        } else {
            prompt.title = QStringLiteral("Channel Invitation");
            prompt.text = QStringLiteral("%1 invited you to add %2 to your channel list.")
                              .arg(text_field(data, QStringLiteral("invited_by_callsign"), QStringLiteral("A friend")),
                                   channel);
            prompt.informative_text =
                QStringLiteral("Accepting adds the channel to your list. It will not connect you automatically.");
        }
        // The answer is an index into this list: 0 is Deny and 1 is Accept. The tests for 1 below
        // depend on this order.
        prompt.buttons = {{QStringLiteral("Deny"), QMessageBox::RejectRole},
                          {QStringLiteral("Accept"), QMessageBox::AcceptRole}};
        prompt.escape_button = -1;  // Escape answers nothing: the invitation stays pending
        const std::optional<int> answer = prompts->button_prompt(this, prompt);
        if (!answer) {
            return;
        }
        if (admin) {
            _resolve_channel_admin_invitation(id, *answer == 1);
        } else {
            _resolve_channel_invitation(id, *answer == 1);
        }
        return;
    }
    // Whatever is neither a friend request nor an invitation has nothing to answer and is only
    // shown, with a general title when the data has none.
    prompts->information(this, text_field(data, QStringLiteral("title"), QStringLiteral("Tarvex system notice")),
                         text_field(data, QStringLiteral("message")));
}

// Sends the answer first and changes local state only when the send reports success. After a
// failed send the invitation stays pending and can be opened and answered again.
void TarvexWindow::_resolve_channel_admin_invitation(qint64 invitation_id, bool accepted)
{
    if (invitation_id <= 0) {
        return;
    }
    if (!client->send_station_action(QStringLiteral("resolve_channel_admin_invitation"),
                                     JsonObject{{"invitation_id", invitation_id}, {"accepted", accepted}})) {
        return;
    }
    channels.drop_channel_admin_invitation(invitation_id);
    const QString id = channel_admin_notification_id(invitation_id);
    // Dropping the invitation removes only the source; without the cleared id the history would
    // keep the answered entry in the list.
    social.cleared_notification_ids.insert(id);
    social.read_notification_ids.remove(id);
    _rebuild_notifications();
}

void TarvexWindow::_resolve_channel_invitation(qint64 invitation_id, bool accepted)
{
    // Ids start at 1 here; 0 is what _open_notification passes when the record has none.
    if (invitation_id <= 0) {
        return;
    }
    // As with the admin invitation, a failed send leaves the pending list untouched, so the answer
    // can be given again.
    if (!client->send_station_action(QStringLiteral("resolve_channel_invitation"),
                                     JsonObject{{"invitation_id", invitation_id}, {"accepted", accepted}})) {
        return;
    }
    // Not cleared: the entry stays through the history and asks again when opened.
    channels.drop_channel_invitation(invitation_id);
    _rebuild_notifications();
}

}  // namespace tarvex
