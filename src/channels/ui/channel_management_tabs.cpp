// The editor's five management tabs as laid out; their behaviour is in
// channel_management.cpp.

#include "channels/channel_update.h"
#include "session/literal_text.h"
#include "channels/ui/channel_editor_dialog.h"
#include "session/record_fields.h"
#include "session/ui_scale.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tarvex {

namespace {
// Unscaled on purpose, as the list's own sheet.
constexpr const char* kStaffListStyle =
    "QListWidget#ChannelStaffList { background: #FFFFFF; border: 1px solid #CBD5E1; border-radius: 6px;"
    " outline: 0; show-decoration-selected: 1; }"
    "QListWidget#ChannelStaffList::item { min-height: 34px; padding: 4px 10px; border-bottom: 1px solid #D9E2EC;"
    " color: #172033; }"
    "QListWidget#ChannelStaffList::item:selected { background: #DCEBFF; color: #0F3D75;"
    " border-left: 3px solid #2F80ED; }"
    "QListWidget#ChannelStaffList::item:selected:!active { background: #E8F1FF; color: #0F3D75; }";

// The object name is the hook a style sheet uses to pick the look, so changing the name changes
// the appearance and not just an identifier.
QLabel* titled(const QString& text, const char* object_name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(object_name));
    return label;
}

// Explanatory text can be longer than the tab is wide. Wrapping lets it grow downwards instead of
// forcing a wide minimum size on the dialog.
QLabel* note(const QString& text, QWidget* parent)
{
    QLabel* label = titled(text, "PageSubtitle", parent);
    label->setWordWrap(true);
    return label;
}
}  // namespace

