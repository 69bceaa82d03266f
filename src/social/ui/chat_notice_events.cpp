// Chat, reaction and announcement events from the dispatcher.
#include "window/ui/tarvex_window.h"

namespace tarvex {

void TarvexWindow::_on_chat(const QVariant& data) {}

void TarvexWindow::_on_private_chat(const QVariant& data) {}

void TarvexWindow::_on_chat_reaction(const QVariant& data) {}

void TarvexWindow::_on_system_announcement(const QVariant& data) {}

void TarvexWindow::_on_system_announcement_cancelled(const QVariant& data) {}

}  // namespace tarvex
