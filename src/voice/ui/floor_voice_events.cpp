// Floor, voice and echo test events from the dispatcher.
#include "window/ui/tarvex_window.h"

namespace tarvex {

void TarvexWindow::_on_ptt_ack(const QVariant& data) {}

void TarvexWindow::_on_ptt_queued(const QVariant& data) {}

void TarvexWindow::_on_ptt_overridden(const QVariant& data) {}

void TarvexWindow::_on_ptt_queue_state(const QVariant& data) {}

void TarvexWindow::_on_ptt_denied(const QVariant& data) {}

void TarvexWindow::_on_tx_timeout(const QVariant& data) {}

void TarvexWindow::_on_remote_ptt(const QVariant& data) {}

void TarvexWindow::_on_echo_test_state(const QVariant& data) {}

void TarvexWindow::_on_echo_test_playback_start(const QVariant& data) {}

void TarvexWindow::_on_echo_test_playback_end(const QVariant& data) {}

void TarvexWindow::_on_voice(const QVariant& data) {}

}  // namespace tarvex
