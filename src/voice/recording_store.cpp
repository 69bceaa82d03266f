#include "voice/recording_store.h"

#include "session/constants.h"
#include "voice/recording_archive.h"
#include "voice/recording_errors.h"
#include "voice/recording_paths.h"
#include "voice/voice_log.h"

#include <QDateTime>
#include <QDir>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <shared_mutex>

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
    // Set by close() once its wait is over: the rebuild stops at the next file and a wait
    // for a locked index gives up, so the worker ends and is joined.
    std::atomic<bool> abandon{false};

    // Packets a full queue dropped since the last line about it, and when that went.
    std::mutex drops_mutex;
    qint64 drops_unreported = 0;
    std::optional<double> drops_logged_at;
    std::atomic<bool> drops_pending{false};  // drops_unreported > 0, read without the lock

    std::optional<ActiveRecording> active;  // the worker's alone

    std::atomic<quint64> changes{0};
    void changed() { changes.fetch_add(1, std::memory_order_release); }

    // Held shared by every connection of the callers' threads, and alone by the worker
    // while it moves a damaged index aside, so no connection is open on the old files
    // while the new index is made (closing one would remove the new log by its name).
    mutable std::shared_mutex index_files;

    mutable std::mutex status_mutex;
    RecordingArchiveStatus status;

    template <typename Change>
    void update_status(Change change)
    {
        std::lock_guard lock(status_mutex);
        change(status);
    }

    ArchiveLocation current_location() const
    {
        std::lock_guard lock(location_mutex);
        return location;
    }
};

namespace {

const char* const kQueueFullWork = "Recording queue full; recording work was skipped to protect live audio";
const char* const kQueueFullPacket = "Recording queue full; dropping a recording packet";
// A full queue drops every packet of every stream: the line about it comes at most this often.
constexpr double kDropReportSeconds = 1.0;

// A folder that refuses writes and an index with no room to grow are alike to the user:
// what is there is listed read-only, and new recordings cannot be saved.
bool refuses_writes(const RecordingFileError& e)
{
    return e.kind() == RecordingFileError::Kind::Unwritable || e.kind() == RecordingFileError::Kind::Full;
}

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
    qint64 location_since_ms = 0;  // real time when the worker took this location
    std::unique_ptr<RecordingIndex> index;
    QList<RecordingRow> pending;
    std::chrono::steady_clock::time_point first_pending;
    bool damaged = false;      // an operation met a damaged index: the next open moves it aside
    bool rebuild_due = false;  // a new index waits for the rows of the files already there
    // The reconcile under way, taken in steps while no command waits; it was started on
    // the index of `reconcile_generation`, and starts again on a replaced one.
    std::optional<ArchiveReconcile> reconciling;
    int index_generation = 0;
    int reconcile_generation = 0;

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

    // Opens the connection when there is none, checking the index first (SQLite's quick
    // check: every page is read, the long cross-checks are skipped); a damaged one is
    // moved aside and a new one made, to be rebuilt from the files.
    RecordingIndex& open()
    {
        if (index)
            return *index;
        std::string damage = "an operation found it malformed";
        if (!damaged) {
            try {
                index = std::make_unique<RecordingIndex>(location.root, location.database_path,
                                                         RecordingIndex::Access::Idle, RecordingIndex::Check::Quick,
                                                         &shared->abandon);
                return *index;
            } catch (const RecordingFileError& e) {
                if (e.kind() != RecordingFileError::Kind::Damaged) {
                    if (refuses_writes(e))
                        note_failure(e);
                    throw;
                }
                damage = e.what();
            }
        }
        damaged = true;
        replace_damaged(damage);
        return *index;
    }
    // A connection that failed is opened afresh next time (the root may come back).
    void drop() { index.reset(); }

