#pragma once
// What the chat panel needs of the window around it. The window implements it in one
// file (window/ui/window_chat.cpp); the panel reaches nothing else of the window.

#include <QIcon>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

class QWidget;

namespace tarvex {

class ChatHost {
public:
    virtual ~ChatHost() = default;

    // The window: the parent of the panel's menus and boxes.
    virtual QWidget* window_widget() = 0;
    virtual void show_information(const QString& title, const QString& text) = 0;
    virtual double wall_time() const = 0;

    // The own station, the connection and the channels.
    virtual QString current_station_name() const = 0;
    virtual bool is_connected() const = 0;
    virtual QString current_channel_id() const = 0;
    virtual bool is_channel_joined(const QString& channel_id) const = 0;
    // Whether the console page exists (before it, lines only join the histories).
    virtual bool console_built() const = 0;
    // The channel of the console table's selected row (empty when the row names none);
    // nothing without a selected row.
    virtual std::optional<QString> selected_channel_id() const = 0;
    // The channel's welcome record of this session, if the server sent one.
    virtual std::optional<QVariantMap> channel_welcome(const QString& channel_id) const = 0;

    // Stations: the avatar, whether one is an accepted friend, the name shown beside the
    // callsign (the friend record's, else the station profile's).
    virtual QIcon station_avatar(const QString& station) = 0;
    virtual bool is_accepted_friend(const QString& callsign) const = 0;
    virtual QString station_display_name(const QString& callsign) const = 0;

    // Sending; false when the client refused (offline).
    virtual bool send_chat(const QString& text, const QString& message_id) = 0;
    virtual bool send_private_chat(const QString& station, const QString& text, const QString& message_id) = 0;
    virtual void send_chat_reaction(const QString& message_id, const QString& reaction, bool is_private,
                                    const QString& target, bool active) = 0;
    virtual void play_chat_tone() = 0;

    // The window's event drain, which the bubbles of a flood make way for: whether a tick
    // is taking events now, whether events wait, a held paint step done (a tick due in the
    // same turn waits for the next one), and a call at the end of each outermost tick.
    virtual bool draining_events() const = 0;
    virtual bool events_waiting() const = 0;
    virtual void note_held_paint_step() = 0;
    virtual void after_each_drain(std::function<void()> job) = 0;
};

}  // namespace tarvex
