/*
 * Turns a device list into display entries, falling back to the default device and a placeholder
 * only when the list is empty.
 */
#include "voice/audio_devices.h"

namespace tarvex {

const AudioDeviceListTexts& input_list_texts()
{
    // Built on the first call and kept until exit, so the returned reference stays valid.
    static const AudioDeviceListTexts texts{QStringLiteral("Default microphone"),
                                            QStringLiteral("No microphone detected")};
    return texts;
}

const AudioDeviceListTexts& output_list_texts()
{
    static const AudioDeviceListTexts texts{QStringLiteral("Default speaker"), QStringLiteral("No speaker detected")};
    return texts;
}

bool is_valid_audio_device(const AudioDevice& device)
{
    return !device.is_null();
}

QList<AudioDeviceItem> audio_device_items(const QList<AudioDevice>& listed, const AudioDevice& default_device,
                                          const AudioDeviceListTexts& texts)
{
    QList<AudioDeviceItem> items;
    for (const AudioDevice& device : listed) {
        items.append({device.description, device});
    }
    if (listed.isEmpty()) {
        if (is_valid_audio_device(default_device)) {
            const QString text = default_device.description.isEmpty() ? texts.unnamed_default
                                                                      : default_device.description;
            items.append({text, default_device});
        }
        // With nothing listed and a default described as "X", the result is "X", then the
        // placeholder; with a null default, the placeholder alone. Its null device fails
        // is_valid_audio_device.
        items.append({texts.placeholder, AudioDevice{}});
    }
    return items;
}

}  // namespace tarvex
