#pragma once
// Widgets of the Recordings tab of the audio page.

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTableView;
class QToolButton;
class QWidget;

namespace tarvex {

class ElidedLabel;
class RecordingWaveform;
class RecordingsTableModel;

struct RecordingsTabWidgets {
    QLabel* recording_status = nullptr;  // the archive's health; hidden while all is well
    QLineEdit* recording_search = nullptr;
    QComboBox* recording_direction = nullptr;
    QPushButton* recording_refresh_button = nullptr;
    QTableView* recordings_table = nullptr;
    RecordingsTableModel* recordings_model = nullptr;  // child of the table
    QLabel* recording_selection_label = nullptr;
    QPushButton* recording_select_all_button = nullptr;
    QPushButton* recording_play_selected_button = nullptr;
    QPushButton* recording_copy_button = nullptr;
    QPushButton* recording_merge_button = nullptr;
    QPushButton* recording_delete_button = nullptr;
    ElidedLabel* recording_details = nullptr;  // holds a callsign and a channel name
    RecordingWaveform* recording_waveform = nullptr;
    QSlider* recording_seek = nullptr;
    // Compact buttons: the playback row takes only its texts' width.
    QToolButton* recording_back_button = nullptr;
    QToolButton* recording_play_button = nullptr;
    QToolButton* recording_stop_button = nullptr;
    QToolButton* recording_forward_button = nullptr;
    QComboBox* recording_speed = nullptr;
    QCheckBox* recording_external_ptt_check = nullptr;
    QPlainTextEdit* recording_notes = nullptr;
    QPushButton* recording_save_notes_button = nullptr;
    QPushButton* recording_open_location_button = nullptr;
    QCheckBox* record_audio_check = nullptr;
    QComboBox* recording_retention = nullptr;
    QComboBox* recording_storage_limit = nullptr;
    ElidedLabel* recording_location_label = nullptr;
    QPushButton* recording_change_folder_button = nullptr;
};

// The status line of the tab, hidden until there is something to tell.
QLabel* make_recordings_status_line(QWidget* parent);

}  // namespace tarvex