// Builds the staff tab from top to bottom: heading, invitation row, friend table, staff list and
// action buttons. The tab widget and the search timer must already exist, as both are used here
// without being created.
void CreateChannelDialog::build_staff_tab()
{
    staff_tab = new QWidget(tabs);
    auto* column = new QVBoxLayout(staff_tab);

    auto* title_row = new QHBoxLayout;
    title_row->addWidget(titled(QStringLiteral("Channel Staff"), "PageTitle", staff_tab));
    staff_info_button = new QPushButton(QStringLiteral("\u24D8"), staff_tab);
    staff_info_button->setObjectName(QStringLiteral("SecondaryButton"));
    staff_info_button->setFixedSize(scaled_px(30), scaled_px(30));
    // The mark alone: the sheet's side padding of a secondary button would leave it no room.
    staff_info_button->setStyleSheet(QStringLiteral("padding: 0px;"));
    staff_info_button->setToolTip(QStringLiteral("Owner and administrator permissions"));
    connect(staff_info_button, &QPushButton::clicked, this, &CreateChannelDialog::_show_channel_permissions_info);
    title_row->addWidget(staff_info_button);
    title_row->addStretch(1);
    column->addLayout(title_row);
    column->addWidget(note(QStringLiteral("Only accepted friends can be invited as channel admins. The friend is notified "
                                          "and can accept or deny the invitation. Admin authority applies to all of an "
                                          "account's station identities."),
                           staff_tab));

    auto* invite_row = new QHBoxLayout;
    staff_callsign_input = new QLineEdit(staff_tab);
    staff_callsign_input->setPlaceholderText(QStringLiteral("Search friends"));
    staff_invite_button = new QPushButton(QStringLiteral("+ Invite Admin"), staff_tab);
    // The empty qOverload selects the start() without arguments, which uses the timer's own
    // interval. Starting a running timer restarts it, so the search waits until typing pauses. The
    // signal also fires when code changes the text, which is why _select_staff_search_result stops
    // the timer afterwards.
    connect(staff_callsign_input, &QLineEdit::textChanged, staff_search_timeout, qOverload<>(&QTimer::start));
    connect(staff_search_timeout, &QTimer::timeout, this, &CreateChannelDialog::_search_verified_accounts);
    connect(staff_invite_button, &QPushButton::clicked, this, &CreateChannelDialog::_add_channel_admin);
    invite_row->addWidget(staff_callsign_input, 1);
    invite_row->addWidget(staff_invite_button);
    column->addLayout(invite_row);

    // The four columns must keep the order in which apply_verified_account_search_results fills
    // them. Column 0 in particular has to stay the callsign, because selecting a row copies its
    // text into the input.
    staff_search_table = new QTableWidget(0, 4, staff_tab);
    staff_search_table->setHorizontalHeaderLabels(
        {QStringLiteral("CALLSIGN"), QStringLiteral("NAME"), QStringLiteral("LOCATION"), QStringLiteral("STATUS")});
    staff_search_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    staff_search_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells mirror friend records and are no place for input; without this a double click would
    // open an editor as well as send the invitation.
    staff_search_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    staff_search_table->verticalHeader()->hide();
    staff_search_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    staff_search_table->setMaximumHeight(scaled_px(190));
    // Starts hidden because it has no rows yet. A finished search shows it, provided the owner
    // controls are visible.
    staff_search_table->hide();
    // The column is dropped, so a click anywhere in a row chooses that friend.
    connect(staff_search_table, &QTableWidget::cellClicked, this,
            [this](int row, int) { _select_staff_search_result(row); });
    connect(staff_search_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        // A message row carries no candidate and invites nobody.
        const QTableWidgetItem* item = staff_search_table->item(row, 0);
        // The first click of a double click has already put the callsign into the input through
        // cellClicked, and that input is where _add_channel_admin takes it from.
        if (item && is_record(item->data(Qt::UserRole))) {
            _add_channel_admin();
        }
    });
    column->addWidget(staff_search_table);

    staff_list = new QListWidget(staff_tab);
    staff_list->setObjectName(QStringLiteral("ChannelStaffList"));
    staff_list->setAlternatingRowColors(false);
    staff_list->setStyleSheet(QString::fromLatin1(kStaffListStyle));
    // The handler touches the remove and transfer buttons, which are created further down. No row
    // may become current between this line and their creation.
    connect(staff_list, &QListWidget::currentRowChanged, this, &CreateChannelDialog::_update_staff_action_buttons);
    column->addWidget(staff_list, 1);

    auto* action_row = new QHBoxLayout;
    // This caption is a starting value: _update_staff_action_buttons replaces it to suit the role
    // of the selected row, since the same button also cancels invitations.
    staff_remove_button = new QPushButton(QStringLiteral("Remove Admin"), staff_tab);
    staff_transfer_button = new QPushButton(QStringLiteral("Transfer Ownership"), staff_tab);
    connect(staff_remove_button, &QPushButton::clicked, this, &CreateChannelDialog::_remove_channel_admin);
    connect(staff_transfer_button, &QPushButton::clicked, this, &CreateChannelDialog::_transfer_channel_owner);
    action_row->addWidget(staff_remove_button);
    action_row->addWidget(staff_transfer_button);
    action_row->addStretch(1);
    column->addLayout(action_row);

    tabs->addTab(staff_tab, QStringLiteral("Staff"));
}

