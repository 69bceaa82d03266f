// The channel table of the console: which rows each tab lists, the refill through the
// table model, the row action widgets and the pictures (the selection and the channel info
// card: channel_card.cpp).

#include "channels/channel_settings.h"
#include "channels/channel_table_model.h"
#include "channels/dashboard_rows.h"
#include "channels/item_roles.h"
#include "channels/ui/avatar_pictures.h"
#include "channels/ui/channel_join_toggle.h"
#include "channels/ui/friend_location_cell.h"
#include "session/constants.h"
#include "session/server_records.h"
#include "session/ui/brand.h"
#include "session/ui_scale.h"
#include "window/ui/tarvex_window.h"
#include "window/ui/plain_label.h"
#include "session/record_fields.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {
const QString kMode = QStringLiteral("mode");
// The header's default: sized-to-contents columns measure up to this many rows.
constexpr int RESIZE_CONTENTS_ALL_ROWS = 1000;
// Row widgets made per slice of a refill.
constexpr int CHANNEL_ROWS_PER_SLICE = 25;
// A table this long gets all its row widgets; a longer one only those of the rows in
// view and ROW_WIDGET_MARGIN rows either side, more as it is scrolled. Each widget costs
// its making and a place in every layout of the table.
constexpr int EAGER_ROW_WIDGETS = 100;
constexpr int ROW_WIDGET_MARGIN = 30;
// Channel records made into rows per slice of a long list's refill in a drain.
constexpr qsizetype CHANNEL_ROWS_BUILT_PER_SLICE = 250;
constexpr qsizetype CHANNEL_ROWS_BUILT_BETWEEN_LOOKS = 10;
// Rows a channel_counts patches per slice of a long table.
constexpr qsizetype COUNTS_ROWS_PER_SLICE = 100;
// What drawing the pictures of the rows in view may take of one turn.
constexpr qint64 WARM_PICTURES_TURN_NS = 4'000'000;
// A changed header state waits this long to be written.
constexpr int CHANNEL_HEADER_STATE_WRITE_DELAY_MS = 1000;

QString flag_path(const QString& country_code)
{
    const QString file = flag_file_name(country_code);
    return file.isEmpty() ? QString() : asset_path(QStringLiteral("country_flags/") + file);
}

// The asset files do not change while the program runs: each is looked up once.
bool file_exists(const QString& path)
{
    static QHash<QString, bool> known;
    if (path.isEmpty()) {
        return false;
    }
    auto found = known.constFind(path);
    if (found == known.constEnd()) {
        found = known.insert(path, QFileInfo::exists(path));
    }
    return *found;
}

// The channel number and switch columns of the channel tabs fit the header and the rows in
// view. They are sized when rows or row widgets come: as sized-to-contents sections they
// were measured again on every change of a cell, 5-12 ms of each channel_counts. A hidden
// table has no rows in view to measure (all of them would be): it sizes them itself when
// shown, as before.
void fit_channel_columns(QTableView* table, bool channel_tab)
{
    if (!channel_tab) {
        return;
    }
    QHeaderView* header = table->horizontalHeader();
    const QAbstractItemView* view = table;  // the view's own size hint, as a sized-to-contents section takes
    const bool shown = table->isVisible();
    for (const int column : {0, 4}) {
        header->setSectionResizeMode(column, shown ? QHeaderView::Fixed : QHeaderView::ResizeToContents);
        if (!shown || header->isSectionHidden(column)) {
            continue;
        }
        const int width = std::clamp(std::max(header->sectionSizeHint(column), view->sizeHintForColumn(column)),
                                     header->minimumSectionSize(), header->maximumSectionSize());
        if (header->sectionSize(column) != width) {
            header->resizeSection(column, width);
        }
    }
}

// The friend row's location is drawn by a cell widget: a flag it has, or worldwide.
bool friend_location_in_widget(const QVariantMap& row)
{
    return file_exists(flag_path(text_field(row, QStringLiteral("country_code"))))
           || is_worldwide_row(row);
}
}  // namespace

void TarvexWindow::_add_phase1_channel_rows(const QVariantList& records, qsizetype first, qsizetype end,
                                           QVariantList& rows) const
{
    for (qsizetype i = first; i < end; ++i) {
        const QVariantMap record = records.at(i).toMap();
        const QString id = ChannelRecord(record).channel_id();
        if (id.isEmpty()) {
            continue;
        }
        rows << channel_display_row(record, _cached_member_count(id), channels.connected_stations);
    }
}

QVariantList TarvexWindow::_phase1_channels() const
{
    return channels._channel_display_rows.rows(server.available_channels, channels.connected_stations,
                                               [this](const QString& id) { return _cached_member_count(id); });
}

int TarvexWindow::_cached_member_count(const QString& channel_id) const
{
    const auto found = channels.station_lists_by_channel.constFind(channel_id);
    return found == channels.station_lists_by_channel.constEnd() ? 0 : static_cast<int>(found->size());
}

QVariantList TarvexWindow::_dashboard_channels_for_active_tab() const
{
    return _dashboard_rows_from(channels.dashboard_active_tab != TAB_FRIENDS ? _phase1_channels() : QVariantList());
}

