// The reconcile at start: gives a row back to a recording file a crash left without
// one, and removes the temporaries of writes that never finished. Also moves a damaged
// index aside, after which the reconcile rebuilds it from the files.
#include "voice/recording_archive.h"

#include "session/constants.h"
#include "voice/ogg_opus_file.h"
#include "voice/part_file_writer.h"
#include "voice/recording_errors.h"
#include "voice/recording_paths.h"
#include "voice/voice_log.h"
#include "voice/wav_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>
#include <filesystem>
#include <system_error>

namespace tarvex {
namespace {

constexpr qint64 kPcmBytesPerMs = qint64(OPUS_SAMPLE_RATE) * 2 / 1000;  // mono, 16-bit

// What a file name written by this program holds:
// "<YYYY-MM-DD_HH-MM-SS>_<safe station>_<direction>_<first 8 of id>.<extension>".
struct NameFields {
    QDateTime started;
    QString station;
    QString direction;
    QString id_prefix;
};

// Reads the fields back from a file name; a name of another form gives an invalid start and empty
// strings. The station may itself hold "_", so the direction and id are matched from the end:
// "2024-05-01_12-30-00_AB_1_RX_0123abcd.ogg" gives the station "AB_1".
NameFields fields_from_name(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2})_([A-Za-z0-9_-]+)_(RX|TX)_([0-9a-f]{8})\\.(ogg|wav)$"));
    NameFields fields;
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return fields;
    fields.started = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    fields.started.setTimeSpec(Qt::LocalTime);
    fields.station = match.captured(2);
    fields.direction = match.captured(3);
    fields.id_prefix = match.captured(4);
    return fields;
}

// The duration of a recording file in ms. Throws InvalidRecordingError or
// RecordingFileError when the file cannot be read as a recording; one without audio
// was never written by the store (empty recordings are not kept).
qint64 file_duration_ms(const QString& path, qint64 size)
{
    if (path.endsWith(QLatin1String(".ogg"))) {
        const qsizetype packets = _read_ogg_opus_packets(path).size();
        if (packets == 0)
            throw InvalidRecordingError("Ogg recording without audio");
        // Every packet counts as one frame of fixed length: with frames of 20 ms, 50 packets are
        // 1000 ms.
        return qint64(packets) * OPUS_FRAME_MS;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw RecordingFileError(("Unable to open " + path + ": " + file.errorString()).toStdString());
    const QByteArray header = file.read(WAV_HEADER_BYTES);
    if (header.size() < WAV_HEADER_BYTES || !header.startsWith("RIFF") || header.mid(8, 4) != "WAVE" ||
        header.mid(36, 4) != "data")
        throw InvalidRecordingError("Invalid WAV recording");
    // Less than one whole millisecond counts as no audio, so the division below never gives 0. The
    // length comes from the file's size, not from the length fields in its header.
    if (size - WAV_HEADER_BYTES < kPcmBytesPerMs)
        throw InvalidRecordingError("WAV recording without audio");
    return (size - WAV_HEADER_BYTES) / kPcmBytesPerMs;
}

// A new id; it keeps the name's eight digits where the name has them, so the file
// name still shows the start of its recording's id.
QString recovered_id(const QString& prefix)
{
    // Id128 is 32 hex digits without braces or dashes, so a prefix of 8 is followed by the last 24
    // of the fresh id.
    const QString fresh = QUuid::createUuid().toString(QUuid::Id128);
    return prefix.isEmpty() ? fresh : prefix + fresh.mid(prefix.size());
}

}  // namespace

namespace {
// Lines per kind of finding (an unreadable file, a removed temporary) before the rest
// are only counted in the summary: a rebuild of 100,000 files must not log 100,000 lines.
constexpr int kLinesPerFinding = 20;
}  // namespace

ArchiveReconcile::ArchiveReconcile(const ArchiveLocation& location, qint64 adopt_before_ms, qint64 started_ms,
                                   Progress progress)
    : location_(location), progress_(std::move(progress)), adopt_before_ms_(adopt_before_ms), started_ms_(started_ms)
{
    // The summary's seconds count from here and so include the time between steps.
    clock_.start();
}

