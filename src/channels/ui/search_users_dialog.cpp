/*
 * Sends the typed text to the server as a user_search and shows the records that come back through
 * apply_results. The debounce timer, the Return key and the button all lead to search(), which
 * starts a second timer for the answer. Either apply_results or the expiry of that timer ends the
 * wait and enables the button again. Requests, avatars, chat and stored sorting go through
 * window_, which is null in a bare dialog, so each use tests it first.
 */
#include "channels/ui/search_users_dialog.h"

#include "channels/channel_settings.h"
#include "channels/dashboard_rows.h"
#include "session/social_records.h"
#include "session/ui/brand.h"
#include "session/ui/screen_fit.h"
#include "session/ui_scale.h"
#include "window/ui/plain_tooltip.h"
#include "window/ui/tarvex_window.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tarvex {

namespace {
constexpr int kQueryLimit = 80;
constexpr int kDebounceMs = 220;
constexpr int kLastStoredColumn = 2;  // CHAT and FRIEND hold buttons, nothing to sort by
// The order has to match the header labels in build(). The settings store these numbers, so moving
// one of the first three columns would change what a saved sort choice means.
enum Column { CallsignColumn, NameColumn, LocationColumn, ChatColumn, FriendColumn };

// The item has no owner until setItem hands it to the table, so each one made here has to be
// placed in a cell.
QTableWidgetItem* text_item(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(plain_tooltip(text));
    return item;
}
}  // namespace

SearchUsersDialog::SearchUsersDialog(QWidget* parent) : QDialog(parent)
{
    build();
}

// Chosen by the static type of the argument: a window passed as a plain QWidget* selects the other
// constructor and leaves window_ null.
SearchUsersDialog::SearchUsersDialog(TarvexWindow* window) : QDialog(window), window_(window)
{
    build();
}

