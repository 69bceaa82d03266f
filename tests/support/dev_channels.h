#pragma once
// The channels of the development server and their floors: who is a member, who holds
// the floor, who waits for it, and what each change tells whom. It knows stations only
// by callsign; the voice server delivers what each step returns. A station is a member
// of one channel at most. The Audio Test channel gives every member a floor of their
// own and records it for the echo. One thread only.

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace tarvex::test {

struct DevDelivery {
    QString station;
    QJsonObject message;
};

struct DevOutcome {
    QList<DevDelivery> deliveries;
    // The membership changed: everyone signed in should get fresh channel_counts.
    bool counts_changed = false;
    // A finished echo transmission to play back to `echo_station`, oldest first.
    QString echo_station;
    QList<QJsonObject> echo_packets;

    void to(const QString& station, const QJsonObject& message) { deliveries.append({station, message}); }
    void append(const DevOutcome& other);
};

struct DevChannel {
    QString channel_id;
    int channel_number = 0;
    QString name;
    QString type;  // "public", "system_echo" or "community"
    QString short_description;
    QString welcome_message;
    int connection_limit = 50;
    QString owner_callsign;        // an account callsign; the built-in channels name APP_NAME
    QStringList admin_callsigns;   // account callsigns
    QJsonObject details;           // the other record fields its owner can edit

    QStringList members;   // in joining order
    QString holder;        // holds the floor; empty when free
    QStringList waiting;   // the queue, first in line first
    QStringList activity;  // latest talker first

    bool is_echo() const { return type == QLatin1String("system_echo"); }
    // "owner", "admin" or empty for an account callsign.
    QString role_of(const QString& account_callsign) const;
};

class DevChannels {
public:
    // StationProfile fields of a signed-in station, for station lists and queue states.
    using ProfileLookup = std::function<QJsonObject(const QString& station)>;

    // Worldwide, Audio Test and a few community channels.
    DevChannels();
    void set_profile_lookup(ProfileLookup lookup) { profile_of_ = std::move(lookup); }

    const QList<DevChannel>& channels() const { return channels_; }
    // A community channel from a channel record (an owner's channel of the accounts
    // file). False when it has no id or name, or its id is taken.
    bool add_channel(const QJsonObject& record);
    const DevChannel* find(const QString& channel_id) const;
    DevChannel* find_mutable(const QString& channel_id);
    // The channel the station is a member of, or empty.
    QString channel_of(const QString& station) const;

    // The channel record, counts included.
    QJsonObject record(const DevChannel& channel) const;
    QJsonObject channel_list_message() const;
    QJsonObject channel_counts_message() const;
    QJsonObject station_list_message(const DevChannel& channel) const;

    // Each step returns what to send. An error reason makes `error` non-empty.
    DevOutcome join(const QString& station, const QString& channel_id, QString* error);
    DevOutcome leave(const QString& station, const QString& channel_id);
    // The station went away: leaves its channel without telling it.
    DevOutcome drop(const QString& station);
    DevOutcome ptt_start(const QString& station, const QString& channel_id);
    DevOutcome ptt_stop(const QString& station, const QString& channel_id);
    // The stations a voice packet goes to: the other members while the sender holds
    // that channel's floor, none otherwise. On the echo channel the packet is kept
    // for playback instead (at most ECHO_TEST_MAX_SECONDS of it).
    QStringList voice_targets(const QString& station, const QString& channel_id, const QJsonObject& packet);
    // The members, for relaying chat; empty unless the station is one of them.
    QStringList chat_targets(const QString& station, const QString& channel_id) const;
    // Echo mode of a member of the Audio Test channel.
    void set_echo_enabled(const QString& station, bool enabled);
    bool echo_enabled(const QString& station) const { return echo_enabled_.contains(station); }
    // A station's profile changed: its channel gets a fresh station list.
    DevOutcome refresh_station_list(const QString& station);

private:
    QJsonObject queue_state_message(const DevChannel& channel) const;
    QJsonObject ptt_state_message(const DevChannel& channel, const QString& station, bool active) const;
    QJsonArray activity_order(const DevChannel& channel) const;
    void to_members(DevOutcome& outcome, const DevChannel& channel, const QJsonObject& message) const;
    // Ends the station's part in the floor: releases it (granting the next in line)
    // or takes it out of the queue.
    void release_floor(DevOutcome& outcome, DevChannel& channel, const QString& station);
    void grant(DevOutcome& outcome, DevChannel& channel, const QString& station);
    void remove_member(DevOutcome& outcome, DevChannel& channel, const QString& station);

    QList<DevChannel> channels_;
    ProfileLookup profile_of_;
    // Audio Test: who is transmitting and what they sent so far.
    QHash<QString, QList<QJsonObject>> echo_recordings_;
    QSet<QString> echo_enabled_;
};

}  // namespace tarvex::test
