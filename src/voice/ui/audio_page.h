/*
 * Pointers to the audio page's controls, null until assigned; the loopback test reads its devices
 * and speaker volume through them and writes its button and status text back.
 */
#pragma once
// Widgets of the audio page (page 2).

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace tarvex {

class AudioLevelMeter;

struct AudioPageWidgets {
    QComboBox* input_device_combo = nullptr;
    QComboBox* output_device_combo = nullptr;
    QSlider* input_level = nullptr;
    QLabel* input_level_percentage = nullptr;
    AudioLevelMeter* audio_mic_meter = nullptr;
    QSlider* volume_slider = nullptr;
    QLabel* volume_percentage = nullptr;
    QPushButton* audio_test_button = nullptr;
    QLabel* audio_test_status = nullptr;
};

}  // namespace tarvex