QVariantList TarvexWindow::_dashboard_rows_from(const QVariantList& channel_rows) const
{
    DashboardInputs inputs;
    inputs.channel_rows = channel_rows;
    inputs.signed_in_username = signed_in_username;
    inputs.dashboard_ids = channels.dashboard_channel_ids;
    inputs.favorite_ids = channels.favorite_channel_ids;
    inputs.removed_ids = channels.removed_channel_ids;
    inputs.can_manage_resources = _active_identity_can_manage_resources();
    inputs.pending_friend_requests = channels.pending_friend_requests;
    inputs.approved_friends = channels.approved_friends;
    inputs.country_code_of = [](const QString& country) { return _profile_country_code(country); };
    return dashboard_rows_for_tab(channels.dashboard_active_tab, inputs);
}

int TarvexWindow::_dashboard_selected_row() const
{
    QTableView* table = dashboard_ui.dashboard_channels_table;
    const QModelIndex current = table->selectionModel() ? table->currentIndex() : QModelIndex();
    return current.isValid() && table->selectionModel()->isRowSelected(current.row(), QModelIndex()) ? current.row() : -1;
}

QString TarvexWindow::_dashboard_channel_to_select() const
{
    if (_is_channel_joined(server.current_channel_id)) {
        return server.current_channel_id;
    }
    const int previous_row = _dashboard_selected_row();
    if (previous_row >= 0 && previous_row < channels._dashboard_visible_channels.size()) {
        const QString id = text_field(channels._dashboard_visible_channels.at(previous_row).toMap(), kChannelId);
        if (!id.isEmpty()) {
            return id;
        }
    }
    return social.chat_view_channel_id;
}

int TarvexWindow::_dashboard_row_of(const QString& channel_id) const
{
    int found = -1;
    for (int row = 0; row < channels._dashboard_visible_channels.size(); ++row) {
        const QString id = text_field(channels._dashboard_visible_channels.at(row).toMap(), kChannelId);
        if (id.isEmpty()) {
            continue;
        }
        if (id == channel_id) {
            return row;
        }
        if (found < 0) {
            found = row;
        }
    }
    return found;
}

DashboardRowsSource TarvexWindow::_current_dashboard_rows_source() const
{
    DashboardRowsSource source;
    source.valid = true;
    source.tab = channels.dashboard_active_tab;
    source.channels = server.available_channels;
    source.connected_stations = channels.connected_stations;
    source.dashboard_ids = channels.dashboard_channel_ids;
    source.favorite_ids = channels.favorite_channel_ids;
    source.removed_ids = channels.removed_channel_ids;
    source.username = signed_in_username;
    source.can_manage = _active_identity_can_manage_resources();
    return source;
}

namespace {
// Counts put into the channel table's rows; inside a drain a long table takes them a
// slice of rows a tick.
struct CountsPatch {
    QVariantList records;  // the counted channel records the rows take their counts from
    QHash<QString, qsizetype> record_at;
    QStringList members;  // put into every row when the current channel's members changed
    bool members_changed = false;
    int generation = 0;  // the table fill the rows belong to
    qsizetype next = 0;
};

// Patches up to `limit` more rows; true when every row has been looked at.
bool patch_counts_rows(TarvexWindow& w, CountsPatch& patch, qsizetype limit)
{
    static const QString connected_key = QStringLiteral("connected_count");
    static const QString limit_key = QStringLiteral("connection_limit");
    static const QString users_key = QStringLiteral("users");
    static const QString members_key = QStringLiteral("members");
    QVariantList& rows = w.channels._dashboard_visible_channels;
    const qsizetype first = patch.next;
    const qsizetype end = std::min(rows.size(), first + limit);
    // Sliced, it also ends when the tick's time is spent, a row done at least.
    const bool sliced = w.server._draining_events && limit < rows.size();
    for (; patch.next < end; ++patch.next) {
        if (sliced && patch.next > first && !w.server.tick_time_left()) {
            break;
        }
        const QVariantMap row = rows.at(patch.next).toMap();
        const QString id = text_field(row, kChannelId);
        const auto at = patch.record_at.constFind(id);
        if (id.isEmpty() || at == patch.record_at.constEnd()) {
            continue;
        }
        // The fields a full refill would set from the counted record, and nothing else.
        const QVariantMap record = patch.records.at(*at).toMap();
        const QString users = channel_users_text(record, w._cached_member_count(id));
        const QVariant connected = record.value(connected_key);
        const QVariant connection_limit = record.value(limit_key);
        if (!patch.members_changed && row.value(connected_key) == connected
            && row.value(limit_key) == connection_limit && row.value(users_key).toString() == users) {
            continue;
        }
        QVariantMap patched = row;
        for (const auto& [key, value] : {std::pair{connected_key, connected}, std::pair{limit_key, connection_limit}}) {
            if (value.isValid()) {
                patched.insert(key, value);
            } else {
                patched.remove(key);
            }
        }
        patched.insert(users_key, users);
        if (patch.members_changed) {
            patched.insert(members_key, patch.members);
        }
        rows[patch.next] = patched;
    }
    w._hold_view_paint(w.dashboard_ui.dashboard_channels_table, rows.size());
    w.dashboard_ui.channel_table_model->update_rows(rows, static_cast<int>(first), static_cast<int>(patch.next));
    return patch.next >= rows.size();
}
}  // namespace

