// The microphone and speaker choice the voice paths read: the audio page's device
// combos hold one item per listed device, its data the AudioDevice.

#include "window/ui/tarvex_window.h"

#include <QComboBox>

namespace tarvex {

namespace {
void fill_combo(QComboBox* combo, const QList<AudioDevice>& devices, const AudioDevice& fallback)
{
    if (!combo) {
        return;
    }
    const QVariant previous = combo->currentData();
    const QSignalBlocker blocker(combo);
    combo->clear();
    for (const AudioDevice& device : devices) {
        combo->addItem(device.description, QVariant::fromValue(device));
    }
    int index = previous.canConvert<AudioDevice>() ? combo->findData(previous) : -1;
    if (index < 0 && !fallback.is_null()) {
        index = combo->findData(QVariant::fromValue(fallback));
    }
    combo->setCurrentIndex(index < 0 ? (combo->count() > 0 ? 0 : -1) : index);
}

std::optional<AudioDevice> combo_device(const QComboBox* combo)
{
    if (!combo) {
        return std::nullopt;
    }
    const QVariant data = combo->currentData();
    if (!data.canConvert<AudioDevice>()) {
        return std::nullopt;
    }
    const AudioDevice device = data.value<AudioDevice>();
    if (device.is_null()) {
        return std::nullopt;
    }
    return device;
}
}  // namespace

void TarvexWindow::_fill_voice_device_lists()
{
    fill_combo(audio_ui.input_device_combo, audio_backend->inputs(), audio_backend->default_input());
    fill_combo(audio_ui.output_device_combo, audio_backend->outputs(), audio_backend->default_output());
}

std::optional<AudioDevice> TarvexWindow::_selected_input_device() const
{
    return combo_device(audio_ui.input_device_combo);
}

std::optional<AudioDevice> TarvexWindow::_selected_output_device() const
{
    return combo_device(audio_ui.output_device_combo);
}

}  // namespace tarvex