// Builds the two link tabs. Scheduled links start with what the channel row already holds, while
// manual links stay empty until a management state arrives.
void CreateChannelDialog::build_link_tabs()
{
    auto* scheduled = new QWidget(tabs);
    auto* scheduled_column = new QVBoxLayout(scheduled);
    scheduled_column->addWidget(titled(QStringLiteral("Scheduled Channel Links"), "PageTitle", scheduled));
    scheduled_column->addWidget(
        note(QStringLiteral("Automatically connect this channel to another Tarvex channel for nets and scheduled events."),
             scheduled));
    scheduled_links_list = new QListWidget(scheduled);
    // These rows come from the channel record the dialog was opened with, so the tab has content
    // before any reply. apply_management_state later clears the list and fills it from the state.
    for (const QVariant& link : record_list_field(channel_row, QStringLiteral("scheduled_links"))) {
        scheduled_links_list->addItem(scheduled_link_line(link.toMap(), SCHEDULED_LINK_ROW_SEPARATOR));
    }
    scheduled_column->addWidget(scheduled_links_list, 1);
    add_scheduled_link_button = new QPushButton(QStringLiteral("+ Add Scheduled Link"), scheduled);
    connect(add_scheduled_link_button, &QPushButton::clicked, this, &CreateChannelDialog::_add_scheduled_link);
    // With an alignment given, the layout keeps the button at its natural width; without one it
    // would stretch across the whole tab.
    scheduled_column->addWidget(add_scheduled_link_button, 0, Qt::AlignLeft);
    tabs->addTab(scheduled, QStringLiteral("Scheduled Links"));

    auto* manual = new QWidget(tabs);
    auto* manual_column = new QVBoxLayout(manual);
    manual_column->addWidget(titled(QStringLiteral("Manual Channel Links"), "PageTitle", manual));
    manual_column->addWidget(note(QStringLiteral("Manage active links, pending requests, always-allowed channels, and "
                                                 "blocked link requests. Persistent permissions are owner-only."),
                                  manual));
    // Rows get their record from apply_management_state, and "Manage Selected" decides what to
    // offer from that record, so a row added elsewhere must carry one too.
    manual_links_list = new QListWidget(manual);
    manual_column->addWidget(manual_links_list, 1);
    manage_manual_link_button = new QPushButton(QStringLiteral("Manage Selected"), manual);
    connect(manage_manual_link_button, &QPushButton::clicked, this, &CreateChannelDialog::_manage_selected_manual_link);
    manual_column->addWidget(manage_manual_link_button, 0, Qt::AlignLeft);
    tabs->addTab(manual, QStringLiteral("Manual Links"));
}

// Builds the moderation tab. The combo and the log are created empty here: stations are filled in
// by _request_channel_management and log lines by apply_management_state.
void CreateChannelDialog::build_moderation_tab()
{
    auto* tab = new QWidget(tabs);
    auto* column = new QVBoxLayout(tab);
    column->addWidget(titled(QStringLiteral("Channel Moderation"), "PageTitle", tab));
    column->addWidget(
        note(QStringLiteral("Owners and admins can manage stations in this channel. Every action is logged."), tab));

    auto* station_row = new QHBoxLayout;
    moderation_station_combo = new QComboBox(tab);
    // Qt shows the placeholder just while the current index is -1, which is the state
    // _request_channel_management restores after filling the combo.
    moderation_station_combo->setPlaceholderText(QStringLiteral("Select a connected station"));
    mute_button = new QPushButton(QStringLiteral("Mute TX"), tab);
    unmute_button = new QPushButton(QStringLiteral("Unmute TX"), tab);
    bump_button = new QPushButton(QStringLiteral("Remove from Channel"), tab);
    clear_ptt_button = new QPushButton(QStringLiteral("Clear Stuck PTT"), tab);
    // All four buttons share one handler and differ in the action word. The word is sent as it
    // stands, and "clear_ptt" is also compared inside _moderate_station, so these strings cannot
    // be reworded like captions.
    connect(mute_button, &QPushButton::clicked, this, [this]() { _moderate_station(QStringLiteral("mute")); });
    connect(unmute_button, &QPushButton::clicked, this, [this]() { _moderate_station(QStringLiteral("unmute")); });
    connect(bump_button, &QPushButton::clicked, this, [this]() { _moderate_station(QStringLiteral("bump")); });
    connect(clear_ptt_button, &QPushButton::clicked, this, [this]() { _moderate_station(QStringLiteral("clear_ptt")); });
    station_row->addWidget(moderation_station_combo, 1);
    station_row->addWidget(mute_button);
    station_row->addWidget(unmute_button);
    station_row->addWidget(bump_button);
    column->addLayout(station_row);
    // Placed apart from the station row, in keeping with _moderate_station, which accepts this
    // action without a chosen station.
    column->addWidget(clear_ptt_button, 0, Qt::AlignLeft);
    column->addWidget(titled(QStringLiteral("Moderation Log"), "SectionTitle", tab));
    moderation_log_list = new QListWidget(tab);
    column->addWidget(moderation_log_list, 1);
    tabs->addTab(tab, QStringLiteral("Moderation"));
}