bool TarvexWindow::_patch_dashboard_channel_counts(const QVariantList& channels_before)
{
    const DashboardRowsSource& built = channels._dashboard_rows_source;
    DashboardRowsSource now = _current_dashboard_rows_source();
    // Records nothing has changed since are still the same shared maps, so comparing
    // the list costs little.
    if (!channels._dashboard_page_built || !built.valid || built.tab == TAB_FRIENDS || built.tab != now.tab
        || built.channels != channels_before || built.dashboard_ids != now.dashboard_ids
        || built.favorite_ids != now.favorite_ids || built.removed_ids != now.removed_ids
        || built.username != now.username || built.can_manage != now.can_manage) {
        return false;
    }
    // A refill would select another row (the joined channel's, say): it does that instead.
    const int selected = _dashboard_selected_row();
    if (selected < 0 || selected != _dashboard_row_of(_dashboard_channel_to_select())) {
        return false;
    }
    auto patch = std::make_shared<CountsPatch>();
    patch->records = server.available_channels;
    patch->record_at.reserve(patch->records.size());
    for (qsizetype i = 0; i < patch->records.size(); ++i) {
        patch->record_at.insert(ChannelRecord(patch->records.at(i).toMap()).channel_id(), i);
    }
    // Every channel row carries the current channel's members; a station list since the
    // rows were built changed them in all of them.
    patch->members_changed = built.connected_stations != now.connected_stations;
    patch->members = now.connected_stations;
    patch->generation = channels._channel_table_fill_generation;
    channels._dashboard_rows_source = now;

    // The card shows nothing of the counts, but its Online Users rows take the activity
    // order as a refill would; rows built from the same members are only reordered.
    QStringList members;
    QVariantList linked;
    _card_station_inputs(channels._dashboard_visible_channels.at(selected).toMap(), members, linked);
    const bool keep = channels._keep_same_station_rows;
    channels._keep_same_station_rows = true;
    _show_channel_members(members, linked);
    channels._keep_same_station_rows = keep;
    // The row switches and the activity border show nothing of the counts: they stay.

    if (!server._draining_events || channels._dashboard_visible_channels.size() <= COUNTS_ROWS_PER_SLICE) {
        patch_counts_rows(*this, *patch, channels._dashboard_visible_channels.size());
        return true;
    }
    patch_counts_rows(*this, *patch, COUNTS_ROWS_PER_SLICE);
    server.add_event_slice([this, patch]() {
        if (patch->generation != channels._channel_table_fill_generation) {
            return true;  // the table was filled anew since, counts and all
        }
        if (server.available_channels.constData() != patch->records.constData()) {
            // The records changed under the slices: the rows are built again from them.
            _populate_phase1_dashboard_tables();
            return true;
        }
        return patch_counts_rows(*this, *patch, COUNTS_ROWS_PER_SLICE);
    });
    return true;
}

void TarvexWindow::_dashboard_tab_clicked(const QString& tab_key, bool checked)
{
    if (!checked) {
        return;
    }
    channels.dashboard_active_tab = tab_key;
    _populate_phase1_dashboard_tables();
}

void TarvexWindow::_set_dashboard_tab(const QString& tab_key)
{
    if (QAbstractButton* button = dashboard_ui.dashboard_tab_buttons.value(tab_key)) {
        button->setChecked(true);
    }
    channels.dashboard_active_tab = tab_key;
    _populate_phase1_dashboard_tables();
}

void TarvexWindow::_restore_channel_header_layout()
{
    QTableView* table = dashboard_ui.dashboard_channels_table;
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    if (!channels._channel_header_state_pending.isNull()) {
        header->restoreState(channels._channel_header_state_pending);
    } else if (settings->contains(keys::DASHBOARD_CHANNEL_HEADER_STATE)) {
        header->restoreState(settings->value(keys::DASHBOARD_CHANNEL_HEADER_STATE).toByteArray());
    }
    // A layout saved on the FRIENDS tab has the action column hidden; the channel tabs need it.
    header->showSection(4);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    header->setSectionResizeMode(3, QHeaderView::Fixed);
    header->resizeSection(3, scaled_px(74));
    // The columns fitted to their contents (channel numbers, join switches) measure the
    // rows in view only: measuring a thousand rows through the delegate froze the window.
    // The saved state carries a precision of its own.
    header->setResizeContentsPrecision(0);
    fit_channel_columns(table, true);
}

void TarvexWindow::_store_channel_header_state(const QByteArray& state)
{
    // Sized-to-contents columns resize as rows fill in: the state is written a moment
    // later, once for all of them, and an unchanged state not at all.
    const QByteArray stored = channels._channel_header_state_pending.isNull()
                                  ? settings->value(keys::DASHBOARD_CHANNEL_HEADER_STATE).toByteArray()
                                  : channels._channel_header_state_pending;
    if (stored == state) {
        return;
    }
    const bool queued = !channels._channel_header_state_pending.isNull();
    channels._channel_header_state_pending = state;
    if (!queued) {
        QTimer::singleShot(CHANNEL_HEADER_STATE_WRITE_DELAY_MS, this, [this]() { _flush_channel_header_state(); });
    }
}

