// The microphone and speaker the voice paths open: the audio page's current choice.

#include "voice/audio_devices.h"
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

bool TarvexWindow::_selected_input_is_saved_choice() const
{
    const QString saved = settings->value(keys::AUDIO_INPUT_DEVICE_ID, QString()).toString().trimmed();
    const std::optional<AudioDevice> selected = _selected_input_device();
    return saved.isEmpty() || (selected && _audio_device_id(*selected).compare(saved, Qt::CaseInsensitive) == 0);
}

std::optional<AudioDevice> TarvexWindow::_selected_output_device() const
{
    return chosen(_combo_device(audio_ui.output_device_combo));
}

}  // namespace tarvex