// Runs once, from either constructor, after window_ is set, because restoring the sort order
// already needs the window's settings.
void SearchUsersDialog::build()
{
    setWindowTitle(QStringLiteral("Search Users"));
    setModal(true);
    setMinimumSize(scaled_px(850), scaled_px(440));
    auto* layout = new QVBoxLayout(this);

    auto* title = new QLabel(QStringLiteral("Search Tarvex Users"), this);
    title->setObjectName(QStringLiteral("DialogTitle"));
    layout->addWidget(title);
    auto* note = new QLabel(QStringLiteral("Search personal callsigns or display names. Link (-L) and repeater (-R) "
                                           "identities share the personal account's friendships."),
                            this);
    note->setObjectName(QStringLiteral("PageSubtitle"));
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* row = new QHBoxLayout();
    query = new QLineEdit(this);
    query->setPlaceholderText(QStringLiteral("Filter by callsign or display name…"));
    query->setMaxLength(kQueryLimit);
    row->addWidget(query, 1);
    search_button = new QPushButton(QStringLiteral("Search"), this);
    search_button->setObjectName(QStringLiteral("PrimaryButton"));
    // Buttons in a QDialog are auto-default unless told otherwise, so Return in the query field
    // would also press one. With this off here and on Close, Return only triggers the search
    // connected to the field.
    search_button->setAutoDefault(false);
    row->addWidget(search_button);
    layout->addLayout(row);

    results_table = new QTableWidget(0, 5, this);
    results_table->setHorizontalHeaderLabels({"CALLSIGN", "NAME", "LOCATION", "CHAT", "FRIEND"});
    results_table->verticalHeader()->setVisible(false);
    results_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    results_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    QHeaderView* header = results_table->horizontalHeader();
    header->setSectionResizeMode(CallsignColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(LocationColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(ChatColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(FriendColumn, QHeaderView::ResizeToContents);
    results_table->setIconSize(QSize(scaled_px(30), scaled_px(30)));
    QSettings* store = window_ ? window_->settings.get() : nullptr;
    // A bare dialog has no store. The permitted range is 0 to 2, so the button columns are not
    // asked for as a starting sort.
    const int column = read_sort_column(store, keys::SEARCH_USERS_SORT_COLUMN, 0, kLastStoredColumn);
    const bool descending = store && store->value(keys::SEARCH_USERS_SORT_DESCENDING, false).toBool();
    results_table->setSortingEnabled(true);
    header->setSortIndicatorShown(true);
    results_table->sortByColumn(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    // Connected after the restored order has been applied, so that restoring it is not written
    // back as a new choice.
    connect(header, &QHeaderView::sortIndicatorChanged, this, &SearchUsersDialog::_save_sort_preference);
    layout->addWidget(results_table, 1);

    auto* footer = new QHBoxLayout();
    status_label = new QLabel(QStringLiteral("Loading verified users…"), this);
    status_label->setObjectName(QStringLiteral("PageSubtitle"));
    status_label->setTextFormat(Qt::PlainText);
    footer->addWidget(status_label, 1);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(close);
    layout->addLayout(footer);

    search_debounce_timer = new QTimer(this);
    search_debounce_timer->setObjectName(QStringLiteral("search_debounce_timer"));
    search_debounce_timer->setSingleShot(true);
    search_debounce_timer->setInterval(kDebounceMs);
    connect(search_debounce_timer, &QTimer::timeout, this, &SearchUsersDialog::search);
    search_answer_timer = new QTimer(this);
    search_answer_timer->setObjectName(QStringLiteral("search_answer_timer"));
    search_answer_timer->setSingleShot(true);
    search_answer_timer->setInterval(SEARCH_ANSWER_TIMEOUT_MS);
    connect(search_answer_timer, &QTimer::timeout, this, &SearchUsersDialog::_search_unanswered);
    connect(search_button, &QPushButton::clicked, this, &SearchUsersDialog::search);
    connect(query, &QLineEdit::returnPressed, this, &SearchUsersDialog::search);
    connect(query, &QLineEdit::textChanged, this, &SearchUsersDialog::_query_changed);

    fit_dialog_to_screen(this, DialogSizing::Resizable);

    query->setFocus();
    // The first search, with the empty query, as soon as the dialog's loop runs.
    QTimer::singleShot(0, this, &SearchUsersDialog::search);
}

// Reacts to each edit without sending anything itself. The status changes at once so the user sees
// that the edit was noticed during the short delay.
void SearchUsersDialog::_query_changed(const QString&)
{
    status_label->setText(QStringLiteral("Searching…"));
    // The answer awaited now is the one to the search this text starts.
    search_answer_timer->stop();
    // Starting a running timer restarts it, so a burst of typing costs one request: three letters
    // typed 100 ms apart send a single search, 220 ms after the third.
    search_debounce_timer->start();
}

// Stopping the debounce first keeps Return or the button from being followed by a second search
// for the same text. An empty query is sent like any other, which is how the dialog gets its
// opening list.
void SearchUsersDialog::search()
{
    search_debounce_timer->stop();
    const QString text = query->text().trimmed();
    const bool sent = window_ && window_->client
                      && window_->client
                             ->send_station_action(QStringLiteral("user_search"), JsonObject{{QStringLiteral("query"), text}})
                             .sent();
    // Reached without a window, without a client or after a failed send. The answer timer is not
    // started, since no reply can be expected, and rows already shown stay in place.
    if (!sent) {
        status_label->setText(QStringLiteral("Connect to Tarvex to search users."));
        return;
    }
    search_button->setEnabled(false);
    status_label->setText(QStringLiteral("Searching…"));
    // A second search restarts the countdown, so the 5000 ms run from the latest request. The
    // disabled button does not rule that out, because Return and typing still search.
    search_answer_timer->start();
}

void SearchUsersDialog::_search_unanswered()
{
    // A server without user search never answers: the user may try again.
    search_button->setEnabled(true);
    status_label->setText(QStringLiteral("The server did not answer the search. Try again later."));
}

// Replaces the whole table. The sort column and direction are read before the refill and applied
// again after it, so a new answer keeps the order the user picked.
void SearchUsersDialog::apply_results(const QVariantList& records, const QString& error)
{
    search_answer_timer->stop();
    search_button->setEnabled(true);
    QHeaderView* header = results_table->horizontalHeader();
    const int column = header->sortIndicatorSection();
    const Qt::SortOrder order = header->sortIndicatorOrder();
    // With sorting on, setting a cell in the sorted column can move its row at once. The following
    // cells, still addressed by the old row number, would then land in another user's row.
    results_table->setSortingEnabled(false);
    // Dropping the rows also deletes their items and buttons, so nothing made for the previous
    // answer can still be clicked.
    results_table->setRowCount(0);
    // An error leaves the table empty, and sorting has to be switched on again before this early
    // return.
    if (!error.isEmpty()) {
        status_label->setText(error);
        results_table->setSortingEnabled(true);
        return;
    }
    const int count = static_cast<int>(records.size());
    status_label->setText(count == 0   ? QStringLiteral("No matching verified users.")
                          : count == 1 ? QStringLiteral("1 matching user.")
                                       : QStringLiteral("%1 matching users.").arg(count));
    // The rows must exist before the loop, since setItem does not create them.
    results_table->setRowCount(count);
    for (int row = 0; row < count; ++row) {
        const UserSearchResult result(records[row].toMap());
        const QString callsign = result.callsign();
        results_table->setRowHeight(row, scaled_px(42));

        auto* sign = text_item(callsign);
        if (window_) {
            sign->setIcon(window_->_friend_status_avatar_icon(callsign, result.status()));
        }
        results_table->setItem(row, CallsignColumn, sign);
        results_table->setItem(row, NameColumn, text_item(result.display_name()));
        auto* place = text_item(result.shown_location());
        const QString flag = flag_file_name(TarvexWindow::_profile_country_code(result.country().trimmed()));
        if (!flag.isEmpty()) {
            const QString path = asset_path(QStringLiteral("country_flags/") + flag);
            // Without a known flag or its file, the location is shown as text alone.
            if (QFileInfo::exists(path)) {
                place->setIcon(QIcon(path));
            }
        }
        results_table->setItem(row, LocationColumn, place);

        // Folding and trimming let " Friends " count as "friends". Any value other than the three
        // tested below, including an empty one, gets an Add Friend button.
        const QString friendship = result.friendship().trimmed().toCaseFolded();
        // Buttons act on the callsign they were made for, wherever a re-sort puts their row.
        auto* chat = new QPushButton(QStringLiteral("Chat"));
        chat->setEnabled(friendship == QLatin1String("friends"));
        chat->setToolTip(friendship == QLatin1String("friends")
                             ? QStringLiteral("Open private chat")
                             : QStringLiteral("Private chat is available after the friend request is accepted"));
        // The callsign is captured by value, so it outlives the result object of this loop pass.
        connect(chat, &QPushButton::clicked, this, [this, callsign]() {
            if (window_) {
                window_->_start_friend_chat(callsign);
            }
        });
        results_table->setCellWidget(row, ChatColumn, chat);

        auto* befriend = new QPushButton();
        if (friendship == QLatin1String("friends")) {
            befriend->setText(QStringLiteral("Friends"));
            befriend->setEnabled(false);
        } else if (friendship == QLatin1String("sent")) {
            befriend->setText(QStringLiteral("Request Sent"));
            befriend->setEnabled(false);
        } else if (friendship == QLatin1String("received")) {
            befriend->setText(QStringLiteral("Review Request"));
            connect(befriend, &QPushButton::clicked, this, &SearchUsersDialog::_review_requests);
        } else {
            befriend->setText(QStringLiteral("Add Friend"));
            // The button is the sender of this connection, so the captured pointer cannot be used
            // after a refill has deleted the button.
            connect(befriend, &QPushButton::clicked, this,
                    [this, callsign, befriend]() { _send_friend_request(callsign, befriend); });
        }
        results_table->setCellWidget(row, FriendColumn, befriend);
    }
    // Safe to switch on only now that each row has its cells and buttons.
    results_table->setSortingEnabled(true);
    results_table->sortByColumn(column, order);
}

// Called on each change of the sort indicator. A click on LOCATION stores 2; a click on CHAT
// arrives as 3 and is ignored, so the last useful choice stays saved.
void SearchUsersDialog::_save_sort_preference(int column, Qt::SortOrder order)
{
    QSettings* store = window_ ? window_->settings.get() : nullptr;
    if (!store || column < 0 || column > kLastStoredColumn) {
        return;
    }
    store->setValue(keys::SEARCH_USERS_SORT_COLUMN, column);
    store->setValue(keys::SEARCH_USERS_SORT_DESCENDING, order == Qt::DescendingOrder);
    store->sync();
}

// The button may be null, in which case only the status line reports the result. After a send it
// is disabled so that a second click cannot repeat the request; after a failure it stays usable
// for another try. The next search result builds the button afresh from the friendship the server
// reports.
void SearchUsersDialog::_send_friend_request(const QString& callsign, QPushButton* button)
{
    const bool sent =
        window_ && window_->client
        && window_->client
               ->send_station_action(QStringLiteral("friend_request"), JsonObject{{QStringLiteral("callsign"), callsign}})
               .sent();
    if (!sent) {
        status_label->setText(QStringLiteral("Connect to Tarvex to send a friend request."));
        return;
    }
    if (button) {
        button->setText(QStringLiteral("Request Sent"));
        button->setEnabled(false);
    }
    status_label->setText(QStringLiteral("Friend request sent to %1.").arg(callsign));
}

void SearchUsersDialog::_review_requests()
{
    // The dialog is modal, so it is closed before the window behind it switches to the tab the
    // user is meant to work in.
    accept();
    if (window_) {
        window_->_set_dashboard_tab(QStringLiteral("FRIENDS"));
    }
}

}  // namespace tarvex