void TarvexWindow::_flush_channel_header_state()
{
    if (channels._channel_header_state_pending.isNull()) {
        return;
    }
    if (settings->value(keys::DASHBOARD_CHANNEL_HEADER_STATE).toByteArray() != channels._channel_header_state_pending) {
        settings->setValue(keys::DASHBOARD_CHANNEL_HEADER_STATE, channels._channel_header_state_pending);
    }
    channels._channel_header_state_pending = QByteArray();
}

void TarvexWindow::_populate_phase1_dashboard_tables()
{
    if (!channels._dashboard_page_built) {
        return;
    }
    ++channels._channel_rows_build_generation;  // a sliced build still under way is overtaken
    _fill_dashboard_tables(_dashboard_channels_for_active_tab());
}

void TarvexWindow::_populate_phase1_dashboard_tables_in_slices()
{
    if (!channels._dashboard_page_built || !server._draining_events || channels.dashboard_active_tab == TAB_FRIENDS
        || server.available_channels.size() <= CHANNEL_ROWS_BUILT_PER_SLICE) {
        _populate_phase1_dashboard_tables();
        return;
    }
    // A long list's rows are built a slice at a time; the table is filled from them at
    // the start of the tick after the last, as a fill of its own. Later events wait.
    struct Build {
        int generation = 0;
        QVariantList records;
        QString tab;
        bool keep_station_rows = false;
        qsizetype next = 0;
        QVariantList rows;  // the channel rows, then the tab's rows made of them
        bool built = false;
        bool sorted = false;
    };
    auto build = std::make_shared<Build>();
    build->generation = ++channels._channel_rows_build_generation;
    build->records = server.available_channels;
    build->tab = channels.dashboard_active_tab;
    build->keep_station_rows = channels._keep_same_station_rows;
    server.add_event_slice([this, build]() {
        if (build->generation != channels._channel_rows_build_generation) {
            return true;  // filled since
        }
        if (server.available_channels.constData() != build->records.constData()
            || channels.dashboard_active_tab != build->tab) {
            _populate_phase1_dashboard_tables();  // changed under the slices: built from what is there
            return true;
        }
        if (!build->built) {
            // A few rows at a time, until the slice's share or the tick's time is spent.
            const qsizetype end = std::min(build->records.size(), build->next + CHANNEL_ROWS_BUILT_PER_SLICE);
            while (build->next < end) {
                const qsizetype step = std::min(end, build->next + CHANNEL_ROWS_BUILT_BETWEEN_LOOKS);
                _add_phase1_channel_rows(build->records, build->next, step, build->rows);
                build->next = step;
                if (!server.tick_time_left()) {
                    break;
                }
            }
            if (build->next < build->records.size()) {
                return false;
            }
            build->built = true;
            server.yield_drain();
            return false;
        }
        if (!build->sorted) {
            // The tab's rows and the table's fill from them took 8-13 and 7-11 ms at 5,000
            // channels: each has a tick of its own.
            build->rows = _dashboard_rows_from(build->rows);
            build->sorted = true;
            server.yield_drain();
            return false;
        }
        const bool keep = channels._keep_same_station_rows;
        channels._keep_same_station_rows = build->keep_station_rows;
        _fill_dashboard_tables(build->rows);
        channels._keep_same_station_rows = keep;
        return true;
    });
}

