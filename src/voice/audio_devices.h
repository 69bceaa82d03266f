#pragma once
// The microphone and speaker lists of the audio page, without widgets: which items a
// list holds.

#include "voice/audio_backend.h"

#include <QList>
#include <QString>

namespace tarvex::keys {

inline const QString AUDIO_INPUT_DEVICE_ID = QStringLiteral("audio_input_device_id");
inline const QString AUDIO_OUTPUT_DEVICE_ID = QStringLiteral("audio_output_device_id");
inline const QString AUDIO_INPUT_DEVICE = QStringLiteral("audio_input_device");
inline const QString AUDIO_OUTPUT_DEVICE = QStringLiteral("audio_output_device");
inline const QString VOLUME = QStringLiteral("volume");

}  // namespace tarvex::keys

namespace tarvex {

inline constexpr int DEFAULT_SPEAKER_VOLUME = 70;

// One entry of a device list; a null device marks the placeholder.
struct AudioDeviceItem {
    QString text;
    AudioDevice device;
};

// Texts of one kind of list.
struct AudioDeviceListTexts {
    QString unnamed_default;  // "Default microphone"
    QString placeholder;      // "No microphone detected"
};
const AudioDeviceListTexts& input_list_texts();
const AudioDeviceListTexts& output_list_texts();

bool is_valid_audio_device(const AudioDevice& device);

// Every listed device in the system's order. With none listed: the default when it is
// valid (under its description, or the unnamed text), then the placeholder.
QList<AudioDeviceItem> audio_device_items(const QList<AudioDevice>& listed, const AudioDevice& default_device,
                                          const AudioDeviceListTexts& texts);

}  // namespace tarvex

