// Playing recordings (optionally keying the radio), copying and exporting them.

#include "window/ui/tarvex_window.h"

namespace tarvex {

void TarvexWindow::_play_selected_recording() {}

void TarvexWindow::_play_recording_path(const QString& path)
{
    Q_UNUSED(path);
}

bool TarvexWindow::_recording_is_playing_record(const RecordingRow& record) const
{
    Q_UNUSED(record);
    return false;
}

void TarvexWindow::_stop_recording_playback(bool clear_source)
{
    Q_UNUSED(clear_source);
}

bool TarvexWindow::_start_recording_playback_ptt()
{
    return true;
}

void TarvexWindow::_set_recording_external_ptt_enabled(bool enabled)
{
    Q_UNUSED(enabled);
}

void TarvexWindow::_release_recording_playback_ptt() {}

void TarvexWindow::_seek_recording_by(qint64 delta_ms)
{
    Q_UNUSED(delta_ms);
}

void TarvexWindow::_recording_speed_changed(int index)
{
    Q_UNUSED(index);
}

void TarvexWindow::_recording_seek_moved(int position_ms)
{
    Q_UNUSED(position_ms);
}

void TarvexWindow::_copy_selected_recordings() {}

void TarvexWindow::_export_selected_recordings() {}

void TarvexWindow::_merge_selected_recordings() {}

}  // namespace tarvex