// Collects in pending_ the files that have no index row and removes old temporaries on the way. It
// reads no recording; that is left to the later calls of step().
void ArchiveReconcile::list(RecordingIndex& index)
{
    // Set before the early returns, so a missing folder or a stop also counts as listed and step()
    // does not list again.
    listed_ = true;
    const QDir root(location_.root);
    if (!root.exists())
        return;
    static const QRegularExpression day_pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));

    // The known paths are read in a short transaction that ends before the folders are walked, so
    // a long walk does not hold the index.
    index.begin(RecordingIndex::Access::Read);
    QSet<QString> known;
    try {
        known = index.file_paths();
        index.commit();
    } catch (...) {
        index.rollback();
        throw;
    }

    const QFileInfoList days = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& day : days) {
        if (!day_pattern.match(day.fileName()).hasMatch())
            continue;
        if (!go_on())
            return;
        const QFileInfoList files = QDir(day.filePath()).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo& file : files) {
            const qint64 modified_ms = file.lastModified().toMSecsSinceEpoch();
            // Two limits apply. A file changed at or after adopt_before_ms_ is left alone, and a
            // temporary must also be older than started_ms_. With limits of 9000 and 5000, an .ogg
            // from 7000 is listed while a .part from 7000 stays.
            if (modified_ms >= adopt_before_ms_)
                continue;
            const QString name = file.fileName();
            if (name.endsWith(QLatin1String(".part"))) {
                if (modified_ms < started_ms_ && QFile::remove(file.filePath())) {
                    if (++removed_ <= kLinesPerFinding)
                        qCInfo(voice_log).noquote() << "Removed an unfinished recording file" << day.fileName() + '/' + name;
                }
                continue;
            }
            if (!name.endsWith(QLatin1String(".ogg")) && !name.endsWith(QLatin1String(".wav")))
                continue;
            // The index keeps paths as "day/name" with a forward slash; step() builds the same
            // form, and a different one would list known files again.
            if (known.contains(day.fileName() + '/' + name))
                continue;
            pending_.append(file);
        }
    }
}

// The first call only lists; each later one reads some files and inserts their rows in one
// transaction. It returns true while files are left, also when go_on() ended the loop, so a caller
// that wants to stop must check that itself.
bool ArchiveReconcile::step(RecordingIndex& index, qsizetype max_files, std::chrono::milliseconds budget)
{
    if (!listed_) {
        list(index);
        if (!pending_.isEmpty())
            return true;
        log_summary();
        return false;
    }
    QElapsedTimer spent;
    spent.start();
    QList<RecordingRow> found;
    // The limits are checked between files, so one slow file can overrun the budget. max_files
    // counts the rows found; unreadable files do not add to it.
    while (next_ < pending_.size() && found.size() < max_files && spent.elapsed() < budget.count() && go_on()) {
        // Advanced before the file is read, so one that fails is counted and passed over, not
        // tried again in the next step.
        const QFileInfo& file = pending_[next_++];
        const QString name = file.fileName();
        const QString relative = file.dir().dirName() + '/' + name;
        RecordingRow row;
        try {
            row.size_bytes = file.size();
            row.duration_ms = file_duration_ms(file.filePath(), row.size_bytes);
        } catch (const std::exception& e) {
            if (++unreadable_ <= kLinesPerFinding)
                qCWarning(voice_log).noquote()
                    << QStringLiteral("Unable to read recording file %1, which has no index row: %2")
                           .arg(relative, QString::fromUtf8(e.what()));
            continue;
        }
        const NameFields fields = fields_from_name(name);
        QDateTime started = fields.started;
        // A name that does not match, or that holds an impossible date, falls back to the file's
        // modification time, cut to whole seconds.
        if (!started.isValid()) {
            started = file.lastModified().toLocalTime();
            started.setTime(QTime(started.time().hour(), started.time().minute(), started.time().second()));
        }
        row.recording_id = recovered_id(fields.id_prefix);
        row.started_at = format_started_at(started);
        row.station = fields.station;
        row.direction = fields.direction;
        row.file_path = relative;
        found.append(row);
    }
    if (!found.isEmpty()) {
        qsizetype added_here = 0;
        // The write transaction begins only once the files are read, so other connections are not
        // kept waiting by slow file reads.
        index.begin(RecordingIndex::Access::Write);
        try {
            for (const RecordingRow& row : std::as_const(found)) {
                try {
                    index.insert(row);
                    ++added_here;
                } catch (const RecordingFileError& e) {
                    // One refused row (say, an id that exists) leaves the others in.
                    if (++refused_ <= kLinesPerFinding)
                        qCWarning(voice_log).noquote()
                            << "Unable to restore the index row of" << row.file_path + ':' << e.what();
                }
            }
            index.commit();
        } catch (...) {
            index.rollback();
            throw;
        }
        // Counted only after the commit: a rollback leaves added_ unchanged, and the store
        // compares it before and after a step to tell whether the list changed.
        added_ += added_here;
    }
    if (next_ < pending_.size())
        return true;
    log_summary();
    return false;
}