    void replace_damaged(const std::string& damage)
    {
        drop();
        QString kept;
        try {
            std::unique_lock files(shared->index_files);
            kept = move_index_aside(location.database_path, QDateTime::currentDateTime());
            index = std::make_unique<RecordingIndex>(location.root, location.database_path,
                                                     RecordingIndex::Access::Idle, RecordingIndex::Check::None,
                                                     &shared->abandon);
        } catch (const RecordingFileError& e) {
            drop();
            note_failure(e);
            throw;
        }
        damaged = false;
        rebuild_due = true;
        ++index_generation;
        qCCritical(voice_log).noquote()
            << QStringLiteral("The recordings index %1 is damaged (%2); it was kept as %3 and a new index is "
                              "rebuilt from the recording files. Notes and channel names stored only in the damaged "
                              "index are lost.")
                   .arg(location.database_path, QString::fromStdString(damage), kept);
        shared->update_status([&](RecordingArchiveStatus& status) { status.moved_index = kept; });
    }

    // What the user is told: a folder that refuses writes, or why saving failed.
    void note_failure(const RecordingFileError& e)
    {
        const QString cause = QString::fromStdString(e.cause());
        const bool unwritable = refuses_writes(e);
        bool first = false;
        shared->update_status([&](RecordingArchiveStatus& status) {
            if (unwritable) {
                first = status.unwritable_reason.isEmpty();
                status.unwritable_reason = cause;
            } else {
                status.save_failure = cause;
            }
        });
        if (unwritable && first)
            qCWarning(voice_log).noquote()
                << QStringLiteral("The recordings folder %1 cannot be written (%2): its recordings are listed "
                                  "read-only and new recordings cannot be saved there")
                       .arg(location.root, cause);
    }
    void note_failure(const std::exception& e)
    {
        if (const auto* file_error = dynamic_cast<const RecordingFileError*>(&e))
            note_failure(*file_error);
        else
            note_failure(RecordingFileError(e.what()));
    }
    void note_saved()
    {
        shared->update_status([](RecordingArchiveStatus& status) {
            status.unwritable_reason.clear();
            status.save_failure.clear();
        });
    }

