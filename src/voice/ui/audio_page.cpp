// The audio page (page 2): microphone and speaker choice, levels and the local
// loopback test.

#include "session/constants.h"
#include "voice/ui/level_meter.h"
#include "window/ui/tarvex_window.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

namespace tarvex {

QWidget* TarvexWindow::_build_audio_page()
{
    const PageShell shell = _page_shell(QStringLiteral("Audio"), QString());
    AudioPageWidgets& w = audio_ui;
    auto* form = new QFormLayout();

    w.input_device_combo = new QComboBox(shell.page);
    w.output_device_combo = new QComboBox(shell.page);
    form->addRow(QStringLiteral("Microphone"), w.input_device_combo);
    form->addRow(QStringLiteral("Speaker"), w.output_device_combo);

    w.input_level = new QSlider(Qt::Horizontal, shell.page);
    w.input_level->setObjectName(QStringLiteral("MicrophoneInputSlider"));
    w.input_level->setRange(0, 100);
    w.input_level->setValue(MICROPHONE_INPUT_STRENGTH_DEFAULT);
    w.input_level->setToolTip(QStringLiteral("Adjust microphone transmit level."));
    w.input_level_percentage = new QLabel(QString::number(MICROPHONE_INPUT_STRENGTH_DEFAULT) + QLatin1Char('%'),
                                          shell.page);
    w.input_level_percentage->setObjectName(QStringLiteral("MicrophonePercentage"));
    w.input_level_percentage->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    w.audio_mic_meter = new AudioLevelMeter(QStringLiteral("Microphone input level"), shell.page);
    w.audio_mic_meter->setToolTip(QStringLiteral("Microphone input level."));
    form->addRow(QStringLiteral("Microphone level"), w.input_level);
    form->addRow(QString(), w.input_level_percentage);
    form->addRow(QString(), w.audio_mic_meter);

    w.volume_slider = new QSlider(Qt::Horizontal, shell.page);
    w.volume_slider->setObjectName(QStringLiteral("SpeakerLevelSlider"));
    w.volume_slider->setRange(0, 100);
    w.volume_slider->setValue(70);
    w.volume_slider->setToolTip(QStringLiteral("Adjust received Tarvex audio volume."));
    w.volume_percentage = new QLabel(QStringLiteral("70%"), shell.page);
    w.volume_percentage->setObjectName(QStringLiteral("MicrophonePercentage"));
    w.volume_percentage->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->addRow(QStringLiteral("Speaker volume"), w.volume_slider);
    form->addRow(QString(), w.volume_percentage);

    w.audio_test_status = new QLabel(QStringLiteral("Use headphones before starting the loopback test."), shell.page);
    w.audio_test_status->setObjectName(QStringLiteral("PageSubtitle"));
    w.audio_test_status->setWordWrap(true);
    form->addRow(w.audio_test_status);

    shell.layout->addLayout(form);
    shell.layout->addStretch(1);
    return shell.page;
}

void TarvexWindow::_refresh_audio_devices()
{
    _fill_voice_device_lists();
}

void TarvexWindow::_process_local_audio() {}

void TarvexWindow::_stop_audio_test() {}

void TarvexWindow::_speaker_level_changed(int value) {}

}  // namespace tarvex
