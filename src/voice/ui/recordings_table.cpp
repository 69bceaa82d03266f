// The Recordings table: filling it from reads of the store made off the UI thread, the selection and its details and
// waveform, the context menu, deleting with retries, notes and the archive folder.

#include "session/constants.h"
#include "voice/ogg_opus_file.h"
#include "voice/recording_archive.h"
#include "voice/recording_errors.h"
#include "voice/recording_list_plan.h"
#include "voice/recording_paths.h"
#include "voice/recording_settings.h"
#include "voice/recordings_table_model.h"
#include "voice/ui/elided_label.h"
#include "voice/ui/recording_waveform.h"
#include "voice/ui/transport_buttons.h"
#include "voice/wav_file.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSet>
#include <QTableView>
#include <algorithm>
#include <memory>
#include <optional>

namespace tarvex {

namespace {
// The pause comes before the first attempt as well as between later ones.
constexpr int DELETE_RETRY_MS = 250;
// Attempts count from 0, so 11 permits twelve; with 250 ms before each, files still in use are
// given up after about three seconds, plus the time the attempts take.
constexpr int DELETE_LAST_ATTEMPT = 11;

// Lists `entries` (the cached ones when null) in the table, filtered and marked; with
// `plan`, worked out by the reader, unless the table changed since its basis.
void apply_entries(TarvexWindow& window, const RecordingList* entries, const RecordingListPlan* plan,
                   bool keep_selection)
{
    RecordingsTabWidgets& w = window.recordings_ui;
    RecordingState& r = window.recording;
    const QString play_path = r.recording_current_play_path;
    QString playing_id;
    // Stays empty when nothing plays or no listed entry matches, so no row gets the playing mark;
    // the first match ends the search.
    if (!play_path.isEmpty()) {
        for (const RecordingListEntry& entry : entries ? *entries : w.recordings_model->cached_entries()) {
            // The cheap test first: thousands of rows, one playing file.
            if (play_path.endsWith(entry.row.file_path) && window._recording_is_playing_record(entry.row)) {
                playing_id = entry.row.recording_id;
                break;
            }
        }
    }
    // Remembers the play path these marks were made for. _refresh_recordings_table compares it
    // with the current one to see whether the rows must be marked anew.
    r.recordings_shown_play_path = play_path;
    const RecordingFilter filter =
        RecordingFilter::from(w.recording_search->text(), w.recording_direction->currentData().toString());

    // Ids are gathered before the model is touched: after a reset the old row numbers may point at
    // other recordings.
    QSet<QString> selected_ids;
    if (keep_selection) {
        for (const RecordingRow& row : window._selected_recording_rows()) {
            selected_ids.insert(row.recording_id);
        }
    }
    // Until this is cleared _recording_selection_changed returns at once, so a selection that is
    // half rebuilt does not empty the notes or reload the waveform. Callers that need the details
    // brought up to date call it afterwards.
    r.recordings_refilling = true;
    // A diff keeps the view's selection and scroll position itself; after a reset the
    // selection is found again by id.
    std::optional<bool> planned;
    if (entries && plan) {
        planned = w.recordings_model->apply_plan(*entries, *plan, filter, playing_id);
    }
    // The test is whether planned holds a value, not whether that value is true: a plan applied
    // without a reset gives false and must not be followed by a second, full apply.
    const bool reset = planned ? *planned : w.recordings_model->apply(entries, filter, playing_id);
    if (r.recordings_reader) {
        r.recordings_reader->release(w.recordings_model->take_replaced());
    }
    if (reset && !selected_ids.isEmpty()) {
        QItemSelection restored;
        const int count = w.recordings_model->rowCount();
        const int last_column = RecordingsTableModel::COLUMN_COUNT - 1;
        // Neighbouring selected rows are joined into one range: rows 2, 3, 4 and 7 become 2 to 4
        // and 7 to 7. Ids that the filter now hides are not met here and drop out of the
        // selection.
        for (int row = 0; row < count;) {
            if (!selected_ids.contains(w.recordings_model->row_at(row).recording_id)) {
                ++row;
                continue;
            }
            int end = row;
            while (end + 1 < count && selected_ids.contains(w.recordings_model->row_at(end + 1).recording_id)) {
                ++end;
            }
            // Each range spans column 0 to the last one, because selectedRows() reports a row only
            // when all its columns are selected.
            restored.select(w.recordings_model->index(row, 0), w.recordings_model->index(end, last_column));
            row = end + 1;
        }
        // One call selects all ranges together, replacing whatever the reset left, while the
        // refilling flag still holds back the details.
        w.recordings_table->selectionModel()->select(restored, QItemSelectionModel::ClearAndSelect);
    }
    r.recordings_refilling = false;
}
}  // namespace

// Settles two questions apart from each other: whether the store must be read again, and whether
// the rows already loaded need filtering or marking anew. The read's rows arrive later through
// _recordings_read_finished, so a changed filter shows at once on what is loaded.
void TarvexWindow::_refresh_recordings_table(bool preserve_selection)
{
    RecordingsTabWidgets& w = recordings_ui;
    if (!w.recordings_table) {
        return;
    }
    RecordingState& r = recording;
    // Every start and end of playback refreshes the table: the Play button follows it here.
    if (auto* play = qobject_cast<TransportButton*>(w.recording_play_button)) {
        play->set_active(!r.recording_current_play_path.isEmpty(), QStringLiteral("Playing"));
    }
    const QString root = recording_store->root();
    const quint64 changes = recording_store->change_count();
    // A forced reload, a moved change count or another root is enough to read. The index stamp
    // below is taken only when none of these holds and no read is pending.
    bool read = r.recordings_reload_needed || changes != r.recordings_loaded_changes || root != r.recordings_loaded_root;
    // The stamp moves when the read in flight closes its connection: it is its result's to tell.
    if (!read && !r.recordings_reader->pending()) {
        // Reached with an unchanged count and root, so this notices an index file that changed
        // without the store's count moving.
        read = recording_index_stamp(QDir(root).filePath(RECORDING_DATABASE_NAME)) != r.recordings_loaded_stamp;
    }
    if (read) {
        // Noted at the request, not at the result: another refresh with the same count and root
        // does not ask again while the read runs, but a change counted meanwhile differs and does.
        // The stamp is left to _recordings_read_finished.
        r.recordings_reload_needed = false;
        r.recordings_loaded_changes = changes;
        r.recordings_loaded_root = root;
        r.recordings_reader->request(root, QDir(root).filePath(RECORDING_DATABASE_NAME),
                                     w.recordings_model->basis());
    }

    // What is loaded is filtered and marked at once; the rows read follow as a diff.
    const RecordingFilter filter =
        RecordingFilter::from(w.recording_search->text(), w.recording_direction->currentData().toString());
    QItemSelectionModel* selection = w.recordings_table->selectionModel();
    // True when the last fill used the same filter and the same play path. Rows and marks are then
    // left alone, and at most the selection is dropped.
    const bool shown = filter == w.recordings_model->filter()
                       && r.recording_current_play_path == r.recordings_shown_play_path;
    if (shown) {
        if (!preserve_selection && selection->hasSelection()) {
            selection->clearSelection();
        }
        return;
    }
    _apply_recording_entries(nullptr, preserve_selection);
    if (!preserve_selection) {
        selection->clearSelection();
    }
    // Called by hand because calls made during the refill were ignored.
    _recording_selection_changed();
}

// Forces a read even if count, root and stamp look unchanged. Without a table the refresh returns
// before it clears the flag, so the reload stays due for the next one.
void TarvexWindow::_reload_recordings_table()
{
    recording.recordings_reload_needed = true;
    _refresh_recordings_table();
}

// Works on the loaded rows alone and requests no read. The selection is dropped, so a later delete
// or export does not act on rows picked under the previous filter.
void TarvexWindow::_filter_recordings_table()
{
    RecordingsTabWidgets& w = recordings_ui;
    if (!w.recordings_table) {
        return;
    }
    _apply_recording_entries(nullptr, false);
    w.recordings_table->selectionModel()->clearSelection();
    _recording_selection_changed();
}

void TarvexWindow::_recordings_read_finished(const RecordingListRead& read)
{
    RecordingsTabWidgets& w = recordings_ui;
    // The archive moved since the request: the next refresh reads the new one.
    if (!w.recordings_table || read.root != recording_store->root()) {
        return;
    }
    // Set only for a result that is accepted; one dropped above leaves the former stamp, and the
    // next refresh compares against that.
    recording.recordings_loaded_stamp = read.stamp;
    // Ids taken before and after the fill show whether the same recordings are still selected. If
    // the one row whose notes are being edited is deleted, the second list is empty and the notes
    // field is cleared despite its focus.
    QStringList selected_before;
    for (const RecordingRow& row : _selected_recording_rows()) {
        selected_before << row.recording_id;
    }
    // The plan may be null, in which case the entries go through the model's full apply.
    apply_entries(*this, &read.entries, read.plan.get(), true);
    QStringList selected_after;
    for (const RecordingRow& row : _selected_recording_rows()) {
        selected_after << row.recording_id;
    }
    // Notes being typed are not replaced by the ones stored, unless their row went.
    if (!w.recording_notes->hasFocus() || selected_after != selected_before) {
        _recording_selection_changed();
    }
}

// Also false while no reader exists.
bool TarvexWindow::_recordings_read_pending() const
{
    return recording.recordings_reader && recording.recordings_reader->pending();
}

// Passes no plan, so the model takes the rows through apply(); null entries mean those it has
// cached.
void TarvexWindow::_apply_recording_entries(const RecordingList* entries, bool keep_selection)
{
    apply_entries(*this, entries, nullptr, keep_selection);
}

// Returns copies of the rows, which stay usable when the table is refilled while a prompt is open
// or a delete is waiting.
QList<RecordingRow> TarvexWindow::_selected_recording_rows() const
{
    const RecordingsTabWidgets& w = recordings_ui;
    QList<RecordingRow> rows;
    if (!w.recordings_table) {
        return rows;
    }
    QModelIndexList selected = w.recordings_table->selectionModel()->selectedRows();
    // selectedRows() promises no order. Sorting gives table order, so first() is the topmost
    // selected row.
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    rows.reserve(selected.size());
    for (const QModelIndex& index : selected) {
        rows.append(w.recordings_model->row_at(index.row()));
    }
    return rows;
}

// Brings the label, details, notes and waveform in line with the selection. Notes can be edited
// for exactly one recording; with none or several the field is emptied and disabled.
void TarvexWindow::_recording_selection_changed()
{
    RecordingsTabWidgets& w = recordings_ui;
    if (!w.recordings_table || recording.recordings_refilling) {
        return;
    }
    const QList<RecordingRow> selected = _selected_recording_rows();
    const qsizetype count = selected.size();
    w.recording_selection_label->setText(QString::number(count) + QStringLiteral(" recording")
                                         + (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" selected"));
    if (count != 1) {
        w.recording_details->setText(count == 0 ? QStringLiteral("Select one recording to view its details.")
                                                : QStringLiteral("Multiple recordings selected."));
        w.recording_notes->clear();
        w.recording_notes->setEnabled(false);
        w.recording_waveform->set_packets({});
        // The key must go with the preview: if it stayed, selecting the same recording again would
        // find it unchanged and leave the waveform empty.
        recording.recording_waveform_key.clear();
        return;
    }
    const RecordingRow& row = selected.first();
    w.recording_notes->setEnabled(true);
    // Equal text is not set again, since setPlainText would reset the cursor and the undo history.
    if (w.recording_notes->toPlainText() != row.notes) {
        w.recording_notes->setPlainText(row.notes);
    }
    w.recording_details->setText(recording_details_text(row));
    _show_recording_waveform(row);
}

// Reads the file again only when its key differs from the last one shown; a path that does not
// resolve inside the root gets an empty preview.
void TarvexWindow::_show_recording_waveform(const RecordingRow& row)
{
    RecordingWaveform* waveform = recordings_ui.recording_waveform;
    const std::optional<QString> path = resolve_inside_root(recording_store->root(), row.file_path);
    if (!path) {
        waveform->set_packets({});
        recording.recording_waveform_key.clear();
        return;
    }
    // The preview of the same file as it was is kept: a tick must not read it again.
    const QFileInfo info(*path);
    // Built from id, size and modification time: recording r1 with 2048 bytes gives "r1|2048|" and
    // its time in milliseconds, a missing file "r1|-1|-1". A file that appears, grows or is
    // rewritten thus gets a new key.
    const QString key = row.recording_id + QLatin1Char('|') + QString::number(info.exists() ? info.size() : -1)
                        + QLatin1Char('|')
                        + QString::number(info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1);
    if (key == recording.recording_waveform_key) {
        return;
    }
    // Stored before the read, so a file that cannot be read is not tried again at each refresh,
    // only once its size or time changes.
    recording.recording_waveform_key = key;
    try {
        if (info.suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) == 0) {
            // Every whole chunk of a WAV file is as long as the next: the header says it all.
            const WavLayout layout = _read_wav_layout(*path);
            // The division drops a tail shorter than one chunk, and the count is capped, which
            // bounds the list for a very long file.
            const qsizetype chunks = qsizetype(std::min<qint64>(WAVEFORM_MAX_WAV_CHUNKS, layout.frames() / WAV_CHUNK_FRAMES));
            waveform->set_packet_lengths(QList<qsizetype>(chunks, qsizetype(WAV_CHUNK_FRAMES) * layout.frame_bytes));
        } else {
            waveform->set_packets(_read_ogg_opus_packets(*path));
        }
    } catch (const std::exception&) {
        // A failed read leaves an empty preview and no message; selecting the row still shows its
        // details and notes.
        waveform->set_packets({});
    }
}