    // Commits the waiting rows in one transaction. A damaged index is replaced and the
    // rows tried once more; on any other failure they are dropped and logged; their
    // files stay, and the next reconcile lists them again.
    void commit_pending()
    {
        if (pending.isEmpty())
            return;
        const QList<RecordingRow> rows = std::move(pending);
        pending.clear();
        for (int attempt = 0;; ++attempt) {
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
                note_saved();
                return;
            } catch (const RecordingFileError& e) {
                drop();
                if (e.kind() == RecordingFileError::Kind::Damaged && attempt == 0) {
                    damaged = true;
                    continue;
                }
                note_failure(e);
                qCCritical(voice_log).noquote() << "Unable to save local audio recording:" << e.what();
                return;
            } catch (const std::exception& e) {
                drop();
                note_failure(e);
                qCCritical(voice_log).noquote() << "Unable to save local audio recording:" << e.what();
                return;
            }
        }
    }

    // Starts listing the files without rows; adopts those changed before `adopt_before_ms`.
    void reconcile(qint64 adopt_before_ms)
    {
        reconciling.reset();
        if (!QDir(location.root).exists())
            return;
        // A close that stops waiting stops it at the next file.
        const std::atomic<bool>* const abandon = &shared->abandon;
        reconciling.emplace(location, adopt_before_ms, location_since_ms,
                            [abandon](qsizetype, qsizetype) { return !abandon->load(std::memory_order_relaxed); });
        reconcile_generation = index_generation;
    }

    // One step of the reconcile under way; true while steps remain. Its progress is the
    // user's to see, the rows it adds the list's to show at once.
    bool reconcile_step()
    {
        if (!reconciling)
            return false;
        try {
            commit_pending();  // files already in place with rows waiting are not listed twice
            RecordingIndex& db = open();
            if (reconcile_generation != index_generation)
                reconcile(QDateTime::currentMSecsSinceEpoch());  // a new index: every file again
            if (!reconciling)
                return false;
            const qsizetype added_before = reconciling->added();
            const bool more = reconciling->step(db);
            if (reconciling->added() != added_before)
                shared->changed();
            if (more) {
                const qint64 done = reconciling->done();
                const qint64 total = reconciling->total();
                shared->update_status([&](RecordingArchiveStatus& status) {
                    status.rebuild_done = done;
                    status.rebuild_total = total;
                });
                return true;
            }
            rebuild_due = false;
        } catch (const RecordingFileError& e) {
            drop();
            if (e.kind() == RecordingFileError::Kind::Damaged)
                damaged = true;
            // A folder that cannot be written was reported when the index was opened.
            if (!refuses_writes(e))
                qCWarning(voice_log).noquote() << "Unable to check local recordings against their index:" << e.what();
        } catch (const std::exception& e) {
            drop();
            qCWarning(voice_log).noquote() << "Unable to check local recordings against their index:" << e.what();
        }
        reconciling.reset();
        shared->update_status([](RecordingArchiveStatus& status) {
            status.rebuild_done = 0;
            status.rebuild_total = 0;
        });
        return false;
    }

    // After an operation found the index damaged: replace it now and give every file
    // its row back, this run's included (the rows waiting for a commit go in first).
    void settle()
    {
        if (damaged && !index) {
            try {
                open();
            } catch (const std::exception&) {
                return;  // reported; tried again at the next use
            }
        }
        if (rebuild_due && !reconciling)
            reconcile(QDateTime::currentMSecsSinceEpoch());
    }

    void take_location(const ArchiveLocation& next, qint64 since_ms)
    {
        drop();
        location = next;
        location_since_ms = since_ms;
        damaged = false;
        rebuild_due = false;
        reconciling.reset();  // the old folder's: its next use lists the rest
        shared->update_status([](RecordingArchiveStatus& status) { status = {}; });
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
        worker.note_failure(e);
        qCCritical(voice_log).noquote() << "Unable to save local audio recording:" << e.what();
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
    worker.take_location(shared->current_location(), started_ms);
    worker.reconcile(started_ms);
    for (;;) {
        RecorderCommand cmd;
        bool more = false;
        bool taken = false;
        {
            std::unique_lock lock(shared->queue_mutex);
            // A reconcile goes on while no command waits; commands never wait for all of it.
            if (!worker.reconciling)
                shared->wake.wait(lock, [&] { return !shared->queue.empty(); });
            if (!shared->queue.empty()) {
                cmd = std::move(shared->queue.front());
                shared->queue.pop_front();
                more = !shared->queue.empty();
                taken = true;
            }
        }
        if (!taken) {
            worker.reconcile_step();
            continue;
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
            {
                std::lock_guard lock(shared->location_mutex);
                shared->location = ArchiveLocation::at(cmd.root);
            }
            worker.take_location(ArchiveLocation::at(cmd.root), cmd.real_time_ms);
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
                if (const auto* file_error = dynamic_cast<const RecordingFileError*>(&e);
                    file_error && file_error->kind() == RecordingFileError::Kind::Damaged)
                    worker.damaged = true;
                qCCritical(voice_log).noquote() << "Unable to clean up local recordings:" << e.what();
            }
            break;
        case Kind::Close:
            finish_active(*shared, worker);
            worker.commit_pending();
            // As at any start: every file has its row before the worker ends, unless the
            // close stops waiting first; the next start lists what is left.
            while (!shared->abandon.load() && worker.reconcile_step()) {
            }
            if (worker.reconciling) {
                const ArchiveReconcile& cut = *worker.reconciling;
                qCInfo(voice_log).noquote()
                    << QStringLiteral("Stopped restoring the index rows of the recording files in %1 at close (%2); "
                                      "the next start goes on with them")
                           .arg(worker.location.root,
                                cut.listed() ? QStringLiteral("%1 of %2 files read").arg(cut.done()).arg(cut.total())
                                             : QStringLiteral("before the files were listed"));
                worker.reconciling.reset();
            }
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
        worker.settle();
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

// Counts a packet dropped on a full queue (`dropped`), and logs the count when there is
// one and the last line is a second old. `force` logs what is left regardless.
void report_drops(RecorderShared& shared, double now, bool dropped, bool force = false)
{
    qint64 count = 0;
    {
        std::lock_guard lock(shared.drops_mutex);
        if (dropped)
            ++shared.drops_unreported;
        if (shared.drops_unreported == 0
            || (!force && shared.drops_logged_at && now - *shared.drops_logged_at < kDropReportSeconds)) {
            shared.drops_pending.store(shared.drops_unreported > 0, std::memory_order_relaxed);
            return;
        }
        count = shared.drops_unreported;
        shared.drops_unreported = 0;
        shared.drops_logged_at = now;
        shared.drops_pending.store(false, std::memory_order_relaxed);
    }
    if (count == 1)
        qCWarning(voice_log).noquote() << kQueueFullPacket;
    else
        qCWarning(voice_log).noquote()
            << QStringLiteral("%1 (%2 dropped since the last report)").arg(QLatin1String(kQueueFullPacket)).arg(count);
}

bool put_work(RecorderShared& shared, RecorderCommand&& cmd)
{
    const PutResult result = put(shared, std::move(cmd));
    if (result == PutResult::Full)
        qCWarning(voice_log).noquote() << kQueueFullWork;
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
    const PutResult result = put(*shared_, std::move(cmd));
    if (result == PutResult::Full)
        report_drops(*shared_, clock_.monotonic(), true);
    else if (shared_->drops_pending.load(std::memory_order_relaxed))
        report_drops(*shared_, clock_.monotonic(), false);  // the end of a flood is told too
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

void LocalRecordingStore::close(std::chrono::milliseconds wait)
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

    {
        std::unique_lock lock(shared_->done_mutex);
        shared_->done_changed.wait_for(lock, wait, [&] { return shared_->done; });
    }
    // Past the wait the worker stops its rebuild and any wait for a lock, and only what
    // was queued before the close is left. It is joined whatever it still does: left
    // running, it would use the program's statics while the exit destroys them.
    shared_->abandon.store(true);
    worker_.join();
    if (shared_->drops_pending.load())
        report_drops(*shared_, clock_.monotonic(), false, true);
}

QList<RecordingRow> LocalRecordingStore::rows() const
{
    const ArchiveLocation location = shared_->current_location();
    std::shared_lock files(shared_->index_files);
    try {
        RecordingIndex index(location.root, location.database_path, RecordingIndex::Access::Read);
        QList<RecordingRow> result = index.rows(true);
        index.commit();
        return result;
    } catch (const RecordingFileError& e) {
        if (refuses_writes(e)) {
            // A folder that may only be read, or a full disk, still lists what it holds.
            try {
                return RecordingIndex::rows_read_only(location.database_path);
            } catch (const std::exception& again) {
                qCCritical(voice_log).noquote() << "Unable to load local recording history:" << again.what();
                return {};
            }
        }
        qCCritical(voice_log).noquote() << "Unable to load local recording history:" << e.what();
        return {};
    } catch (const std::exception& e) {
        qCCritical(voice_log).noquote() << "Unable to load local recording history:" << e.what();
        return {};
    }
}

void LocalRecordingStore::update_notes(const QString& recording_id, const QString& notes)
{
    const ArchiveLocation location = shared_->current_location();
    std::shared_lock files(shared_->index_files);
    RecordingIndex index(location.root, location.database_path, RecordingIndex::Access::Write);
    index.set_notes(recording_id, left_code_points(notes, RECORDING_NOTES_MAX_CHARS));
    index.commit();
    shared_->changed();
}

QStringList LocalRecordingStore::delete_recordings(const QStringList& recording_ids)
{
    if (recording_ids.isEmpty())
        return {};
    const ArchiveLocation location = shared_->current_location();
    QStringList remaining;
    {
        std::shared_lock files(shared_->index_files);
        remaining = delete_archived_recordings(location, recording_ids);
    }
    shared_->changed();
    return remaining;
}

quint64 LocalRecordingStore::change_count() const
{
    return shared_->changes.load(std::memory_order_acquire);
}

RecordingArchiveStatus LocalRecordingStore::status() const
{
    std::lock_guard lock(shared_->status_mutex);
    return shared_->status;
}

}  // namespace tarvex
