#pragma once
// Channel console state of the main window: channel lists, station lists and the
// profile cache, the console's dialogs and the channel activity border.

#include "channels/channel_browser_rows.h"
#include "channels/dashboard_rows.h"
#include "channels/photo_check_file.h"
#include "channels/photo_file_writer.h"
#include "channels/photo_retry_schedule.h"
#include "channels/ui/avatar_pictures.h"
#include "channels/ui/channel_editor_dialog.h"
#include "channels/ui/search_users_dialog.h"
#include "session/social_records.h"

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QMessageBox>
#include <QImage>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <type_traits>

class QObject;
class QTimer;

namespace tarvex {

// Under way in channels/ui/station_lists.cpp: a station list being applied, a refill of
// the Online Users rows.
struct StationListJob;
struct StationFill;
struct ChannelBoxItems;

// The channel browser's last visit: the channels it offered, what they were taken from,
// and the rows it prepared, so a visit over an unchanged list prepares nothing again.
struct ChannelBrowserVisit {
    bool made = false;
    QVariantList display_rows;  // shared with what _phase1_channels gave
    QSet<QString> dashboard_ids;
    QString account;
    QVariantList offered;
    ChannelBrowserRows rows;
};

// What the Online Users rows were last built from.
struct ShownStationRows {
    QStringList members;
    QVariantList linked;
    QHash<QString, QVariantMap> profiles;
    QSet<QString> muted;
    QString own_station;
    bool valid = false;
    // Each row's place among the members, then the linked channels, as the fill laid
    // them out, at the model revision the fill left.
    QList<int> base_rank;
    quint64 revision = 0;
    QString channel;  // the channel whose members they are
};

// What the channel table's rows were last built from. A channel_counts that finds all of
// it as it was patches the rows' counts instead of building a thousand rows again.
struct DashboardRowsSource {
    bool valid = false;
    QString tab;
    QVariantList channels;  // the server's channel records (shared, so an unchanged list is the same data)
    QStringList connected_stations;
    QSet<QString> dashboard_ids;
    QSet<QString> favorite_ids;
    QSet<QString> removed_ids;
    QString username;
    bool can_manage = false;
};

// The Online Users rows' live-order inputs in row order: station text, its trimmed
// case-folded name's hash, the linked channel id, its key's slot in the activity order.
struct StationOrderRows {
    quint64 revision = 0;  // the model's revision they were read at
    bool valid = false;
    QStringList order;  // the activity order the places come from
    QList<QString> texts;
    QList<size_t> name_hashes;
    QList<bool> linked;
    QList<QString> linked_ids;
    // Each row's key in the activity order ("station:CALLSIGN", "channel:id") has a slot
    // that stays with the row; slot_positions holds each slot's place in the order.
    QHash<QString, int> slot_of_key;
    QList<int> row_slots;
    QList<int> slot_positions;
    // The slot of each entry of `order` (-1: no row has it), so a new order that moves a
    // few entries finds most slots beside the old place instead of in slot_of_key.
    QList<int> order_slots;
    // Each row's place in the order its members and linked channels were given in, so a
    // refill's layout is found without reading the rows again; empty until first asked for.
    QStringList base_members;
    QVariantList base_linked;
    QList<int> base_rank;

    // After the rows moved into `order` (new row i was row order[i]).
    void permute(const QList<int>& order)
    {
        const auto moved = [&order](auto& list) {
            std::decay_t<decltype(list)> out;
            out.reserve(order.size());
            for (int from : order) {
                out.append(std::move(list[from]));
            }
            list = std::move(out);
        };
        moved(texts);
        moved(name_hashes);
        moved(linked);
        moved(linked_ids);
        moved(row_slots);
        if (base_rank.size() == order.size()) {
            moved(base_rank);
        }
    }
};

struct ChannelsState {
    // What the server reports that the console owns: the dispatcher and the other
    // subsystems change it through the operations at the end.
    QSet<QString> dashboard_joined_channel_ids;  // at most one
    QSet<QString> dashboard_pending_channel_joins;
    // The first client_preferences merge is done; one is being applied.
    bool _preferences_hydrated = false;
    bool _applying_server_preferences = false;
    // What the server says of friends: FriendRecord maps.
    QVariantList approved_friends;
    QVariantList pending_friend_requests;
    QVariantList sent_friend_requests;
    // Channel administration: invitations waiting for an answer and the notices kept
    // for the notification centre.
    QVariantList pending_channel_admin_invitations;
    QVariantList pending_channel_invitations;
    QString channel_admin_notice_settings_key;
    QVariantList channel_admin_notices;
    QPointer<QMessageBox> channel_mute_notice;
    bool echo_test_enabled = false;  // the server's echo test, on the Audio Test channel
    // Floor activity the station lists order and mark by: the linked channels whose
    // speaker is active, each channel's activity order from the server.
    QSet<QString> linked_channel_tx_active;
    QHash<QString, QStringList> _activity_order_by_channel;

