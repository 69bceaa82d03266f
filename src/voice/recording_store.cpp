#include "voice/recording_store.h"

#include "session/constants.h"
#include "voice/recording_archive.h"
#include "voice/recording_paths.h"

#include <QDateTime>
#include <QDir>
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
    qint64 real_time_ms = 0;  // Configure: the file system's time when it was put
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

// The worker's own state: the archive's connection, opened once per location and kept
// with its prepared insert, and the rows of files already in place whose rows wait
// for the next commit.
// A batch is committed once the queue is empty, and while it never empties once it
// holds this many rows or its first row has waited this long.
constexpr qsizetype kBatchRows = 500;
constexpr auto kBatchWait = std::chrono::milliseconds(250);

struct WorkerIndex {
    RecorderShared* shared = nullptr;  // its change counter moves after each commit
    ArchiveLocation location;
    std::unique_ptr<RecordingIndex> index;
    QList<RecordingRow> pending;
    std::chrono::steady_clock::time_point first_pending;

    void add(RecordingRow&& row)
    {
        if (pending.isEmpty())
            first_pending = std::chrono::steady_clock::now();
        pending.append(std::move(row));
    }
    bool batch_due() const
    {
        return !pending.isEmpty() &&
               (pending.size() >= kBatchRows || std::chrono::steady_clock::now() - first_pending >= kBatchWait);
    }

    RecordingIndex& open()
    {
        if (!index)
            index = std::make_unique<RecordingIndex>(location.root, location.database_path,
                                                     RecordingIndex::Access::Idle);
        return *index;
    }
    // A connection that failed is opened afresh next time (the root may come back).
    void drop() { index.reset(); }

    // Commits the waiting rows in one transaction. On failure they are dropped and
    // logged; their files stay, and the next reconcile lists them again.
    void commit_pending()
    {
        if (pending.isEmpty())
            return;
        const QList<RecordingRow> rows = std::move(pending);
        pending.clear();
        try {
            RecordingIndex& db = open();
            db.begin(RecordingIndex::Access::Write);
            try {
                for (const RecordingRow& row : rows)
                    db.insert(row);
                db.commit();
                shared->changed();
            } catch (...) {
                db.rollback();
                throw;
            }
        } catch (const std::exception& e) {
            drop();
            qCCritical(logger).noquote() << "Unable to save local audio recording:" << e.what();
        }
    }

    void reconcile(qint64 started_ms)
    {
        if (!QDir(location.root).exists())
            return;
        try {
            if (!reconcile_archive(open(), location, started_ms).isEmpty())
                shared->changed();
        } catch (const std::exception& e) {
            drop();
            qCWarning(logger).noquote() << "Unable to check local recordings against their index:" << e.what();
        }
    }
};

void finish_active(RecorderShared& shared, WorkerIndex& worker)
{
    if (!shared.active)
        return;
    const ActiveRecording recording = std::move(*shared.active);
    shared.active.reset();
    try {
        RecordingRow row = write_recording_file(worker.location, recording);
        if (!row.recording_id.isEmpty())
            worker.add(std::move(row));
    } catch (const std::exception& e) {
        qCCritical(logger).noquote() << "Unable to save local audio recording:" << e.what();
    }
}

void add_packet(RecorderShared& shared, WorkerIndex& worker, RecorderCommand& cmd)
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
        finish_active(shared, worker);
        shared.active = std::move(next);
    }
    shared.active->codec = cmd.codec;
    shared.active->packets.append(std::move(cmd.packet));
}

void run_worker(const std::shared_ptr<RecorderShared>& shared, qint64 started_ms)
{
    name_current_thread();
    WorkerIndex worker;
    worker.shared = shared.get();
    worker.location = shared->current_location();
    worker.reconcile(started_ms);
    for (;;) {
        RecorderCommand cmd;
        bool more = false;
        {
            std::unique_lock lock(shared->queue_mutex);
            shared->wake.wait(lock, [&] { return !shared->queue.empty(); });
            cmd = std::move(shared->queue.front());
            shared->queue.pop_front();
            more = !shared->queue.empty();
        }
        shared->room.notify_one();

        using Kind = RecorderCommand::Kind;
        switch (cmd.kind) {
        case Kind::Packet:
            add_packet(*shared, worker, cmd);
            break;
        case Kind::Start: {
            finish_active(*shared, worker);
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
            finish_active(*shared, worker);
            break;
        case Kind::Configure: {
            finish_active(*shared, worker);
            worker.commit_pending();
            worker.drop();
            {
                std::lock_guard lock(shared->location_mutex);
                shared->location = ArchiveLocation::at(cmd.root);
            }
            worker.location = ArchiveLocation::at(cmd.root);
            worker.reconcile(cmd.real_time_ms);
            shared->changed();  // the new location lists other rows, even when none were reconciled
            break;
        }
        case Kind::Cleanup:
            worker.commit_pending();
            try {
                cleanup_archive(worker.open(), worker.location, cmd.retention_days, cmd.maximum_bytes,
                                static_cast<qint64>(std::floor(cmd.wall_time * 1000.0)));
                shared->changed();
            } catch (const std::exception& e) {
                worker.drop();
                qCCritical(logger).noquote() << "Unable to clean up local recordings:" << e.what();
            }
            break;
        case Kind::Close:
            finish_active(*shared, worker);
            worker.commit_pending();
            worker.drop();
            {
                std::lock_guard lock(shared->done_mutex);
                shared->done = true;
            }
            shared->done_changed.notify_all();
            return;
        }
        // The recordings finished while commands kept coming share one commit.
        if (!more || worker.batch_due())
            worker.commit_pending();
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
    // File times are the file system's, so the reconcile compares them with real time.
    const qint64 started_ms = QDateTime::currentMSecsSinceEpoch();
    worker_ = std::thread([shared = shared_, started_ms] { run_worker(shared, started_ms); });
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
    cmd.real_time_ms = QDateTime::currentMSecsSinceEpoch();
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
