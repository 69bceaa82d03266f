#pragma once
// Widgets of the channel console (page 0) that other subsystems use.

#include "voice/ui/ptt_button.h"

#include <QAbstractButton>
#include <QHash>
#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QScrollArea;
class QSlider;
class QSplitter;
class QTableView;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace tarvex {

class AudioLevelMeter;
class ChannelTableModel;
class StationListModel;
class ChannelActivityBorderOverlay;
class DetectionMethodSelector;
class RippleAudioIcon;
class StationProfileDelegate;
class VoxThresholdMeter;
class StationAvatarHoverPreview;

struct DashboardWidgets {
    QTableView* dashboard_channels_table = nullptr;  // 5 columns
    QHash<QString, QAbstractButton*> dashboard_tab_buttons;
    QListView* dashboard_station_list = nullptr;  // Online Users
    QListView* full_station_list = nullptr;       // the same widget
    DetectionMethodSelector* dashboard_rx_method = nullptr;
    VoxThresholdMeter* dashboard_vox_meter = nullptr;
    PttButton* ptt_button = nullptr;  // the floor's (voice/ui/ptt_button.h), laid out here
    QLabel* transmitter_label = nullptr;
    QLabel* transmitter_detail = nullptr;
    QSlider* dashboard_mic_input = nullptr;
    QLabel* dashboard_mic_percentage = nullptr;
    AudioLevelMeter* dashboard_mic_meter = nullptr;
    QSlider* dashboard_speaker_level = nullptr;
    QLabel* dashboard_speaker_percentage = nullptr;
    AudioLevelMeter* dashboard_speaker_meter = nullptr;
    // The rippling pictograms beside the two sliders.
    RippleAudioIcon* dashboard_speaker_icon = nullptr;
    RippleAudioIcon* dashboard_mic_icon = nullptr;

    // The rest of the console, in page order.
    QLabel* dashboard_page_title = nullptr;
    QLabel* dashboard_page_subtitle = nullptr;
    ChannelTableModel* channel_table_model = nullptr;  // the table's model, child of the table
    StationListModel* station_list_model = nullptr;    // the Online Users model, child of the list
    QWidget* dashboard_channel_actions = nullptr;
    QPushButton* dashboard_add_channel_button = nullptr;
    QPushButton* dashboard_create_channel_button = nullptr;
    QPushButton* dashboard_search_users_button = nullptr;
    QLabel* dashboard_identity_channel_notice = nullptr;
    QObject* _dashboard_channel_avatar_hover_preview = nullptr;
    QLabel* channel_info_avatar = nullptr;
    QLabel* transmitter_meta = nullptr;
    QLabel* transmitter_notes = nullptr;
    QLabel* chat_status = nullptr;
    QPushButton* group_chat_tab = nullptr;
    QPushButton* private_chat_tab = nullptr;
    QScrollArea* chat_scroll = nullptr;
    QWidget* chat_container = nullptr;
    QVBoxLayout* chat_layout = nullptr;
    QLineEdit* chat_input = nullptr;
    QLineEdit* quick_chat_input = nullptr;  // the same line edit
    QToolButton* chat_emoji_button = nullptr;
    QPushButton* chat_send_button = nullptr;
    QPushButton* quick_chat_button = nullptr;  // the same button
    QPushButton* dashboard_rx_trigger = nullptr;
    QFrame* dashboard_rx_popup = nullptr;
    QWidget* dashboard_vox_preview = nullptr;
    QLabel* dashboard_vox_live_status = nullptr;
    QSplitter* dashboard_right_splitter = nullptr;
    QSplitter* dashboard_splitter = nullptr;

    // Created by the constructor once the page exists.
    StationProfileDelegate* dashboard_ripple_delegate = nullptr;
    StationProfileDelegate* full_station_ripple_delegate = nullptr;  // the same delegate
    StationAvatarHoverPreview* _dashboard_avatar_hover_preview = nullptr;
    StationAvatarHoverPreview* _full_avatar_hover_preview = nullptr;  // the same preview
    ChannelActivityBorderOverlay* dashboard_activity_overlay = nullptr;
};

// The channel card's picture, title and place/description lines shown (a channel or its
// activity is on the card) or hidden (a tab without a channel: only its own note shows).
void show_channel_card_parts(DashboardWidgets& w, bool shown);
// Whether the card shows a channel (its parts shown), not only a tab's note.
bool channel_card_shows_channel(const DashboardWidgets& w);

}  // namespace tarvex
