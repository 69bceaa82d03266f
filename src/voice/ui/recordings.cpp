// Recording capture housekeeping, playback and the result of a merged export.

#include "window/ui/tarvex_window.h"

namespace tarvex {

void TarvexWindow::_recording_housekeeping() {}

void TarvexWindow::_recording_media_status_changed(QMediaPlayer::MediaStatus status) {}

void TarvexWindow::_recording_playback_error(QMediaPlayer::Error error, const QString& error_text) {}

void TarvexWindow::_recording_export_result(const QString& detail, bool success) {}

}  // namespace tarvex
