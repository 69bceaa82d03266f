// Channel administration, link, invitation and moderation events from the dispatcher.
#include "window/ui/tarvex_window.h"

namespace tarvex {

void TarvexWindow::_on_channel_admin_updated(const QVariant& data) {}

void TarvexWindow::_on_channel_ownership_transferred(const QVariant& data) {}

void TarvexWindow::_on_channel_action_error(const QVariant& data) {}

void TarvexWindow::_on_action_result(const QVariant& data) {}

void TarvexWindow::_on_channel_management_state(const QVariant& data) {}

void TarvexWindow::_on_verified_account_search_results(const QVariant& data) {}

void TarvexWindow::_on_channel_link_request(const QVariant& data) {}

void TarvexWindow::_on_channel_link_created(const QVariant& data) {}

void TarvexWindow::_on_channel_link_updated(const QVariant& data) {}

void TarvexWindow::_on_channel_link_action_applied(const QVariant& data) {}

void TarvexWindow::_on_manual_channel_link_request(const QVariant& data) {}

void TarvexWindow::_on_manual_channel_link_updated(const QVariant& data) {}

void TarvexWindow::_on_channel_admin_invitation(const QVariant& data) {}

void TarvexWindow::_on_channel_admin_invitation_resolved(const QVariant& data) {}

void TarvexWindow::_on_channel_invitation(const QVariant& data) {}

void TarvexWindow::_on_channel_invitation_resolved(const QVariant& data) {}

void TarvexWindow::_on_channel_invitation_sent(const QVariant& data) {}

void TarvexWindow::_on_moderation_notice(const QVariant& data) {}

}  // namespace tarvex
