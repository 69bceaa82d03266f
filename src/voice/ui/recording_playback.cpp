// Playing recordings one after another (optionally keying the radio for the whole
// playback), the transport row, file copies to the clipboard or a folder, and the
// merged export on its own thread.

#include "window/dialog_folders.h"
#include "gateway/ui/gateway_panel.h"
#include "session/constants.h"
#include "session/ui_thread.h"
#include "voice/recording_errors.h"
#include "voice/recording_export.h"
#include "voice/recording_paths.h"
#include "voice/recording_player.h"
#include "voice/voice_settings.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QSlider>
#include <QStatusBar>
#include <algorithm>
#include <optional>

namespace tarvex {

namespace {
constexpr qint64 SEEK_STEP_MS = 10000;

// Oldest first by the stored start text; equal starts keep the table's order.
QList<RecordingRow> oldest_first(QList<RecordingRow> rows)
{
    // The comparison is on the stored text, so the order is by time only as far as the start
    // stamps sort as text. The list came by value, so the caller's own order stays as it was.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const RecordingRow& a, const RecordingRow& b) { return a.started_at < b.started_at; });
    return rows;
}

// The files of `rows` that exist inside `root`; a stored path outside it counts as missing.
QStringList existing_files(const QString& root, const QList<RecordingRow>& rows)
{
    QStringList paths;
    for (const RecordingRow& row : rows) {
        const std::optional<QString> path = resolve_inside_root(root, row.file_path);
        // Both tests are needed: the first drops paths that do not resolve inside the root, the
        // second drops files that are gone and directories. The rows' order carries over to the
        // result, so sorted rows give a sorted play queue.
        if (path && QFileInfo(*path).isFile()) {
            paths << *path;
        }
    }
    return paths;
}
}  // namespace

// Stops whatever plays, takes the oldest existing file out to play at once and leaves the others
// in the queue, which _recording_media_status_changed works off. Missing files are passed over
// without a message as long as one remains: with three rows selected and the middle file gone, the
// first plays and the queue holds the third.
void TarvexWindow::_play_selected_recording()
{
    const QList<RecordingRow> rows = oldest_first(_selected_recording_rows());
    if (rows.isEmpty()) {
        return;
    }
    QStringList paths = existing_files(recording_store->root(), rows);
    if (paths.isEmpty()) {
        prompts->warning(this, APP_NAME, QStringLiteral("The selected recording file is missing."));
        return;
    }
    // This must come before the queue is filled and the radio keyed, because it empties the queue
    // and releases the radio.
    _stop_recording_playback();
    const QString first = paths.takeFirst();
    recording.recording_play_queue = paths;
    // False means that keying was asked for and did not succeed. Nothing is played then, and the
    // queue is emptied so that no later end of media starts its files.
    if (!_start_recording_playback_ptt()) {
        recording.recording_play_queue.clear();
        return;
    }
    _play_recording_path(first);
}

// Starts one file, both the first of a playback and each one taken from the queue. The output
// device and the speed are read from their boxes again here, so a newly chosen device takes effect
// with the next file.
void TarvexWindow::_play_recording_path(const QString& path)
{
    RecordingPlayer* player = recording.recording_player;
    recording.recording_current_play_path = path;
    if (audio_ui.output_device_combo) {
        const AudioDevice device = _combo_device(audio_ui.output_device_combo);
        // A null device leaves the player on the output it already has.
        if (!device.is_null()) {
            player->set_output_device(device);
        }
    }
    if (recordings_ui.recording_speed) {
        player->set_playback_rate(recordings_ui.recording_speed->currentData().toDouble());
    }
    player->set_source(QUrl::fromLocalFile(path));
    player->play();
    _refresh_recordings_table(true);
}

// Compares full paths: the record's stored path goes through the same resolve_inside_root as the
// paths in existing_files, so the two texts match for the same file. An empty current path means
// that nothing is playing.
bool TarvexWindow::_recording_is_playing_record(const RecordingRow& record) const
{
    if (recording.recording_current_play_path.isEmpty()) {
        return false;
    }
    const std::optional<QString> path = resolve_inside_root(recording_store->root(), record.file_path);
    return path && *path == recording.recording_current_play_path;
}

void TarvexWindow::_stop_recording_playback(bool clear_source)
{
    RecordingPlayer* player = recording.recording_player;
    // The queue is emptied before the player stops, so that an end of media reported from here on
    // finds no next file to start.
    recording.recording_play_queue.clear();
    player->stop();
    if (clear_source) {
        // Lets go of the file, so that it can be deleted.
        player->set_source(QUrl());
    }
    // Sent whether or not this playback keyed the radio, so the gateway panel can receive an end
    // without a start before it.
    _release_recording_playback_ptt();
    recording.recording_current_play_path.clear();
    _refresh_recordings_table(true);
}

// Moves a playback on when a file has run to its end; other statuses are ignored. With b and c
// queued behind a, the end of a starts b and leaves c queued; the end of c finds the queue empty,
// releases the radio and clears the current path.
void TarvexWindow::_recording_media_status_changed(QMediaPlayer::MediaStatus status)
{
    if (status != QMediaPlayer::EndOfMedia) {
        return;
    }
    if (!recording.recording_play_queue.isEmpty()) {
        // The radio stays keyed between the files.
        _play_recording_path(recording.recording_play_queue.takeFirst());
        return;
    }
    _release_recording_playback_ptt();
    recording.recording_current_play_path.clear();
    _refresh_recordings_table(true);
}

void TarvexWindow::_recording_playback_error(QMediaPlayer::Error error, const QString& error_text)
{
    if (error == QMediaPlayer::NoError) {
        return;
    }
    // The failure is reported with its text before the stop below, which itself reports the end of
    // the playback. That stop also empties the queue, so one unplayable file ends the whole run.
    gateway_panel->recording_playback(GatewayPanel::Playback::Failed, error_text);
    _stop_recording_playback(true);
}

// Returns whether playback may go on. Without the check box, or with it unchecked, the answer is
// true and the radio is left alone; otherwise the gateway panel's answer decides.
bool TarvexWindow::_start_recording_playback_ptt()
{
    const QCheckBox* box = recordings_ui.recording_external_ptt_check;
    if (!box || !box->isChecked()) {
        return true;
    }
    return gateway_panel->recording_playback(GatewayPanel::Playback::Starts);
}

void TarvexWindow::_set_recording_external_ptt_enabled(bool enabled)
{
    settings->setValue(keys::AUDIO_HISTORY_PLAY_TO_EXTERNAL_PTT, enabled);
    // Switching off during a playback releases the radio at once while the sound goes on.
    // Switching on keys nothing here: the box is next read when a new playback starts.
    if (!enabled) {
        _release_recording_playback_ptt();
    }
}

void TarvexWindow::_release_recording_playback_ptt()
{
    gateway_panel->recording_playback(GatewayPanel::Playback::Ends);
}

// ---- The transport row

void TarvexWindow::_seek_recording_by(qint64 delta_ms)
{
    RecordingPlayer* player = recording.recording_player;
    // std::clamp needs its upper bound not to be below the lower one, hence the floor of 0 for the
    // duration. In a file of 60000 ms, going back 10000 from 4000 gives -6000 and lands on 0;
    // going forward from 55000 lands on 60000.
    const qint64 end = std::max<qint64>(0, player->duration());
    player->set_position(std::clamp<qint64>(player->position() + delta_ms, 0, end));
}

void TarvexWindow::_recording_speed_changed(int index)
{
    // A combo box reports index -1 when it has no current item, and there is no rate to read then.
    if (recordings_ui.recording_speed && index >= 0) {
        recording.recording_player->set_playback_rate(recordings_ui.recording_speed->itemData(index).toDouble());
    }
}

void TarvexWindow::_recording_seek_moved(int position_ms)
{
    // The slider's range is in milliseconds, set from the duration, so its value is the position
    // without conversion.
    recording.recording_player->set_position(position_ms);
}

void TarvexWindow::_recording_duration_changed(qint64 duration_ms)
{
    if (QSlider* seek = recordings_ui.recording_seek) {
        // A slider counts in int while the player counts in qint64, so the duration is capped at
        // about 24.8 days in milliseconds; a negative one gives the empty range 0 to 0.
        seek->setRange(0, int(std::clamp<qint64>(duration_ms, 0, std::numeric_limits<int>::max())));
    }
}

void TarvexWindow::_recording_position_changed(qint64 position_ms)
{
    QSlider* seek = recordings_ui.recording_seek;
    // The user's drag wins over the player's reports.
    if (seek && !seek->isSliderDown()) {
        seek->setValue(int(std::clamp<qint64>(position_ms, 0, std::numeric_limits<int>::max())));
    }
}

// ---- Copies and exports

void TarvexWindow::_copy_selected_recordings()
{
    const QStringList paths = existing_files(recording_store->root(), _selected_recording_rows());
    // With no file left to copy, the clipboard keeps what it held.
    if (paths.isEmpty()) {
        return;
    }
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls << QUrl::fromLocalFile(path);
    }
    // The clipboard takes ownership of the data object, so it is not deleted here. It carries the
    // files' URLs, not their contents.
    auto* data = new QMimeData();
    data->setUrls(urls);
    QGuiApplication::clipboard()->setMimeData(data);
}