void TarvexWindow::_fill_dashboard_tables(const QVariantList& rows)
{
    DashboardWidgets& w = dashboard_ui;
    QTableView* table = w.dashboard_channels_table;
    ChannelTableModel* model = w.channel_table_model;
    const DashboardTab& tab = dashboard_tab(channels.dashboard_active_tab);
    const bool friends = tab.key == TAB_FRIENDS;

    // 1. The channel to select afterwards.
    const QString chosen = _dashboard_channel_to_select();

    // 2. The rows.
    channels._dashboard_visible_channels = rows;
    channels._dashboard_rows_source = _current_dashboard_rows_source();

    // 3. Visibility.
    const bool blocked = tab.key == TAB_MY_CHANNELS && !_active_identity_can_manage_resources();
    w.dashboard_channel_actions->setVisible(tab.key == TAB_MY_CHANNELS || friends);
    w.dashboard_add_channel_button->setVisible(tab.key == TAB_MY_CHANNELS);
    w.dashboard_create_channel_button->setVisible(tab.key == TAB_MY_CHANNELS && !blocked);
    w.dashboard_search_users_button->setVisible(friends);
    w.dashboard_identity_channel_notice->setVisible(blocked);
    table->setVisible(!blocked);

    // 4. Titles.
    if (w.dashboard_page_title) {
        w.dashboard_page_title->setText(tab.title);
    }
    if (w.dashboard_page_subtitle) {
        w.dashboard_page_subtitle->setText(tab.subtitle);
    }

    // 6. Cells (before the column layout, so header texts and sections are in place).
    _hold_view_paint(table, channels._dashboard_visible_channels.size());
    const bool reset = model->set_rows(channels._dashboard_visible_channels, friends, tab.headers,
                                       friends ? std::function<bool(const QVariantMap&)>(friend_location_in_widget)
                                               : std::function<bool(const QVariantMap&)>());

    // 5. Column layout; nothing of it is stored as the saved header state.
    {
        QHeaderView* header = table->horizontalHeader();
        const QSignalBlocker blocker(header);
        table->setColumnHidden(4, friends);
        table->setColumnHidden(2, false);
        if (friends) {
            header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
            header->setSectionResizeMode(1, QHeaderView::Stretch);
            header->setSectionResizeMode(2, QHeaderView::Stretch);
            header->setSectionResizeMode(3, QHeaderView::Fixed);
            header->resizeSection(3, scaled_px(170));
            header->setResizeContentsPrecision(RESIZE_CONTENTS_ALL_ROWS);
        } else {
            _restore_channel_header_layout();
        }
    }

    // 7. Per-row spans, heights and widgets, only when the rows themselves changed. A long
    // table refilled inside a drain tick gets its row widgets over the next ticks.
    if (reset) {
        table->clearSpans();
        // A model reset keeps the header's row heights by row number: a section row's
        // lower height would pass to whichever row comes there in the new fill.
        QHeaderView* rows_header = table->verticalHeader();
        const int row_height = rows_header->defaultSectionSize();
        for (int row = 0; row < rows_header->count(); ++row) {
            if (rows_header->sectionSize(row) != row_height && !rows_header->isSectionHidden(row)) {
                rows_header->resizeSection(row, row_height);
            }
        }
        const int generation = ++channels._channel_table_fill_generation;
        const int count = static_cast<int>(channels._dashboard_visible_channels.size());
        channels._channel_rows_dressed = QList<bool>(count, false);
        channels._channel_rows_in_view_pending = false;
        if (count > EAGER_ROW_WIDGETS) {
            // A long table: its sections at once, the row widgets only for the rows in
            // view and near it, the others as they are scrolled to. Inside a drain those
            // come in the next tick.
            _dress_channel_sections();
            if (server._draining_events && !server._held_paint.isEmpty()) {
                server.add_before_held_paint([this, generation]() {
                    if (generation == channels._channel_table_fill_generation) {
                        _warm_channel_table_pictures();
                    }
                });
            }
            if (server._draining_events) {
                // The fill ends its tick: the row widgets, and their paint, come after.
                server.yield_drain();
                channels._channel_rows_in_view_pending = true;
                server.add_event_slice([this, generation]() {
                    if (generation != channels._channel_table_fill_generation) {
                        return true;
                    }
                    channels._channel_rows_in_view_pending = false;
                    _hold_view_paint(dashboard_ui.dashboard_channels_table, channels._channel_rows_dressed.size());
                    _dress_channel_rows_in_view();
                    _sync_channel_activity_border();
                    return true;
                });
            } else {
                _dress_channel_rows_in_view();
            }
        } else if (!server._draining_events || count <= CHANNEL_ROWS_PER_SLICE) {
            _dress_channel_rows(0, count);
            fit_channel_columns(table, !friends);
        } else {
            auto next = std::make_shared<int>(0);
            server.add_event_slice([this, generation, next]() {
                const int rows = static_cast<int>(channels._dashboard_visible_channels.size());
                if (generation != channels._channel_table_fill_generation || *next >= rows) {
                    return true;
                }
                const int end = std::min(rows, *next + CHANNEL_ROWS_PER_SLICE);
                // Each slice's new row widgets lay the table out and repaint it.
                _hold_view_paint(dashboard_ui.dashboard_channels_table, rows);
                _dress_channel_rows(*next, end);
                fit_channel_columns(dashboard_ui.dashboard_channels_table, channels.dashboard_active_tab != TAB_FRIENDS);
                *next = end;
                if (end < rows) {
                    return false;
                }
                _refresh_channel_join_buttons();
                _sync_channel_activity_border();
                return true;
            });
        }
    }

    // 8. Selection and the card.
    const int select_row = _dashboard_row_of(chosen);
    if (select_row >= 0) {
        table->selectRow(select_row);
        _show_dashboard_channel_details(channels._dashboard_visible_channels.at(select_row).toMap());
    } else {
        table->clearSelection();
        _update_station_lists(channels.connected_stations, server.current_channel_id);
        w.transmitter_label->setText(QStringLiteral("No channel selected"));
        w.transmitter_detail->setText(QStringLiteral("Owner: \u2014"));
        w.transmitter_meta->setText(QStringLiteral("Type: \u2014"));
        // A link or repeater identity owns nothing itself, but its account may: the card
        // says where its channels are managed rather than that there are none.
        QString note = blocked ? QStringLiteral("Description: Managed from your personal identity") : tab.empty_note;
        if (friends && !channels.approved_friends.isEmpty()) {
            bool any_approved = false;
            for (const QVariant& row : channels._dashboard_visible_channels) {
                any_approved = any_approved || !row.toMap().contains(QStringLiteral("friend_request_id"));
            }
            if (any_approved) {
                note = QStringLiteral("Description: \u2014");
            }
        }
        w.transmitter_notes->setText(note);
        // Nothing of a channel belongs on a tab without one: only the tab's own note, when
        // it says something.
        show_channel_card_parts(w, false);
        w.transmitter_notes->setVisible(note != QStringLiteral("Description: \u2014"));
    }

    // 9.
    _refresh_channel_join_buttons();
    _sync_channel_activity_border();
}

