#include "voice/recording_store.h"

#include "session/constants.h"
#include "voice/recording_archive.h"
#include "voice/recording_paths.h"

#include <QDateTime>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#ifdef Q_OS_LINUX
#include <pthread.h>
#endif

namespace tarvex {

struct RecorderCommand {
    enum class Kind { Configure, Start, Packet, Stop, Cleanup, Close };
    Kind kind = Kind::Stop;
    QString root;
    QString direction;
    QString station;
    QString channel_id;
    QString channel_name;
    QByteArray packet;
    QString codec;
    double wall_time = 0;  // when the caller put it: start time, or "now" of a cleanup
    qint64 retention_days = 0;
    qint64 maximum_bytes = 0;
};

// Everything the worker touches. The worker holds a reference of its own, so it may
// outlive the store that started it.
struct RecorderShared {
    mutable std::mutex location_mutex;
    ArchiveLocation location;

    std::mutex queue_mutex;
    std::condition_variable wake;
    std::condition_variable room;
    std::deque<RecorderCommand> queue;
    bool closing = false;

    std::mutex done_mutex;
    std::condition_variable done_changed;
    bool done = false;

    std::optional<ActiveRecording> active;  // the worker's alone

    std::atomic<quint64> changes{0};
    void changed() { changes.fetch_add(1, std::memory_order_release); }

    ArchiveLocation current_location() const
    {
        std::lock_guard lock(location_mutex);
        return location;
    }
};

namespace {

const char* const kQueueFullWork = "Recording queue full; recording work was skipped to protect live audio";
const char* const kQueueFullPacket = "Recording queue full; dropping a recording packet";

QDateTime local_time(double wall_seconds)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(wall_seconds)) * 1000, Qt::LocalTime);
}

void name_current_thread()
{
#ifdef Q_OS_LINUX
    pthread_setname_np(pthread_self(), "TarvexRecorder");
#endif
}

void finish_active(RecorderShared& shared)
{
    if (!shared.active)
        return;
    const ActiveRecording recording = std::move(*shared.active);
    shared.active.reset();
    try {
        finish_recording(shared.current_location(), recording);
        shared.changed();
    } catch (const std::exception& e) {
        qCCritical(logger).noquote() << "Unable to save local audio recording:" << e.what();
    }
}

void add_packet(RecorderShared& shared, RecorderCommand& cmd)
{
    if (!shared.active)
        return;
    if (!shared.active->codec.isEmpty() && shared.active->codec != cmd.codec) {
        // Opus never goes into a WAV nor PCM into an Ogg: continue in a new recording.
        ActiveRecording next;
        next.direction = shared.active->direction;
        next.station = shared.active->station;
        next.channel_id = shared.active->channel_id;
        next.channel_name = shared.active->channel_name;
        next.started = local_time(cmd.wall_time);
        finish_active(shared);
        shared.active = std::move(next);
    }
    shared.active->codec = cmd.codec;
    shared.active->packets.append(std::move(cmd.packet));
}

void run_worker(const std::shared_ptr<RecorderShared>& shared)
{
    name_current_thread();
    for (;;) {
        RecorderCommand cmd;
        {
            std::unique_lock lock(shared->queue_mutex);
            shared->wake.wait(lock, [&] { return !shared->queue.empty(); });
            cmd = std::move(shared->queue.front());
            shared->queue.pop_front();
        }
        shared->room.notify_one();

        using Kind = RecorderCommand::Kind;
        switch (cmd.kind) {
        case Kind::Packet:
            add_packet(*shared, cmd);
            break;
        case Kind::Start: {
            finish_active(*shared);
            ActiveRecording next;
            next.direction = cmd.direction;
            next.station = cmd.station;
            next.channel_id = cmd.channel_id;
            next.channel_name = cmd.channel_name;
            next.started = local_time(cmd.wall_time);
            shared->active = std::move(next);
            break;
        }
        case Kind::Stop:
            finish_active(*shared);
            break;
        case Kind::Configure: {
            finish_active(*shared);
            std::lock_guard lock(shared->location_mutex);
            shared->location = ArchiveLocation::at(cmd.root);
            shared->changed();
            break;
        }
        case Kind::Cleanup:
            try {
                cleanup_archive(shared->current_location(), cmd.retention_days, cmd.maximum_bytes,
                                static_cast<qint64>(std::floor(cmd.wall_time * 1000.0)));
                shared->changed();
            } catch (const std::exception& e) {
                qCCritical(logger).noquote() << "Unable to clean up local recordings:" << e.what();
            }
            break;
        case Kind::Close:
            finish_active(*shared);
            {
                std::lock_guard lock(shared->done_mutex);
                shared->done = true;
            }
            shared->done_changed.notify_all();
            return;
        }
    }
}

enum class PutResult { Queued, Full, Closed };

// Puts a command without waiting.
PutResult put(RecorderShared& shared, RecorderCommand&& cmd)
{
    {
        std::lock_guard lock(shared.queue_mutex);
        if (shared.closing)
            return PutResult::Closed;
        if (shared.queue.size() >= RECORDING_QUEUE_LIMIT)
            return PutResult::Full;
        shared.queue.push_back(std::move(cmd));
    }
    shared.wake.notify_one();
    return PutResult::Queued;
}

