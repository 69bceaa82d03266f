// The window's side of the chat panel: the host it gives the panel and the panel's making.

#include "session/clock.h"
#include "session/record_fields.h"
#include "session/wire_client.h"
#include "social/ui/chat_host.h"
#include "social/ui/chat_panel.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"

#include <QItemSelectionModel>
#include <QTableView>

namespace tarvex {

namespace {
// Answers the panel's questions from the window's present state and keeps no copy, so the panel
// sees a change of channel or connection at its next call. It holds only a reference and must not
// be used after the window is gone.
class WindowChatHost final : public ChatHost {
public:
    explicit WindowChatHost(TarvexWindow& window) : w_(window) {}

    QWidget* window_widget() override { return &w_; }
    void show_information(const QString& title, const QString& text) override
    {
        w_.prompts->information(&w_, title, text);
    }
    double wall_time() const override { return w_.clock->wall_time(); }

    QString current_station_name() const override { return w_._current_station_name(); }
    bool is_connected() const override { return w_.connection.is_connected; }
    QString current_channel_id() const override { return w_.server.current_channel_id; }
    bool is_channel_joined(const QString& channel_id) const override { return w_._is_channel_joined(channel_id); }
    bool console_built() const override { return w_.channels._dashboard_page_built; }
    // The id of the channel picked in the console's table, or nothing when there is no table, no
    // selection or no record for the row.
    std::optional<QString> selected_channel_id() const override
    {
        QTableView* table = w_.dashboard_ui.dashboard_channels_table;
        QItemSelectionModel* selection = table ? table->selectionModel() : nullptr;
        if (!selection || !selection->hasSelection()) {
            return std::nullopt;
        }
        // selectedRows() lists only rows selected across their full width. With single cells
        // selected it is empty, and the current cell gives the row.
        const QModelIndexList rows = selection->selectedRows();
        const int row = rows.isEmpty() ? table->currentIndex().row() : rows.first().row();
        // The row is used as an index into the visible channels, so that list must be in the
        // table's order. An invalid current index has row -1 and ends here, as does a row beyond a
        // list that has become shorter.
        if (row < 0 || row >= w_.channels._dashboard_visible_channels.size()) {
            return std::nullopt;
        }
        const QVariantMap record = w_.channels._dashboard_visible_channels.at(row).toMap();
        const QString id = text_field(record, QStringLiteral("channel_id"));
        if (!id.isEmpty()) {
            return id;
        }
        // A record without an id is looked up by its name. An unknown name gives a default value,
        // not nullopt, so the caller can receive an empty id.
        return TarvexWindow::CHANNEL_NAME_TO_ID.value(text_field(record, QStringLiteral("name")));
    }
    std::optional<QVariantMap> channel_welcome(const QString& channel_id) const override
    {
        // Looked up with constFind() rather than value(), so a channel with no welcome stored
        // stays distinct from one whose welcome is empty.
        const auto welcome = w_.server.channel_welcome_session.constFind(channel_id);
        if (welcome == w_.server.channel_welcome_session.constEnd()) {
            return std::nullopt;
        }
        return *welcome;
    }

    QIcon station_avatar(const QString& station) override { return w_._avatar_icon_for_user(station); }
    bool is_accepted_friend(const QString& callsign) const override
    {
        // Both sides are trimmed and case-folded before comparing, so " Alpha1 " matches a friend
        // stored as "ALPHA1".
        const QString folded = callsign.trimmed().toCaseFolded();
        for (const QVariant& item : w_.channels.approved_friends) {
            if (text_field(item.toMap(), QStringLiteral("name")).trimmed().toCaseFolded() == folded) {
                return true;
            }
        }
        return false;
    }
    // A friend's own record decides, and the first match ends the search even if its text is
    // empty. Other stations are looked up in station_profiles, whose keys must be folded in the
    // same way as the callsign here.
    QString station_display_name(const QString& callsign) const override
    {
        const QString folded = callsign.trimmed().toCaseFolded();
        for (const QVariant& item : w_.channels.approved_friends) {
            const QVariantMap record = item.toMap();
            if (text_field(record, QStringLiteral("name")).trimmed().toCaseFolded() != folded) {
                continue;
            }
            // The choice depends on the key being there, not on its text: a display_name that is
            // present but empty is returned empty, and full_name is used only when the key is
            // missing.
            const QString key = record.contains(QStringLiteral("display_name")) ? QStringLiteral("display_name")
                                                                                : QStringLiteral("full_name");
            return text_field(record, key).trimmed();
        }
        return text_field(w_.channels.station_profiles.value(folded), QStringLiteral("display_name")).trimmed();
    }

    bool send_chat(const QString& text, const QString& message_id) override
    {
        // The client's result goes back to the panel, which chose the message id itself.
        return w_.client->send_chat(text, message_id);
    }
    bool send_private_chat(const QString& station, const QString& text, const QString& message_id) override
    {
        return w_.client->send_private_chat(station, text, message_id);
    }
    void send_chat_reaction(const QString& message_id, const QString& reaction, bool is_private, const QString& target,
                            bool active) override
    {
        w_.client->send_chat_reaction(message_id, reaction, is_private, target, active);
    }
    void play_chat_tone() override { w_._play_runtime_notification(QStringLiteral("desktop_chat")); }

    bool draining_events() const override { return w_.server._draining_events; }
    bool events_waiting() const override { return !w_.events->empty(); }
    void note_held_paint_step() override { w_.server.note_held_paint_step(); }
    // Jobs are added to the window's list and the host offers no way to take one out, so
    // registering the same job twice would enter it twice.
    void after_each_drain(std::function<void()> job) override { w_.server._after_drain.push_back(std::move(job)); }

private:
    TarvexWindow& w_;
};
}  // namespace

void TarvexWindow::_create_chat_panel()
{
    // The host comes first because the panel is built on a reference to it. chat_host_ owns the
    // host, while the panel is a child of the window.
    chat_host_ = std::make_unique<WindowChatHost>(*this);
    chat_panel = new ChatPanel(*chat_host_, this);
}

}  // namespace tarvex