void TarvexWindow::_warm_channel_table_pictures()
{
    // Each picture's first drawing (a channel's avatar, a flag read from its file) costs
    // far more than the others; the paint then finds them all drawn.
    QTableView* table = dashboard_ui.dashboard_channels_table;
    ChannelTableModel* model = dashboard_ui.channel_table_model;
    const int count = model->rowCount();
    if (count == 0) {
        return;
    }
    const int first = std::max(0, table->rowAt(0));
    int last = table->rowAt(table->viewport()->height() - 1);
    if (last < 0) {
        const int row_height = std::max(1, table->verticalHeader()->defaultSectionSize());
        last = std::min(count - 1, first + table->viewport()->height() / row_height);
    }
    const QModelIndexList selected = table->selectionModel() ? table->selectionModel()->selectedRows() : QModelIndexList();
    const int selected_row = selected.isEmpty() ? -1 : selected.first().row();
    const QSize size = table->iconSize();
    QElapsedTimer spent;
    spent.start();
    for (int row = first; row <= last; ++row) {
        if (spent.nsecsElapsed() > WARM_PICTURES_TURN_NS && !server._held_paint.isEmpty()) {
            // A first fill's pictures took 6-12 ms: the rest in the turn before the next paint
            // step (those already drawn are found in their caches then).
            const int generation = channels._channel_table_fill_generation;
            server.add_before_held_paint([this, generation]() {
                if (generation == channels._channel_table_fill_generation) {
                    _warm_channel_table_pictures();
                }
            });
            return;
        }
        const QIcon::Mode mode = row == selected_row ? QIcon::Selected : QIcon::Normal;
        for (int column = 0; column < ChannelTableModel::COLUMN_COUNT; ++column) {
            const QVariant decoration = model->data(model->index(row, column), Qt::DecorationRole);
            if (decoration.typeId() != QMetaType::QIcon) {
                continue;
            }
            const QIcon icon = decoration.value<QIcon>();
            const QSize actual = icon.actualSize(size, mode);
            if (!actual.isEmpty()) {
                icon.pixmap(actual, mode);
            }
        }
    }
}

void TarvexWindow::_dress_channel_sections()
{
    // Sections are few: a long table gets all of them with its fill.
    const QVariantList& rows = channels._dashboard_visible_channels;
    for (int row = 0; row < rows.size(); ++row) {
        if (is_section_row(rows.at(row).toMap())) {
            _dress_channel_rows(row, row + 1);
        }
    }
}

void TarvexWindow::_dress_channel_rows_in_view()
{
    if (!channels._dashboard_page_built || channels._channel_rows_in_view_pending) {
        return;
    }
    QTableView* table = dashboard_ui.dashboard_channels_table;
    const int count = static_cast<int>(channels._dashboard_visible_channels.size());
    if (channels._channel_rows_dressed.size() != count || count == 0) {
        return;
    }
    int first = table->rowAt(0);
    int last = table->rowAt(table->viewport()->height() - 1);
    first = std::max(0, (first < 0 ? 0 : first) - ROW_WIDGET_MARGIN);
    last = std::min(count - 1, (last < 0 ? first + ROW_WIDGET_MARGIN : last) + ROW_WIDGET_MARGIN);
    bool made = false;
    for (int row = first; row <= last; ++row) {
        if (!channels._channel_rows_dressed.at(row)) {
            _dress_channel_rows(row, row + 1);
            made = true;
        }
    }
    if (made) {
        _refresh_channel_join_buttons();
        fit_channel_columns(table, channels.dashboard_active_tab != TAB_FRIENDS);
    }
}

void TarvexWindow::_dress_channel_rows(int first, int end)
{
    QTableView* table = dashboard_ui.dashboard_channels_table;
    ChannelTableModel* model = dashboard_ui.channel_table_model;
    const bool friends = channels.dashboard_active_tab == TAB_FRIENDS;
    for (int row = first; row < end && row < channels._dashboard_visible_channels.size(); ++row) {
        if (row < channels._channel_rows_dressed.size()) {
            if (channels._channel_rows_dressed.at(row)) {
                continue;
            }
            channels._channel_rows_dressed[row] = true;
        }
        const QVariantMap record = channels._dashboard_visible_channels.at(row).toMap();
        if (is_section_row(record)) {
            table->setSpan(row, 0, 1, ChannelTableModel::COLUMN_COUNT);
            table->setRowHeight(row, scaled_px(34));
            if (is_section_header(record)) {
                auto* cell = new QWidget();
                cell->setStyleSheet(QStringLiteral("background:#e8f1ff;"));
                auto* layout = new QHBoxLayout(cell);
                layout->setContentsMargins(scaled_px(10), 0, scaled_px(8), 0);
                auto* label = plain_label(section_text(record), cell);
                label->setStyleSheet(QStringLiteral("color:#1e3a5f;font-weight:700;background:transparent;"));
                layout->addWidget(label);
                layout->addStretch();
                auto* info = new QPushButton(QStringLiteral("\u24D8"), cell);
                info->setFlat(true);
                info->setFixedSize(scaled_px(24), scaled_px(24));
                info->setToolTip(QStringLiteral("What channel owners and administrators can do"));
                connect(info, &QPushButton::clicked, this, &TarvexWindow::_show_channel_role_permissions);
                layout->addWidget(info);
                table->setIndexWidget(model->index(row, 0), cell);
            }
            continue;
        }
        if (friends && friend_location_in_widget(record)) {
            const QString flag = flag_path(text_field(record, QStringLiteral("country_code")));
            QWidget* cell = make_friend_location_cell(
                text_field(record, QStringLiteral("location")), file_exists(flag) ? flag : QString(),
                file_exists(globe_path()) ? globe_path() : QString(), table);
            table->setIndexWidget(model->index(row, 2), cell);
        }
        _add_channel_join_button(row, record);
    }
}

