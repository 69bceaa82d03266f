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
        return qint64(packets) * OPUS_FRAME_MS;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw RecordingFileError(("Unable to open " + path + ": " + file.errorString()).toStdString());
    const QByteArray header = file.read(WAV_HEADER_BYTES);
    if (header.size() < WAV_HEADER_BYTES || !header.startsWith("RIFF") || header.mid(8, 4) != "WAVE" ||
        header.mid(36, 4) != "data")
        throw InvalidRecordingError("Invalid WAV recording");
    if (size - WAV_HEADER_BYTES < kPcmBytesPerMs)
        throw InvalidRecordingError("WAV recording without audio");
    return (size - WAV_HEADER_BYTES) / kPcmBytesPerMs;
}

// A new id; it keeps the name's eight digits where the name has them, so the file
// name still shows the start of its recording's id.
QString recovered_id(const QString& prefix)
{
    const QString fresh = QUuid::createUuid().toString(QUuid::Id128);
    return prefix.isEmpty() ? fresh : prefix + fresh.mid(prefix.size());
}

}  // namespace

QList<RecordingRow> reconcile_archive(RecordingIndex& index, const ArchiveLocation& location, qint64 started_ms)
{
    return reconcile_archive(index, location, started_ms, started_ms);
}

QList<RecordingRow> reconcile_archive(RecordingIndex& index, const ArchiveLocation& location, qint64 adopt_before_ms,
                                      qint64 started_ms)
{
    const QDir root(location.root);
    if (!root.exists())
        return {};
    static const QRegularExpression day_pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));

    index.begin(RecordingIndex::Access::Read);
    QSet<QString> known;
    try {
        known = index.file_paths();
        index.commit();
    } catch (...) {
        index.rollback();
        throw;
    }

    QList<RecordingRow> found;
    const QFileInfoList days = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& day : days) {
        if (!day_pattern.match(day.fileName()).hasMatch())
            continue;
        const QFileInfoList files = QDir(day.filePath()).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo& file : files) {
            const qint64 modified_ms = file.lastModified().toMSecsSinceEpoch();
            if (modified_ms >= adopt_before_ms)
                continue;
            const QString name = file.fileName();
            if (name.endsWith(QLatin1String(".part"))) {
                if (modified_ms < started_ms && QFile::remove(file.filePath()))
                    qCInfo(voice_log).noquote() << "Removed an unfinished recording file" << day.fileName() + '/' + name;
                continue;
            }
            const bool ogg = name.endsWith(QLatin1String(".ogg"));
            if (!ogg && !name.endsWith(QLatin1String(".wav")))
                continue;
            const QString relative = day.fileName() + '/' + name;
            if (known.contains(relative))
                continue;

            RecordingRow row;
            try {
                row.size_bytes = file.size();
                row.duration_ms = file_duration_ms(file.filePath(), row.size_bytes);
            } catch (const std::exception& e) {
                qCWarning(voice_log).noquote()
                    << QStringLiteral("Unable to read recording file %1, which has no index row: %2")
                           .arg(relative, QString::fromUtf8(e.what()));
                continue;
            }
            const NameFields fields = fields_from_name(name);
            QDateTime started = fields.started;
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
    }
    if (found.isEmpty())
        return found;

    QList<RecordingRow> added;
    index.begin(RecordingIndex::Access::Write);
    try {
        for (const RecordingRow& row : std::as_const(found)) {
            try {
                index.insert(row);
                added.append(row);
            } catch (const RecordingFileError& e) {
                // One refused row (say, an id that exists) leaves the others in.
                qCWarning(voice_log).noquote() << "Unable to restore the index row of" << row.file_path + ':' << e.what();
            }
        }
        index.commit();
    } catch (...) {
        index.rollback();
        throw;
    }
    for (const RecordingRow& row : std::as_const(added))
        qCInfo(voice_log).noquote() << "Restored the index row of recording file" << row.file_path;
    return added;
}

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
    for (int n = 1; kept.isEmpty() || taken(kept); ++n)
        kept = index.completeBaseName() + QStringLiteral("-damaged-") + stamp
               + (n > 1 ? QLatin1Char('-') + QString::number(n) : QString()) + QLatin1Char('.') + index.suffix();

    // The log first: one left at the old path would be replayed into the new index.
    const auto move = [&](const QString& suffix) {
        const QString from = database_path + suffix;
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
