// The live level meters, the microphone input strength and the PTT button's
// microphone picture, shared by the transmit and receive paths.

#include "gateway/ui/gateway_panel.h"
#include "session/constants.h"
#include "session/ui_scale.h"
#include "voice/ui/level_meter.h"
#include "voice/voice_pcm.h"
#include "voice/voice_settings.h"
#include "window/ui/tarvex_window.h"

#include <QAudioSource>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSlider>
#include <algorithm>

namespace tarvex {

// Brings both sliders, their labels, the transmitter, a running loopback capture, the VOX input
// and the stored setting to one clamped strength: 130 becomes 100 and a volume of 1.0.
void TarvexWindow::_microphone_input_strength_changed(int value)
{
    const int strength = clamp_percent(value);
    for (QSlider* slider : {audio_ui.input_level, dashboard_ui.dashboard_mic_input}) {
        if (slider && slider->value() != strength) {
            // Without the blocker, setting the other slider would emit valueChanged and could lead
            // back into this method.
            const QSignalBlocker blocker(slider);
            slider->setValue(strength);
        }
    }
    for (QLabel* label : {audio_ui.input_level_percentage, dashboard_ui.dashboard_mic_percentage}) {
        if (label) {
            label->setText(QString::number(strength) + QLatin1Char('%'));
        }
    }
    const double volume = percent_to_volume(strength);
    // The volume is captured by value because this call does not ask to wait for the transmitter's
    // thread.
    _on_transmitter([volume](VoiceTransmitter& t) { t.set_volume(volume); });
    if (audio_test.audio_source) {
        audio_test.audio_source->set_volume(volume);
    }
    gateway_panel->set_vox_input_volume(volume);
    settings->setValue(keys::MICROPHONE_INPUT_STRENGTH, strength);
    settings->sync();
}

// The dashboard slider wins once it exists; before that the stored value is used, clamped because
// settings can hold a number outside 0 to 100.
int TarvexWindow::_microphone_input_strength() const
{
    if (dashboard_ui.dashboard_mic_input) {
        return dashboard_ui.dashboard_mic_input->value();
    }
    return clamp_percent(settings->value(keys::MICROPHONE_INPUT_STRENGTH, MICROPHONE_INPUT_STRENGTH_DEFAULT).toInt());
}

// Meters not built yet are skipped, so a level may arrive at any time.
void TarvexWindow::_set_live_mic_level(int level)
{
    const int value = clamp_percent(level);
    for (AudioLevelMeter* meter : {audio_ui.audio_mic_meter, dashboard_ui.dashboard_mic_meter}) {
        if (meter) {
            meter->set_level(value);
        }
    }
}

// Takes the receiver's speaker_level reports.
void TarvexWindow::_set_live_speaker_level(int level)
{
    if (dashboard_ui.dashboard_speaker_meter) {
        dashboard_ui.dashboard_speaker_meter->set_level(clamp_percent(level));
    }
}

}  // namespace tarvex