void TarvexWindow::_add_channel_join_button(int row, const QVariantMap& row_record)
{
    QTableView* table = dashboard_ui.dashboard_channels_table;
    ChannelTableModel* model = dashboard_ui.channel_table_model;
    const QString tab = channels.dashboard_active_tab;
    const int column = dashboard_tab(tab).action_column;
    const QString id = text_field(row_record, kChannelId);
    QWidget* widget = nullptr;
    if (tab == TAB_MY_CHANNELS) {
        auto* button = new QPushButton(QStringLiteral("Edit"));
        button->setObjectName(QStringLiteral("ChannelJoinButton"));
        button->setFixedWidth(scaled_px(70));
        button->setProperty("mode", QStringLiteral("edit"));
        button->setProperty("channel_id", id);
        // The name is read at click time: a channel_updated may rename the channel.
        connect(button, &QPushButton::clicked, this, [this, id]() {
            for (const QVariant& item : channels._dashboard_visible_channels) {
                if (text_field(item.toMap(), kChannelId) == id) {
                    _edit_dashboard_owned_channel(text_field(item.toMap(), QStringLiteral("name")));
                    return;
                }
            }
        });
        widget = button;
    } else if (tab == TAB_FRIENDS) {
        const QString name = text_field(row_record, QStringLiteral("name"));
        const QString request_id = text_field(row_record, QStringLiteral("friend_request_id"));
        if (!request_id.isEmpty()) {
            auto* actions = new QWidget();
            actions->setObjectName(QStringLiteral("FriendRequestActions"));
            actions->setStyleSheet(QStringLiteral("QWidget#FriendRequestActions { background: transparent; }"));
            auto* layout = new QHBoxLayout(actions);
            layout->setContentsMargins(3, 2, 3, 2);
            layout->setSpacing(scaled_px(5));
            actions->setMinimumSize(scaled_px(165), scaled_px(32));
            actions->setProperty("mode", QStringLiteral("friend_request"));
            auto* accept = new QPushButton(QStringLiteral("Accept"), actions);
            accept->setObjectName(QStringLiteral("FriendAcceptButton"));
            accept->setMinimumWidth(scaled_px(76));
            accept->setFixedHeight(scaled_px(28));
            auto* deny = new QPushButton(QStringLiteral("Deny"), actions);
            deny->setObjectName(QStringLiteral("FriendDenyButton"));
            deny->setMinimumWidth(scaled_px(68));
            deny->setFixedHeight(scaled_px(28));
            connect(accept, &QPushButton::clicked, this, [this, request_id]() { _resolve_friend_request(request_id, true); });
            connect(deny, &QPushButton::clicked, this, [this, request_id]() { _resolve_friend_request(request_id, false); });
            layout->addWidget(accept);
            layout->addWidget(deny);
            widget = actions;
        } else {
            auto* button = new QPushButton(QStringLiteral("Chat"));
            button->setObjectName(QStringLiteral("ChannelJoinButton"));
            button->setFixedWidth(scaled_px(70));
            button->setProperty("mode", QStringLiteral("friend"));
            connect(button, &QPushButton::clicked, this, [this, name]() { _start_friend_chat(name); });
            widget = button;
        }
    } else {
        auto* toggle = new ChannelJoinToggle();
        toggle->setProperty("channel_id", id);
        toggle->setProperty("channel_name", text_field(row_record, QStringLiteral("name")));
        toggle->setProperty("mode", QStringLiteral("join"));
        connect(toggle, &ChannelJoinToggle::clicked, this, [this, id](bool checked) {
            QString name;
            for (const QVariant& item : channels._dashboard_visible_channels) {
                if (text_field(item.toMap(), kChannelId) == id) {
                    name = text_field(item.toMap(), QStringLiteral("name"));
                    break;
                }
            }
            _dashboard_channel_join_clicked(name, id, checked);
        });
        widget = toggle;
    }
    table->setIndexWidget(model->index(row, column), widget);
}