bool put_work(RecorderShared& shared, RecorderCommand&& cmd)
{
    const PutResult result = put(shared, std::move(cmd));
    if (result == PutResult::Full)
        qCWarning(logger).noquote() << kQueueFullWork;
    return result == PutResult::Queued;
}

}  // namespace

LocalRecordingStore::LocalRecordingStore(const QString& root, const Clock& clock)
    : shared_(std::make_shared<RecorderShared>()), clock_(clock)
{
    shared_->location = ArchiveLocation::at(normalize_recording_root(root));
    worker_ = std::thread([shared = shared_] { run_worker(shared); });
}

LocalRecordingStore::~LocalRecordingStore()
{
    close();
}

QString LocalRecordingStore::root() const
{
    return shared_->current_location().root;
}

QString LocalRecordingStore::database_path() const
{
    return shared_->current_location().database_path;
}

void LocalRecordingStore::configure(const QString& root)
{
    stop();
    RecorderCommand cmd;
    cmd.kind = RecorderCommand::Kind::Configure;
    cmd.root = normalize_recording_root(root);
    put_work(*shared_, std::move(cmd));
}

void LocalRecordingStore::start(const QString& direction, const QString& station, const QString& channel_id,
                                const QString& channel_name)
{
    RecorderCommand cmd;
    cmd.kind = RecorderCommand::Kind::Start;
    cmd.direction = direction;
    cmd.station = station;
    cmd.channel_id = channel_id;
    cmd.channel_name = channel_name;
    cmd.wall_time = clock_.wall_time();
    put_work(*shared_, std::move(cmd));
}

void LocalRecordingStore::packet(const QByteArray& packet, const QString& codec)
{
    const QString normalised = codec.trimmed().toCaseFolded();
    if (packet.isEmpty() || (normalised != QLatin1String("opus") && normalised != QLatin1String("pcm")))
        return;
    RecorderCommand cmd;
    cmd.kind = RecorderCommand::Kind::Packet;
    cmd.packet = QByteArray(packet.constData(), packet.size());  // own bytes, whatever the caller's buffer is
    cmd.codec = normalised;
    cmd.wall_time = clock_.wall_time();
    if (put(*shared_, std::move(cmd)) == PutResult::Full)
        qCWarning(logger).noquote() << kQueueFullPacket;
}

void LocalRecordingStore::stop()
{
    RecorderCommand cmd;
    cmd.kind = RecorderCommand::Kind::Stop;
    put_work(*shared_, std::move(cmd));
}

void LocalRecordingStore::cleanup(qint64 retention_days, qint64 maximum_bytes)
{
    RecorderCommand cmd;
    cmd.kind = RecorderCommand::Kind::Cleanup;
    cmd.retention_days = retention_days;
    cmd.maximum_bytes = maximum_bytes;
    cmd.wall_time = clock_.wall_time();
    put(*shared_, std::move(cmd));  // a dropped cleanup is retried by the next one
}

void LocalRecordingStore::close()
{
    if (closed_)
        return;
    closed_ = true;
    {
        std::unique_lock lock(shared_->queue_mutex);
        shared_->room.wait(lock, [&] { return shared_->queue.size() < RECORDING_QUEUE_LIMIT; });
        RecorderCommand cmd;
        cmd.kind = RecorderCommand::Kind::Close;
        shared_->queue.push_back(std::move(cmd));
        shared_->closing = true;
    }
    shared_->wake.notify_one();

    bool ended = false;
    {
        std::unique_lock lock(shared_->done_mutex);
        ended = shared_->done_changed.wait_for(lock, std::chrono::milliseconds(RECORDING_CLOSE_WAIT_MS),
                                               [&] { return shared_->done; });
    }
    // A worker still busy after the wait finishes on its own; it co-owns all it uses.
    if (ended)
        worker_.join();
    else
        worker_.detach();
}

QList<RecordingRow> LocalRecordingStore::rows() const
{
    try {
        const ArchiveLocation location = shared_->current_location();
        RecordingIndex index(location.root, location.database_path, RecordingIndex::Access::Read);
        QList<RecordingRow> result = index.rows(true);
        index.commit();
        return result;
    } catch (const std::exception& e) {
        qCCritical(logger).noquote() << "Unable to load local recording history:" << e.what();
        return {};
    }
}

void LocalRecordingStore::update_notes(const QString& recording_id, const QString& notes)
{
    const ArchiveLocation location = shared_->current_location();
    RecordingIndex index(location.root, location.database_path, RecordingIndex::Access::Write);
    index.set_notes(recording_id, left_code_points(notes, RECORDING_NOTES_MAX_CHARS));
    index.commit();
    shared_->changed();
}

QStringList LocalRecordingStore::delete_recordings(const QStringList& recording_ids)
{
    if (recording_ids.isEmpty())
        return {};
    QStringList remaining = delete_archived_recordings(shared_->current_location(), recording_ids);
    shared_->changed();
    return remaining;
}

quint64 LocalRecordingStore::change_count() const
{
    return shared_->changes.load(std::memory_order_acquire);
}

}  // namespace tarvex