    QSet<QString> favorite_channel_ids;
    QSet<QString> removed_channel_ids;
    QSet<QString> dashboard_channel_ids;
    QSet<QString> locally_muted_stations;  // upper-case base callsigns
    // Case-folded callsign to StationProfile map; starts with the own station.
    QHash<QString, QVariantMap> station_profiles;
    // "CHANNEL", "FAVORITES", "MY CHANNELS" or "FRIENDS".
    QString dashboard_active_tab = QStringLiteral("CHANNEL");
    QHash<QString, QStringList> station_lists_by_channel;
    QHash<QString, QVariantList> linked_channels_by_channel;
    QHash<QString, QObject*> _profile_photo_requests;  // callsign to its download in flight
    QHash<QString, int> _profile_photo_retry_counts;
    // Failed downloads waiting for their retry, run a few a turn by one single-shot timer.
    PhotoRetrySchedule _profile_photo_retries;
    QTimer* _profile_photo_retry_timer = nullptr;  // made at the first failure
    // The members' photo identities (case-folded), made again when connected_stations
    // changes (`_member_identities_of` is the list they were made from).
    QSet<QString> _member_identities;
    QStringList _member_identities_of;
    // Callsigns whose download waits for one of the MAX_PROFILE_PHOTO_DOWNLOADS slots.
    QStringList _profile_photo_waiting;
    QSet<QString> _profile_photo_waiting_set;  // the same callsigns, for the check on every row built
    // Downloads in a row the photo server did not answer (refused, reset, timed out): while
    // there are any, the waiting ones stay queued until `_profile_photo_server_quiet_until`
    // (monotonic) and then go one at a time; the first answer ends it.
    int _profile_photo_server_failures = 0;
    double _profile_photo_server_quiet_until = 0.0;
    QTimer* _profile_photo_resume_timer = nullptr;  // made at the first such failure
    // Check times of finished downloads not yet in their file: written together, as every
    // write rewrites the whole file and a busy channel finishes dozens a second.
    QHash<QString, QVariant> _profile_photo_checks_pending;
    bool _profile_photo_checks_flush_queued = false;
    // Where they are kept: made at the first use, taking over any left in the settings.
    mutable std::unique_ptr<PhotoCheckFile> _profile_photo_check_file;
    // Downloaded photos are written by the writer; those written wait here to be shown.
    std::unique_ptr<PhotoFileWriter> _profile_photo_writer;  // made at the first photo
    struct WrittenPhoto {
        QString callsign;
        QString path;
        QImage picture;
    };
    QList<WrittenPhoto> _profile_photos_written;
    QTimer* _profile_photo_show_timer = nullptr;
    // The Online Users rows of each photo identity (case-folded), made again when the rows
    // change (the model's revision): each arriving photo looked through every row.
    QHash<QString, QList<int>> _station_rows_by_identity;
    const QObject* _station_rows_by_identity_model = nullptr;
    quint64 _station_rows_by_identity_revision = 0;
    // The channel header's state not yet in the settings (null: none waiting). Columns
    // sized to their contents move as a long table fills; each write rewrote the file.
    QByteArray _channel_header_state_pending;
    // Decoded photos, artwork and drawn avatars; const readers fill it too.
    mutable AvatarPictureCache _avatar_pictures;
    mutable ChannelDisplayRows _channel_display_rows;  // what _phase1_channels gives, kept while unchanged
    ChannelBrowserVisit _channel_browser_visit;
    QVariantList _dashboard_visible_channels;  // channel display rows in table order
    DashboardRowsSource _dashboard_rows_source;  // what those rows were built from
    QStringList connected_stations;
    QVariantMap linked_stations_dialog_state;  // empty: no Connected Stations dialog open
    QPointer<SearchUsersDialog> active_user_search_dialog;
    QPointer<CreateChannelDialog> active_channel_management_dialog;