void TarvexWindow::_refresh_channel_join_buttons()
{
    if (!channels._dashboard_page_built) {
        return;
    }
    QTableView* table = dashboard_ui.dashboard_channels_table;
    ChannelTableModel* model = dashboard_ui.channel_table_model;
    const int column = dashboard_tab(channels.dashboard_active_tab).action_column;
    for (int row = 0; row < model->rowCount(); ++row) {
        auto* toggle = qobject_cast<ChannelJoinToggle*>(table->indexWidget(model->index(row, column)));
        if (!toggle || toggle->property("mode").toString() != QLatin1String("join")) {
            continue;
        }
        const QString id = toggle->property("channel_id").toString();
        const bool on = !id.isEmpty()
                        && (channels.dashboard_joined_channel_ids.contains(id)
                            || channels.dashboard_pending_channel_joins.contains(id));
        toggle->setChecked(on);
        toggle->setConnected(connection.is_connected);
    }
}

QIcon TarvexWindow::_channel_avatar_icon(const QVariantMap& channel, int size)
{
    const double ratio = std::max(1.0, devicePixelRatioF());
    const int pixels = std::max(size, static_cast<int>(std::nearbyint(size * ratio)));
    // Everything the picture is made of: the square, the full artwork it falls back to,
    // the brand picture of an official channel and the initials of the name. The artwork
    // texts' hashes are the picture cache's, which hashes a large text once.
    const AvatarPictureCache& pictures = channels._avatar_pictures;
    const QString key = text_field(channel, kChannelId) + QLatin1Char('\n') + QString::number(pixels) + QLatin1Char('\n')
                        + QString::number(pictures.artwork_text_hash(text_field(channel, QStringLiteral("avatar_data"))))
                        + QLatin1Char('\n')
                        + QString::number(pictures.artwork_text_hash(text_field(channel, QStringLiteral("avatar_full_data"))))
                        + (channel.value(QStringLiteral("official")).toBool() ? QStringLiteral("\nofficial\n")
                                                                               : QStringLiteral("\n\n"))
                        + text_field(channel, QStringLiteral("name"));
    const auto cached = channels._channel_icon_cache.constFind(key);
    if (cached != channels._channel_icon_cache.constEnd()) {
        return *cached;
    }
    const QPixmap source = channel_avatar_thumbnail_pixmap(channel, std::max(96, 4 * pixels));
    QIcon icon;
    if (!source.isNull()) {
        QPixmap canvas(pixels, pixels);
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF square(0, 0, size, size);
        QPainterPath circle;
        circle.addEllipse(square);
        painter.setClipPath(circle);
        const QPixmap scaled = source.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QSizeF logical(scaled.width() / ratio, scaled.height() / ratio);
        painter.drawPixmap(QRectF(QPointF((size - logical.width()) / 2, (size - logical.height()) / 2), logical), scaled,
                           QRectF(scaled.rect()));
        painter.end();
        icon = QIcon(canvas);
    }
    // One drawn while the artwork is decoded stands in until it arrives.
    if (!_channel_artwork_pending(channel)) {
        channels._channel_icon_cache.insert(key, icon);
    }
    return icon;
}

QVariant TarvexWindow::_channel_table_picture(const QVariantMap& row, int column, int role)
{
    const bool friends = channels.dashboard_active_tab == TAB_FRIENDS;
    if (friends) {
        if (column != 0) {
            return {};
        }
        const QString name = text_field(row, QStringLiteral("name"));
        if (role == Qt::DecorationRole) {
            const QString status = row.contains(QStringLiteral("status")) ? text_field(row, QStringLiteral("status"))
                                                                          : QStringLiteral("offline");
            return _friend_status_avatar_icon(name, status);
        }
        if (role == STATION_AVATAR_MASTER_ROLE) {
            const QString path = settings->value(QStringLiteral("profile/avatar/") + name.trimmed().toCaseFolded())
                                     .toString();
            return channels._avatar_pictures.photo(path);
        }
        return {};
    }
    if (column == 1 && role == Qt::DecorationRole) {
        return _channel_avatar_icon(row, 30);
    }
    if (column == 1 && role == CHANNEL_AVATAR_MASTER_ROLE) {
        return channel_avatar_source_pixmap(row);
    }
    if (column == 2 && role == Qt::DecorationRole) {
        QString path;
        if (is_worldwide_row(row) && file_exists(globe_path())) {
            path = globe_path();
        } else if (file_exists(flag_path(text_field(row, QStringLiteral("country_code"))))) {
            path = flag_path(text_field(row, QStringLiteral("country_code")));
        }
        if (path.isEmpty()) {
            return {};
        }
        auto cached = channels._location_icon_cache.find(path);
        if (cached == channels._location_icon_cache.end()) {
            // Drawn once at the table's size: an icon made from the file reads and parses it
            // again for each size and state it is first drawn at, several times per flag on a
            // table's first paint.
            QTableView* table = dashboard_ui.dashboard_channels_table;
            cached = channels._location_icon_cache.insert(
                path, QIcon(AvatarPictureCache::asset(path, table->iconSize(), std::max(1.0, table->devicePixelRatioF()))));
        }
        return *cached;
    }
    return {};
}

}  // namespace tarvex
