// The microphone and speaker the voice paths open: the audio page's current choice.

#include "window/ui/tarvex_window.h"

#include <QComboBox>

namespace tarvex {

namespace {
// The placeholder item ("No microphone detected") holds the null device.
std::optional<AudioDevice> chosen(const AudioDevice& device)
{
    if (device.is_null()) {
        return std::nullopt;
    }
    return device;
}
}  // namespace

std::optional<AudioDevice> TarvexWindow::_selected_input_device() const
{
    return chosen(_combo_device(audio_ui.input_device_combo));
}

std::optional<AudioDevice> TarvexWindow::_selected_output_device() const
{
    return chosen(_combo_device(audio_ui.output_device_combo));
}

}  // namespace tarvex
