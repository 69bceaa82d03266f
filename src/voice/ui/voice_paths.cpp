// The voice transmit path (capture, Opus, sending), the receive path (decoding,
// concealment, playback) and the live level meters.

#include "session/constants.h"
#include "window/ui/tarvex_window.h"

namespace tarvex {

void TarvexWindow::_microphone_input_strength_changed(int value) {}

int TarvexWindow::_microphone_input_strength() const
{
    return MICROPHONE_INPUT_STRENGTH_DEFAULT;
}

void TarvexWindow::_start_network_transmit_audio() {}

void TarvexWindow::_stop_network_transmit_audio() {}

void TarvexWindow::_send_network_pcm_data(const QByteArray& pcm) {}

void TarvexWindow::_set_live_mic_level(int level) {}

void TarvexWindow::_set_live_speaker_level(int level) {}

QIcon TarvexWindow::_microphone_button_icon(const QString& colour) const
{
    return {};
}

void TarvexWindow::_play_buffered_network_voice(const std::optional<VoiceFrame>& frame, int missing_count) {}

void TarvexWindow::_stop_network_receive_audio() {}

}  // namespace tarvex