void TarvexWindow::_export_selected_recordings()
{
    const QList<RecordingRow> rows = _selected_recording_rows();
    if (rows.isEmpty()) {
        return;
    }
    const QString folder = prompts->existing_directory(this, QStringLiteral("Export Selected Recordings"),
                                                       dialog_start_folder(*settings, DialogFolder::Music));
    if (folder.isEmpty()) {
        return;
    }
    remember_dialog_folder(*settings, DialogFolder::Music, folder, true);
    QStringList failures;
    for (const QString& source : existing_files(recording_store->root(), rows)) {
        // The file keeps its own name in the chosen folder. canonicalFilePath is empty for a file
        // that does not exist, so a new destination does not compare equal to its existing source.
        const QString destination = QDir(folder).filePath(QFileInfo(source).fileName());
        // Copying a file over itself would first delete it.
        if (QFileInfo(destination).canonicalFilePath() == QFileInfo(source).canonicalFilePath()) {
            continue;
        }
        try {
            copy_recording_file(source, destination);
        } catch (const RecordingFileError& e) {
            // One failed copy does not end the loop: the failures are gathered and shown in a
            // single message after the last file.
            failures << QFileInfo(source).fileName() + QStringLiteral(": ") + QString::fromStdString(e.what());
        }
    }
    if (!failures.isEmpty()) {
        prompts->warning(this, APP_NAME,
                         QStringLiteral("Some recordings could not be exported:\n") + failures.join(QLatin1Char('\n')));
    }
}