    // Channel activity border: "IDLE", "RX" or "TX".
    QString _channel_activity_state = QStringLiteral("IDLE");
    QString _channel_activity_target_channel_id;
    double _channel_activity_rx_last_packet = 0.0;
    QTimer* channel_activity_timer = nullptr;  // 33 ms, _tick_channel_activity_border

    // Pictures of the channel table, made once per picture rather than on each refill:
    // round channel icons by channel, picture and size; flag and globe icons by file.
    QHash<QString, QIcon> _channel_icon_cache;
    QVariantMap _card_channel_record;  // the channel the card shows, for its artwork once decoded
    QHash<QString, QIcon> _location_icon_cache;
    bool _dashboard_page_built = false;
    // Counts join_channel requests, so a JOIN click can tell whether the selection sent one.
    int _join_requests_sent = 0;

    // Busy channels. A channel_counts that finds the card's members as they were keeps
    // the rows (set while it refreshes the card) rather than building thousands again.
    ShownStationRows _shown_station_rows;
    bool _keep_same_station_rows = false;
    std::shared_ptr<StationListJob> _station_list_job;  // a big station list still being applied
    std::shared_ptr<StationFill> _station_fill;  // the latest refill; sliced while it is big
    StationOrderRows _station_order_rows;  // the live order's inputs, in row order
    int _channel_table_fill_generation = 0;  // a newer refill ends the older one's slices
    int _channel_rows_build_generation = 0;  // a newer refill ends a sliced build of rows
    QList<bool> _channel_rows_dressed;  // per table row: its span, height and widgets made
    bool _channel_rows_in_view_pending = false;  // a long fill's first row widgets wait for a slice

    void join_requested(const QString& channel_id) { dashboard_pending_channel_joins.insert(channel_id); }
    // channel_joined: the one joined channel, its join no longer pending.
    void join_confirmed(const QString& channel_id)
    {
        dashboard_pending_channel_joins.remove(channel_id);
        dashboard_joined_channel_ids = {channel_id};
    }
    void channel_left(const QString& channel_id)
    {
        dashboard_pending_channel_joins.remove(channel_id);
        dashboard_joined_channel_ids.remove(channel_id);
    }
    // A refused join ends every pending join.
    void forget_pending_joins() { dashboard_pending_channel_joins.clear(); }
    // A disconnect: no channel is joined and the echo test is off.
    void connection_ended()
    {
        echo_test_enabled = false;
        dashboard_joined_channel_ids.clear();
        dashboard_pending_channel_joins.clear();
    }
    // A lost or failed connection: the cached members and the linked speakers go too.
    void connection_lost()
    {
        station_lists_by_channel.clear();
        linked_channel_tx_active.clear();
        dashboard_pending_channel_joins.clear();
    }
    void set_linked_channel_tx(const QString& source_channel_id, bool active)
    {
        if (active) {
            linked_channel_tx_active.insert(source_channel_id);
        } else {
            linked_channel_tx_active.remove(source_channel_id);
        }
    }
    void set_activity_order(const QString& channel_id, const QStringList& order)
    {
        _activity_order_by_channel.insert(channel_id, order);
    }
    void set_echo_test_enabled(bool enabled) { echo_test_enabled = enabled; }
    // While the guard lives, a refill that finds the card's members as they were keeps its rows.
    [[nodiscard]] QScopedValueRollback<bool> keeping_station_rows()
    {
        return QScopedValueRollback<bool>(_keep_same_station_rows, true);
    }
    // Sets the given fields of a station's profile (made when missing), keeping the others.
    void merge_station_profile(const QString& station, const QVariantMap& fields);
    void apply_friend_state(const FriendState& state);
    void add_friend_request(const QVariant& request);
    // An invitation that arrives again replaces the one kept with its id.
    void put_channel_admin_invitation(qint64 invitation_id, const QVariantMap& invitation);
    void drop_channel_admin_invitation(qint64 invitation_id);
    void put_channel_invitation(qint64 invitation_id, const QVariantMap& invitation);
    void drop_channel_invitation(qint64 invitation_id);
};

}  // namespace tarvex
