#pragma once
// Widgets of the channel console (page 0) that other subsystems use.

#include <QAbstractButton>
#include <QHash>
#include <QString>

class QLabel;
class QListView;
class QPushButton;
class QSlider;
class QTableView;

namespace tarvex {

class AudioLevelMeter;
class ChannelActivityBorderOverlay;
class DetectionMethodSelector;
class StationProfileDelegate;
class VoxThresholdMeter;
class _StationAvatarHoverPreview;

struct DashboardWidgets {
    QTableView* dashboard_channels_table = nullptr;  // 5 columns
    QHash<QString, QAbstractButton*> dashboard_tab_buttons;
    QListView* dashboard_station_list = nullptr;  // Online Users
    QListView* full_station_list = nullptr;       // the same widget
    DetectionMethodSelector* dashboard_rx_method = nullptr;
    VoxThresholdMeter* dashboard_vox_meter = nullptr;
    QPushButton* ptt_button = nullptr;
    QLabel* transmitter_label = nullptr;
    QLabel* transmitter_detail = nullptr;
    QSlider* dashboard_mic_input = nullptr;
    QLabel* dashboard_mic_percentage = nullptr;
    AudioLevelMeter* dashboard_mic_meter = nullptr;
    QSlider* dashboard_speaker_level = nullptr;
    QLabel* dashboard_speaker_percentage = nullptr;
    AudioLevelMeter* dashboard_speaker_meter = nullptr;

    // Created by the constructor once the page exists.
    StationProfileDelegate* dashboard_ripple_delegate = nullptr;
    StationProfileDelegate* full_station_ripple_delegate = nullptr;  // the same delegate
    _StationAvatarHoverPreview* _dashboard_avatar_hover_preview = nullptr;
    _StationAvatarHoverPreview* _full_avatar_hover_preview = nullptr;  // the same preview
    ChannelActivityBorderOverlay* dashboard_activity_overlay = nullptr;
};

}  // namespace tarvex