void TarvexWindow::_merge_selected_recordings()
{
    // Sorted here because the order of the paths handed over is meant to be the order of the
    // merged sound.
    const QList<RecordingRow> rows = oldest_first(_selected_recording_rows());
    if (rows.isEmpty()) {
        return;
    }
    QStringList relative_paths;
    QSet<QString> extensions;
    for (const RecordingRow& row : rows) {
        relative_paths << row.file_path;
        // Folding the case makes "a.OGG" and "b.ogg" count as one format. The merge goes on only
        // when exactly one suffix is left in the set.
        extensions.insert(QFileInfo(row.file_path).suffix().toCaseFolded());
    }
    if (extensions.size() != 1) {
        prompts->information(this, APP_NAME,
                             QStringLiteral("Ogg/Opus and WAV fallback recordings cannot be merged into one file "
                                            "together. Select recordings with the same format."));
        return;
    }
    // Only the suffix "wav" selects the wave output; any other single suffix is exported as Ogg.
    const bool wav = *extensions.cbegin() == QLatin1String("wav");
    const QString destination = prompts->save_file_name(
        this, QStringLiteral("Export as One Recording"),
        dialog_start_path(*settings, DialogFolder::Music,
                          wav ? QStringLiteral("Tarvex-QSO.wav") : QStringLiteral("Tarvex-QSO.ogg")),
        wav ? QStringLiteral("Wave Audio (*.wav)") : QStringLiteral("Ogg Opus Audio (*.ogg)"));
    if (destination.isEmpty()) {
        return;
    }
    remember_dialog_folder(*settings, DialogFolder::Music, destination, false);
    // The result goes through the application object: a log-out may destroy the window first.
    QPointer<TarvexWindow> window(this);
    start_recording_merge(recording_store->root(), relative_paths, destination, wav,
                          [window](const QString& detail, bool success) {
                              QCoreApplication* app = QCoreApplication::instance();
                              if (!app) {
                                  return;
                              }
                              QMetaObject::invokeMethod(
                                  app,
                                  [window, detail, success]() {
                                      // This runs on the application object's thread, where the
                                      // window is also destroyed, so the window cannot vanish
                                      // between the test and the signal. The QPointer is null once
                                      // it has gone, and the result is then dropped.
                                      if (window) {
                                          emit window->recording_export_finished(detail, success);
                                      }
                                  },
                                  Qt::QueuedConnection);
                          });
}

// On success the detail is shown as the place of the exported file, otherwise as the reason for
// the failure.
void TarvexWindow::_recording_export_result(const QString& detail, bool success)
{
    Q_ASSERT(on_ui_thread());
    if (success) {
        prompts->information(this, APP_NAME, QStringLiteral("Recording exported to:\n") + detail);
    } else {
        prompts->warning(this, APP_NAME, QStringLiteral("Unable to export the selected recordings: ") + detail);
    }
}

}  // namespace tarvex