void ArchiveReconcile::log_summary() const
{
    // Up to kLinesPerFinding removals have each had a line of their own, so alone they need no
    // summary.
    if (added_ == 0 && unreadable_ == 0 && refused_ == 0 && removed_ <= kLinesPerFinding)
        return;
    QString line = QStringLiteral("Restored the index rows of %1 recording files in %2 (%3 s)")
                       .arg(added_)
                       .arg(location_.root)
                       .arg(double(clock_.elapsed()) / 1000.0, 0, 'f', 1);
    if (unreadable_ > 0)
        line += QStringLiteral("; %1 files could not be read").arg(unreadable_);
    if (refused_ > 0)
        line += QStringLiteral("; %1 rows were refused").arg(refused_);
    if (removed_ > 0)
        line += QStringLiteral("; %1 unfinished files were removed").arg(removed_);
    qCInfo(voice_log).noquote() << line;
}

// Renames the index and its companion files within their folder and returns the new name without
// the folder. The store drops its own connection and takes index_files alone before calling this.
// A failed rename throws.
QString move_index_aside(const QString& database_path, const QDateTime& now)
{
    static const QString companions[] = {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};
    const QFileInfo index(database_path);
    const QDir folder = index.absoluteDir();
    const QString stamp = now.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    const auto taken = [&](const QString& name) {
        for (const QString& suffix : companions)
            if (QFileInfo::exists(folder.filePath(name + suffix)))
                return true;
        return QFileInfo::exists(folder.filePath(name));
    };
    QString kept;
    // The first try has no number: recordings.db becomes
    // "recordings-damaged-2024-05-01_12-30-00.db", and a taken name gets "-2" before the dot, then
    // "-3". A leftover companion also makes a name taken, so no older log ends up beside this
    // index.
    for (int n = 1; kept.isEmpty() || taken(kept); ++n)
        kept = index.completeBaseName() + QStringLiteral("-damaged-") + stamp
               + (n > 1 ? QLatin1Char('-') + QString::number(n) : QString()) + QLatin1Char('.') + index.suffix();

    // The log first: one left at the old path would be replayed into the new index.
    const auto move = [&](const QString& suffix) {
        const QString from = database_path + suffix;
        // A companion may be absent, but the index itself must exist, or its rename fails and
        // throws.
        if (!suffix.isEmpty() && !QFileInfo::exists(from))
            return;
        std::error_code ec;
        std::filesystem::rename(QFile::encodeName(from).toStdString(),
                                QFile::encodeName(folder.filePath(kept + suffix)).toStdString(), ec);
        if (ec)
            throw os_file_error("Unable to move the damaged index " + from + " aside", ec.value(), QString());
    };
    for (const QString& suffix : companions)
        move(suffix);
    move(QString());
    return kept;
}

}  // namespace tarvex
