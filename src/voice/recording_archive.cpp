/*
 * Turns a finished list of packets into a file and an index row, deletes the two together, and
 * prunes the archive by age and then by total size. Functions that take only a location open an
 * index for that one call; the overloads taking an index work on the caller's. Files change before
 * rows throughout: a new file is written before its row is inserted, and a deleted file goes
 * before its row does. Cleanup reads the rows in one transaction, decides in memory, and hands the
 * marked ids to the shared deletion code in a second.
 */
#include "voice/recording_archive.h"

#include "session/constants.h"
#include "voice/ogg_opus_file.h"
#include "voice/recording_paths.h"
#include "voice/voice_log.h"
#include "voice/wav_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

namespace tarvex {

ArchiveLocation ArchiveLocation::at(const QString& normalised_root)
{
    return {normalised_root, QDir(normalised_root).filePath(RECORDING_DATABASE_NAME)};
}

RecordingRow write_recording_file(const ArchiveLocation& location, const ActiveRecording& recording)
{
    if (recording.packets.isEmpty())
        return {};
    // The same id goes into the file name and the row. Id128 is 32 hex digits without braces or
    // hyphens.
    const QString recording_id = QUuid::createUuid().toString(QUuid::Id128);
    const bool opus = recording.codec == QLatin1String("opus");
    const QString relative = recording_day_folder(recording.started) + '/' +
                             recording_file_name(recording.started, recording.station, recording.direction,
                                                 recording_id, opus ? QStringLiteral("ogg") : QStringLiteral("wav"));
    const QString path = location.root + '/' + relative;
    if (opus)
        _write_ogg_opus(path, recording.packets);
    else
        _write_pcm_wav(path, recording.packets);

    RecordingRow row;
    row.recording_id = recording_id;
    row.started_at = format_started_at(recording.started);
    row.station = recording.station;
    row.direction = recording.direction;
    row.channel_id = recording.channel_id;
    row.channel_name = recording.channel_name;
    // One packet is one frame, so with 20 ms frames 150 packets give 3000 ms. The cast makes the
    // multiplication 64-bit.
    row.duration_ms = qint64(recording.packets.size()) * OPUS_FRAME_MS;
    // Read back from the finished file, so it includes the container's own bytes. The size limit
    // in cleanup_archive() adds up these values.
    row.size_bytes = QFileInfo(path).size();
    row.file_path = relative;
    return row;
}

RecordingRow finish_recording(const ArchiveLocation& location, const ActiveRecording& recording)
{
    const RecordingRow row = write_recording_file(location, recording);
    if (row.recording_id.isEmpty())
        return row;
    // Opened only once there is a row to add, so a recording without packets never touches the
    // database.
    RecordingIndex index(location.root, location.database_path, RecordingIndex::Access::Write);
    index.insert(row);
    index.commit();
    return row;
}

QStringList delete_archived_recordings(const ArchiveLocation& location, const QStringList& recording_ids)
{
    if (recording_ids.isEmpty())
        return {};
    RecordingIndex index(location.root, location.database_path, RecordingIndex::Access::Write);
    const QStringList failed = delete_archived_recordings(index, location, recording_ids);
    index.commit();
    return failed;
}

QStringList delete_archived_recordings(RecordingIndex& index, const ArchiveLocation& location,
                                       const QStringList& recording_ids)
{
    QStringList failed;
    QStringList removed;
    QSet<QString> seen;
    for (const QString& id : recording_ids) {
        // Rows go only after the loop, so a repeated id would still be found here and be listed
        // twice in the result.
        if (seen.contains(id))
            continue;
        seen.insert(id);
        const std::optional<QString> relative = index.file_path(id);
        // An id without a row has nothing to delete and is not reported as failed.
        if (!relative)
            continue;
        // A stored path is trusted only inside the root: a tampered index must not
        // make the program delete files elsewhere.
        const std::optional<QString> path = resolve_inside_root(location.root, *relative);
        // A file that is already missing counts as gone, and so does one that vanishes between the
        // first check and the removal. A path that did not resolve counts as not gone, so its row
        // stays.
        const bool gone = path && (!QFile::exists(*path) || QFile::remove(*path) || !QFile::exists(*path));
        if (!gone) {
            qCWarning(voice_log).noquote() << QStringLiteral("Unable to delete recording file %1").arg(*relative);
            failed.append(id);
            continue;
        }
        removed.append(id);
    }
    // If the transaction is rolled back after files were removed, their rows remain; the next
    // deletion finds the files missing and drops the rows then.
    for (const QString& id : removed)
        index.remove(id);
    return failed;
}

void cleanup_archive(const ArchiveLocation& location, qint64 retention_days, qint64 maximum_bytes, qint64 now_ms)
{
    // Opened idle because the overload begins and ends its own transactions.
    RecordingIndex index(location.root, location.database_path, RecordingIndex::Access::Idle);
    cleanup_archive(index, location, retention_days, maximum_bytes, now_ms);
}

void cleanup_archive(RecordingIndex& index, const ArchiveLocation& location, qint64 retention_days,
                     qint64 maximum_bytes, qint64 now_ms)
{
    QList<RecordingRow> rows;
    index.begin(RecordingIndex::Access::Read);
    try {
        rows = index.rows(false);
        index.commit();
    } catch (...) {
        // Ends the transaction before passing the error on, so the caller's index is not left
        // inside it.
        index.rollback();
        throw;
    }

    // Beyond this nothing can have started early enough to be removed by age.
    constexpr qint64 max_days = 100'000'000;
    // A retention of zero or less switches the age rule off.
    const bool by_age = retention_days > 0 && retention_days < max_days;
    const qint64 cutoff_ms = now_ms - retention_days * 86'400'000;

    QStringList marked;
    // Holds pointers into `rows`, which must not be changed while this list is in use.
    QList<const RecordingRow*> kept;
    for (const RecordingRow& row : rows) {
        if (!resolve_inside_root(location.root, row.file_path))
            continue;
        if (by_age) {
            const QDateTime started = QDateTime::fromString(row.started_at, Qt::ISODate);
            // A start time that cannot be parsed never expires by age, but the recording still
            // counts towards the size limit below.
            if (started.isValid() && started.toMSecsSinceEpoch() < cutoff_ms) {
                marked.append(row.recording_id);
                continue;
            }
        }
        kept.append(&row);
    }
    if (maximum_bytes > 0) {
        qint64 total = 0;
        for (const RecordingRow* row : kept)
            total += qMax<qint64>(0, row->size_bytes);
        // Removes from the front of the list, so the order in which the index returned the rows
        // decides what goes first. With sizes 40, 30 and 50 and a limit of 80, the total of 120
        // drops to 80 after the first, and the loop stops because reaching the limit is enough.
        for (const RecordingRow* row : kept) {
            if (total <= maximum_bytes)
                break;
            marked.append(row->recording_id);
            total -= qMax<qint64>(0, row->size_bytes);
        }
    }
    if (marked.isEmpty())
        return;
    index.begin(RecordingIndex::Access::Write);
    try {
        // The returned failures are not needed: those ids keep their rows, so a later pass meets
        // them again.
        delete_archived_recordings(index, location, marked);
        index.commit();
    } catch (...) {
        index.rollback();
        throw;
    }
}

QString left_code_points(const QString& text, qsizetype count)
{
    // Counts UTF-16 units while `taken` counts code points. For "a", an emoji and "b" with a count
    // of 2, `end` goes 1, then 3, so the emoji stays whole. An unpaired surrogate counts as one
    // code point, and a count of zero or less gives an empty string.
    qsizetype end = 0;
    for (qsizetype taken = 0; end < text.size() && taken < count; ++taken) {
        if (text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate())
            end += 2;
        else
            ++end;
    }
    return text.left(end);
}

}  // namespace tarvex
