#include "voice/recordings_reader.h"

#include "session/constants.h"
#include "voice/recording_list_plan.h"
#include "voice/voice_log.h"

#include <QHash>
#include <QMetaObject>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <vector>

namespace tarvex {

RecordingListEntry recording_list_entry(const RecordingRow& row)
{
    return {row, recording_time_text(row.started_at), row.station.toCaseFolded(), row.channel_name.toCaseFolded(),
            row.notes.toCaseFolded()};
}

RecordingList recording_list(const QList<RecordingRow>& rows)
{
    RecordingList list;
    list.reserve(rows.size());
    for (const RecordingRow& row : rows)
        list.append(recording_list_entry(row));
    return list;
}

struct RecordingsReaderShared {
    struct Request {
        quint64 ticket = 0;
        QString root;
        QString database_path;
        std::shared_ptr<const RecordingListBasis> basis;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::optional<Request> waiting;
    std::vector<RecordingList> released;  // dropped by the thread when it wakes
    quint64 latest = 0;  // the newest ticket asked for, read by the thread to drop an overtaken read
    bool stopping = false;
};

namespace {

// Reads of one request while the index keeps changing under them.
constexpr int READS_UNTIL_SETTLED = 3;

QList<RecordingRow> read_rows(const std::function<QList<RecordingRow>()>& read)
{
    try {
        return read();
    } catch (const std::exception& e) {
        // rows() reports its own failures; anything else must not end the thread.
        qCCritical(voice_log).noquote() << "Unable to load local recording history:" << e.what();
    }
    return {};
}

// The rows of this read, each unchanged one as the entry of the read before: their texts
// stay shared, so the table compares and frees them without touching their characters.
RecordingList reuse_entries(const QList<RecordingRow>& rows, const RecordingList& before)
{
    QHash<QString, qsizetype> index_before;
    index_before.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        index_before.insert(before[i].row.recording_id, i);
    RecordingList list;
    list.reserve(rows.size());
    for (const RecordingRow& row : rows) {
        const auto it = index_before.constFind(row.recording_id);
        if (it != index_before.cend() && before[*it].row == row)
            list.append(before[*it]);
        else
            list.append(recording_list_entry(row));
    }
    return list;
}

void run_reader(const std::shared_ptr<RecordingsReaderShared>& shared, const std::function<QList<RecordingRow>()>& read,
                RecordingsReader* owner, void (RecordingsReader::*deliver)(const RecordingListRead&))
{
    pthread_setname_np(pthread_self(), "TarvexRecReader");  // 15 characters, the most Linux keeps
    RecordingList previous;
    QString previous_root;
    for (;;) {
        RecordingsReaderShared::Request request;
        std::vector<RecordingList> released;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock,
                              [&] { return shared->stopping || shared->waiting || !shared->released.empty(); });
            if (shared->stopping)
                return;
            released.swap(shared->released);
            if (!shared->waiting)
                continue;  // `released` goes here, outside the lock
            request = std::move(*shared->waiting);
            shared->waiting.reset();
        }
        released.clear();
        RecordingListRead result;
        result.ticket = request.ticket;
        result.root = request.root;
        // The index as the read found it, stamped before and after: a write that lands
        // while the read runs (another program's, or this read's own close folding the
        // log into the index) moves the stamp, and the index is read again. A stamp taken
        // only after the read covered a write the read had not seen, and the table never
        // looked again. Still moving after the last try, the stamp from before that read
        // goes out: the owner's next look finds the index changed since.
        QList<RecordingRow> rows;
        bool overtaken = false;
        for (int attempt = 1;; ++attempt) {
            const RecordingIndexStamp before = recording_index_stamp(request.database_path);
            rows = read_rows(read);
            result.stamp = recording_index_stamp(request.database_path);
            if (result.stamp == before)
                break;
            if (attempt == READS_UNTIL_SETTLED) {
                result.stamp = before;
                break;
            }
            std::lock_guard lock(shared->mutex);
            if (shared->stopping)
                return;
            if (shared->latest != request.ticket) {
                overtaken = true;
                break;
            }
        }
        if (overtaken)
            continue;  // a newer request waits; its read follows
        result.entries = reuse_entries(rows, request.root == previous_root ? previous : RecordingList());
        previous = result.entries;
        previous_root = request.root;
        if (request.basis)
            result.plan = std::make_shared<const RecordingListPlan>(plan_recording_list(*request.basis, result.entries));
        std::lock_guard lock(shared->mutex);
        if (shared->stopping)
            return;
        if (shared->latest != request.ticket)
            continue;  // a newer request waits; its result follows
        // The destructor joins this thread before the owner goes, so the call finds it.
        QMetaObject::invokeMethod(
            owner, [owner, deliver, result = std::move(result)]() { (owner->*deliver)(result); }, Qt::QueuedConnection);
    }
}

}  // namespace

RecordingsReader::RecordingsReader(std::function<QList<RecordingRow>()> read, QObject* parent)
    : QObject(parent), shared_(std::make_shared<RecordingsReaderShared>())
{
    qRegisterMetaType<RecordingListRead>();
    thread_ = std::thread(run_reader, shared_, std::move(read), this, &RecordingsReader::deliver);
}

RecordingsReader::~RecordingsReader()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        shared_->waiting.reset();
    }
    shared_->wake.notify_one();
    thread_.join();
}

quint64 RecordingsReader::request(const QString& root, const QString& database_path,
                                  std::shared_ptr<const RecordingListBasis> basis)
{
    const quint64 ticket = ++latest_ticket_;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->waiting = RecordingsReaderShared::Request{ticket, root, database_path, std::move(basis)};
        shared_->latest = ticket;
    }
    shared_->wake.notify_one();
    return ticket;
}

void RecordingsReader::release(RecordingList entries)
{
    if (entries.isEmpty())
        return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->released.push_back(std::move(entries));
    }
    shared_->wake.notify_one();
}

void RecordingsReader::deliver(const RecordingListRead& read)
{
    // Posted before a newer request was made: that request's result follows.
    if (read.ticket != latest_ticket_)
        return;
    delivered_ticket_ = read.ticket;
    emit finished(read);
}

}  // namespace tarvex
