// Channel chat and private conversations.

#include "window/ui/tarvex_window.h"

namespace tarvex {

void TarvexWindow::_append_chat(const QString& station, const QString& text, const QVariant& timestamp,
                                const QString& channel_id, const QString& message_id)
{
}

void TarvexWindow::_append_private_chat(const QString& conversation, const QString& station, const QString& text,
                                        const QVariant& timestamp, bool incoming, const QString& message_id)
{
}

void TarvexWindow::_show_private_conversation(const QString& callsign) {}

void TarvexWindow::_show_private_chat_list() {}

void TarvexWindow::_render_chat_for_channel(const QString& channel_id) {}

void TarvexWindow::_set_chat_view_channel(const QString& channel_id) {}

void TarvexWindow::_refresh_chat_tabs() {}

void TarvexWindow::_update_chat_channel_state() {}

void TarvexWindow::_send_chat() {}

void TarvexWindow::_show_group_chat() {}

void TarvexWindow::_show_chat_emoji_menu() {}

void TarvexWindow::_clear_session_chat_history() {}

}  // namespace tarvex
