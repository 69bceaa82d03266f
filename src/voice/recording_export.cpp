/*
 * Copies single recordings and joins several into one file, with the output going through the same
 * kind of writers as a new recording. A merge resolves and checks its inputs first, then collects
 * the packets of all sources in memory, and only then writes the destination. The background
 * variant runs that merge on a detached thread, one at a time behind a process-wide lock, and
 * reports through a callback. Copies and direct calls to the merge do not take the lock.
 */
#include "voice/recording_export.h"

#include "session/constants.h"
#include "voice/ogg_opus_file.h"
#include "voice/part_file_writer.h"
#include "voice/recording_errors.h"
#include "voice/recording_paths.h"
#include "voice/wav_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <optional>
#include <thread>

#ifdef Q_OS_LINUX
#include <pthread.h>
#endif

namespace tarvex {
namespace {

constexpr qint64 kCopyChunkBytes = 1 << 16;
// The RIFF size field leaves out its own first 8 bytes but counts "WAVE" (4), the format chunk
// (24) and the data chunk's header (8).
constexpr quint64 kWavRiffFixedBytes = 36;

std::string text(const QString& s)
{
    return s.toStdString();
}

// Never destroyed: a merge still running when the program exits may hold it.
std::mutex& merge_lock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

// Keeps the given order and any repeats, and throws at the first path outside the root, so a merge
// never runs on part of its list.
QStringList resolve_sources(const QString& root, const QStringList& relative_paths)
{
    QStringList paths;
    for (const QString& relative : relative_paths) {
        const std::optional<QString> path = resolve_inside_root(root, relative);
        if (!path)
            throw RecordingFileError(text("Unable to read " + relative + ": the file is outside the recordings folder"));
        paths << *path;
    }
    return paths;
}

}  // namespace

void copy_recording_file(const QString& source, const QString& destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw RecordingFileError(text("Unable to read " + source + ": " + in.errorString()));
    // Both times are taken before the first read, since reading the source may itself change its
    // access time.
    const QFileInfo info(source);
    const QDateTime modified = info.lastModified();
    const QDateTime accessed = info.lastRead();
    write_through_part_file(destination, [&](QFile& out) {
        while (!in.atEnd()) {
            const QByteArray chunk = in.read(kCopyChunkBytes);
            // A failed read returns an empty or short chunk, which looks like ordinary data, so
            // the error state has to be asked for after each one.
            if (in.error() != QFileDevice::NoError)
                throw RecordingFileError(text("Unable to read " + source + ": " + in.errorString()));
            write_all(out, chunk);
        }
        // Empties the buffer before the times are set; a write reaching the file afterwards would
        // change its modification time again.
        if (!out.flush())
            throw RecordingFileError(text("Unable to write " + out.fileName() + ": " + out.errorString()));
        // Set on the temporary: the rename keeps them.
        out.setFileTime(accessed, QFileDevice::FileAccessTime);
        out.setFileTime(modified, QFileDevice::FileModificationTime);
    });
}

void merge_recordings(const QString& root, const QStringList& relative_paths, const QString& destination, bool wav)
{
    const QStringList sources = resolve_sources(root, relative_paths);
    // Replacing a source would delete the recording it holds.
    const QString target = QFileInfo(destination).canonicalFilePath();
    for (const QString& source : sources) {
        // Canonical paths follow symbolic links, so a link to a source is caught too. The target
        // is empty when the destination does not exist yet, and then it cannot be a source.
        if (!target.isEmpty() && QFileInfo(source).canonicalFilePath() == target)
            throw RecordingFileError(text("The destination " + destination + " is one of the selected recordings"));
    }

    QList<QByteArray> packets;
    if (wav) {
        quint64 total = 0;
        for (const QString& source : sources) {
            const WavLayout layout = _read_wav_layout(source);
            total += quint64(layout.frames()) * quint64(layout.frame_bytes);
        }
        // Gaps lie only between recordings: three sources have two gaps, which is 40 filler
        // frames.
        total += quint64(sources.size() - 1) * MERGE_FILLER_PACKETS * OPUS_PCM_FRAME_BYTES;
        // Summed in 64 bits so that the total cannot wrap before the comparison. The sizes in the
        // header are 32-bit, which leaves at most 4,294,967,259 bytes for the audio.
        if (kWavRiffFixedBytes + total > 0xFFFFFFFFull)
            throw RecordingFileError("The merged recording would be too large for a WAV file");
    }
    // Zero bytes are silence in PCM, while an Opus stream needs an encoded packet for it.
    const QByteArray filler = wav ? QByteArray(OPUS_PCM_FRAME_BYTES, '\0') : OPUS_SILENT_PACKET;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        if (i > 0) {
            for (int f = 0; f < MERGE_FILLER_PACKETS; ++f)
                packets << filler;
        }
        // An unreadable source throws here, before the writer has touched the destination.
        packets << (wav ? _read_pcm_wav_chunks(sources[i]) : _read_ogg_opus_packets(sources[i]));
    }
    if (wav)
        _write_pcm_wav(destination, packets);
    else
        _write_ogg_opus(destination, packets);
}

void start_recording_merge(const QString& root, const QStringList& relative_paths, const QString& destination,
                           bool wav, std::function<void(const QString& detail, bool success)> done)
{
    // Everything is captured by value because the detached thread can outlive the caller's
    // arguments.
    std::thread([root, relative_paths, destination, wav, done = std::move(done)]() {
#ifdef Q_OS_LINUX
        // Linux keeps 15 characters of a thread's name.
        pthread_setname_np(pthread_self(), RECORDING_EXPORT_THREAD_NAME.left(15).toLatin1().constData());
#endif
        QString detail = destination;
        bool success = true;
        {
            // Held for the merge only, so a slow callback does not keep the next merge waiting.
            std::lock_guard lock(merge_lock());
            try {
                merge_recordings(root, relative_paths, destination, wav);
            } catch (const std::exception& e) {
                // Both recording error types derive from std::exception, so they end up as text
                // for the callback; leaving the thread function, they would end the program.
                detail = QString::fromStdString(e.what());
                success = false;
            }
        }
        // Called on this thread and outside the try block, so `done` must be set and must not
        // throw.
        done(detail, success);
    }).detach();
}

}  // namespace tarvex