// Each call builds a new menu that belongs to parent. The actions work on the selection at the
// time they are triggered.
QMenu* TarvexWindow::_recordings_menu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->addAction(QStringLiteral("Play"), this, &TarvexWindow::_play_selected_recording);
    menu->addAction(QStringLiteral("Copy Recording Files"), this, &TarvexWindow::_copy_selected_recordings);
    menu->addAction(QStringLiteral("Export Selected\u2026"), this, &TarvexWindow::_export_selected_recordings);
    menu->addAction(QStringLiteral("Export as One Recording\u2026"), this, &TarvexWindow::_merge_selected_recordings);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Open File Location"), this, &TarvexWindow::_open_recording_location);
    menu->addAction(QStringLiteral("Delete Selected\u2026"), this, &TarvexWindow::_delete_selected_recordings);
    return menu;
}

void TarvexWindow::_recordings_context_menu(const QPoint& position)
{
    QTableView* table = recordings_ui.recordings_table;
    const QModelIndex index = table->indexAt(position);
    QItemSelectionModel* selection = table->selectionModel();
    // A right click outside the selection selects that row alone; one on a selected row keeps the
    // whole selection, so the menu can act on several. A click on no row changes nothing.
    if (index.isValid() && !selection->isRowSelected(index.row(), QModelIndex())) {
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Deleted as soon as exec() returns. With the window as its only owner, a menu would pile up
    // with each right click until the window closes.
    std::unique_ptr<QMenu> menu(_recordings_menu(this));
    menu->exec(table->viewport()->mapToGlobal(position));
}

void TarvexWindow::_delete_selected_recordings()
{
    // Taken before the question, so what is deleted is what the question counted, even if the
    // table is refilled while it is open.
    const QList<RecordingRow> rows = _selected_recording_rows();
    if (rows.isEmpty()) {
        return;
    }
    const QString question = QStringLiteral("Delete %1 selected recording(s)? The local audio files and history entries "
                                            "will be permanently removed.")
                                 .arg(rows.size());
    if (!prompts->question(this, APP_NAME, question)) {
        return;
    }
    // The player must let go of the files first.
    _stop_recording_playback(true);
    // The callback carries ids, not rows or indexes, because the table may change before it runs.
    QStringList ids;
    for (const RecordingRow& row : rows) {
        ids << row.recording_id;
    }
    _schedule_single_shot(QStringLiteral("recording_delete_attempt"), DELETE_RETRY_MS,
                          [this, ids]() { _complete_recording_delete(ids, 0); });
}

// Makes one attempt and books the next. The store returns the ids it could not delete, and only
// those are passed on, so recordings already gone are not asked for again.
void TarvexWindow::_complete_recording_delete(const QStringList& recording_ids, int attempt)
{
    QStringList remaining;
    try {
        remaining = recording_store->delete_recordings(recording_ids);
    } catch (const RecordingFileError& e) {
        // An error from the store ends the retries at once. The table is refreshed before the
        // warning opens.
        _refresh_recordings_table();
        prompts->warning(this, APP_NAME,
                         QStringLiteral("Unable to delete the selected recordings: ") + QString::fromStdString(e.what()));
        return;
    }
    // The rows deleted go at once; the read that follows confirms the rest.
    const QSet<QString> gone = QSet<QString>(recording_ids.cbegin(), recording_ids.cend())
                               - QSet<QString>(remaining.cbegin(), remaining.cend());
    // With a, b and c asked for and b returned, a and c are left out here while b stays listed for
    // the next attempt.
    RecordingList kept;
    for (const RecordingListEntry& entry : recordings_ui.recordings_model->cached_entries()) {
        if (!gone.contains(entry.row.recording_id)) {
            kept.append(entry);
        }
    }
    _apply_recording_entries(&kept, true);
    _refresh_recordings_table();
    if (remaining.isEmpty()) {
        return;
    }
    // Attempt 10 still books attempt 11; if that one leaves files behind, the warning below
    // follows.
    if (attempt < DELETE_LAST_ATTEMPT) {
        _schedule_single_shot(QStringLiteral("recording_delete_attempt"), DELETE_RETRY_MS,
                              [this, remaining, attempt]() { _complete_recording_delete(remaining, attempt + 1); });
        return;
    }
    prompts->warning(this, APP_NAME,
                     QStringLiteral("Some recording files remained in use after several attempts and could not be "
                                    "deleted. Their history entries were kept so you can close the program using them "
                                    "and try again."));
}

void TarvexWindow::_save_recording_notes()
{
    const QList<RecordingRow> rows = _selected_recording_rows();
    // Notes belong to one recording, so nothing is saved with none or several selected.
    if (rows.size() != 1) {
        return;
    }
    const QString id = rows.first().recording_id;
    const QString notes = recordings_ui.recording_notes->toPlainText().trimmed();
    try {
        recording_store->update_notes(id, notes);
    } catch (const RecordingFileError& e) {
        prompts->warning(this, APP_NAME,
                         QStringLiteral("Unable to save the recording notes: ") + QString::fromStdString(e.what()));
        return;
    }
    // Shown at once as the store keeps them; the read that follows confirms them.
    RecordingList patched = recordings_ui.recordings_model->cached_entries();
    // Works on a copy of the cached entries, which then goes through the usual fill, so filter and
    // marks are applied to the new text as well.
    for (RecordingListEntry& entry : patched) {
        if (entry.row.recording_id == id) {
            entry.row.notes = left_code_points(notes, RECORDING_NOTES_MAX_CHARS);
            // The folded copy must change together with the notes, or it would still hold the old
            // text.
            entry.folded_notes = entry.row.notes.toCaseFolded();
            break;
        }
    }
    _apply_recording_entries(&patched, true);
    _refresh_recordings_table();
}

// The root is the fallback when nothing is selected or the stored path does not resolve inside it.
// With several rows selected, the topmost one decides.
void TarvexWindow::_open_recording_location()
{
    const QString root = recording_store->root();
    QString folder = root;
    const QList<RecordingRow> rows = _selected_recording_rows();
    if (!rows.isEmpty()) {
        // Only a folder inside the archive: a stored path is outside input.
        if (const std::optional<QString> path = resolve_inside_root(root, rows.first().file_path)) {
            folder = QFileInfo(*path).absolutePath();
        }
    }
    // mkpath also succeeds for a folder that exists; if it fails, opening is not tried and the
    // same warning appears.
    if (!QDir().mkpath(folder) || !prompts->open_url(QUrl::fromLocalFile(folder))) {
        prompts->warning(this, APP_NAME, QStringLiteral("Unable to open the recordings folder: ") + folder);
    }
}

void TarvexWindow::_change_recording_folder()
{
    const QString folder = prompts->existing_directory(this, QStringLiteral("Choose Tarvex Recordings Folder"),
                                                       recording_store->root());
    // An empty answer means the dialog was cancelled: the setting and the store stay as they were.
    if (folder.isEmpty()) {
        return;
    }
    settings->setValue(AUDIO_HISTORY_LOCATION_KEY, folder);
    settings->sync();
    // Must come before the refresh: once the store reports another root, the refresh requests a
    // read of it, and the result of a read still running for the old folder is dropped.
    recording_store->configure(folder);
    recordings_ui.recording_location_label->setText(folder);
    _refresh_recordings_table();
}

}  // namespace tarvex
