#pragma once
// Widgets and unsaved choices of the Notifications tab of the desktop settings page,
// each keyed by notification key.

#include <QHash>
#include <QString>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

namespace tarvex {

struct NotificationTabWidgets {
    QHash<QString, QCheckBox*> notify_checks;  // also set by the server's copy of the switches
    QHash<QString, QComboBox*> notify_tone_combos;
    QHash<QString, QString> notify_tone_paths;  // custom file chosen per key, '' when none; unsaved
    QHash<QString, QAbstractButton*> notify_browse_buttons;
    int notification_master_volume = 80;  // the slider's value, not yet saved
    QSlider* notification_volume_slider = nullptr;
    QLabel* notification_volume_value = nullptr;
};

}  // namespace tarvex