// Builds the override settings from the channel row's stored flags. The boxes send nothing when
// toggled; the main one merely enables or disables the three role boxes.
void CreateChannelDialog::build_ptt_tab()
{
    ptt_tab = new QWidget(tabs);
    auto* column = new QVBoxLayout(ptt_tab);
    column->addWidget(titled(QStringLiteral("PTT Priority & Queue"), "PageTitle", ptt_tab));
    column->addWidget(note(QStringLiteral("Priority PTT Override lets selected roles take the floor from an equal- or "
                                          "lower-priority station. The displaced station silently moves to position 1 "
                                          "while it continues holding PTT."),
                           ptt_tab));
    // The key must match a flag in the channel row, since it decides whether the box starts
    // ticked. The parent is ptt_tab, so that widget has to be created first.
    const auto box = [this](const QString& text, const char* key) {
        auto* check = new QCheckBox(text, ptt_tab);
        check->setChecked(flag_field(channel_row, QString::fromLatin1(key)));
        return check;
    };
    ptt_override_enabled_box = box(QStringLiteral("Allow priority PTT override"), "ptt_override_enabled");
    ptt_override_owner_box = box(QStringLiteral("Owner"), "ptt_override_owner");
    ptt_override_admins_box = box(QStringLiteral("Administrators"), "ptt_override_admins");
    ptt_override_users_box = box(QStringLiteral("Users"), "ptt_override_users");
    // Connected after all four boxes exist and have their initial state. An earlier connection
    // would let setChecked run the handler while the role boxes had not been created.
    connect(ptt_override_enabled_box, &QCheckBox::toggled, this, &CreateChannelDialog::_sync_ptt_override_controls);
    column->addWidget(ptt_override_enabled_box);
    column->addWidget(ptt_override_owner_box);
    column->addWidget(ptt_override_admins_box);
    column->addWidget(ptt_override_users_box);
    // The line breaks are part of the text, so the legend uses titled directly and does without
    // the word wrap that note would add.
    auto* legend = titled(QStringLiteral("Owner \u2192 owner, admins, and users\n"
                                         "Administrators \u2192 other admins and users\n"
                                         "Users \u2192 other users only"),
                          "PageSubtitle", ptt_tab);
    column->addWidget(legend);
    column->addStretch(1);
    // Qt reads a single ampersand in a tab caption as a shortcut marker and would not draw it, so
    // the caption is passed through the helper first.
    tabs->addTab(ptt_tab, literal_ampersands(QStringLiteral("PTT & Queue")));
    // Ticking the boxes above came before the connection, so the enabled state has to be worked
    // out once by hand.
    _sync_ptt_override_controls();
}

// Derives the enabled state of the role boxes from the edit right and the main box. It must run
// again whenever either changes; a toggle of the main box is already connected to it.
void CreateChannelDialog::_sync_ptt_override_controls()
{
    // Both conditions are needed: with the main box ticked but no right to edit, the role boxes
    // stay disabled. Their ticks are left alone, so switching the override off and on again brings
    // back the same choice of roles.
    const bool enabled = can_edit_details && ptt_override_enabled_box->isChecked();
    ptt_override_owner_box->setEnabled(enabled);
    ptt_override_admins_box->setEnabled(enabled);
    ptt_override_users_box->setEnabled(enabled);
}

}  // namespace tarvex
