#pragma once
// Reads the recording index for the Recordings table off the UI thread. One thread of
// its own ("TarvexRecReader") takes one read at a time; a request made while another waits replaces it, and
// a read overtaken by a newer request is not delivered. The rows come back in the
// store's order, their search keys already folded; given the table's state at the
// request, the reader also works out how the table moves to them, so the UI thread only
// applies that. Old lists are freed here too: dropping the last reference to 100,000
// entries takes about 14 ms.
//
// Threads: request() and the finished signal belong to the owner's thread; the read
// function runs on the reader's thread and must be safe there (the store's rows() is:
// it opens a connection of its own). The destructor waits for a read in progress, so
// whatever the read function uses must outlive the reader.

#include "voice/recording_index.h"
#include "voice/recording_view.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <thread>

namespace tarvex {

// One row as the table lists it: the row, its Time text and the folded texts the search
// looks in. Never changed once made: the reader and the table share entries across threads.
struct RecordingListEntry {
    RecordingRow row;
    QString time_text;
    QString folded_station;
    QString folded_channel;
    QString folded_notes;
};
using RecordingList = QList<RecordingListEntry>;

RecordingListEntry recording_list_entry(const RecordingRow& row);
RecordingList recording_list(const QList<RecordingRow>& rows);

// In recording_list_plan.h, which the window's header does not include: the plan may
// grow without rebuilding everything that includes the window.
struct RecordingListBasis;
struct RecordingListPlan;

struct RecordingListRead {
    quint64 ticket = 0;  // the request's, larger for every later request
    QString root;        // the archive folder the request named
    RecordingList entries;
    RecordingIndexStamp stamp;  // the index files as the entries found them (see the reader)
    // How the table moves from the request's basis to `entries`; null without a basis.
    std::shared_ptr<const RecordingListPlan> plan;
};

struct RecordingsReaderShared;

class RecordingsReader : public QObject {
    Q_OBJECT
public:
    // `read` returns every row, newest first (empty when the index cannot be read).
    explicit RecordingsReader(std::function<QList<RecordingRow>()> read, QObject* parent = nullptr);
    ~RecordingsReader() override;

    // Asks for a read of the archive at `root` whose index is `database_path`; returns
    // its ticket. A request still waiting for the thread is replaced by this one. With a
    // `basis` (the table as it is now) the result carries the plan from it.
    quint64 request(const QString& root, const QString& database_path,
                    std::shared_ptr<const RecordingListBasis> basis = {});
    // Drops `entries` on the reader's thread.
    void release(RecordingList entries);
    quint64 latest_ticket() const { return latest_ticket_; }
    // True from a request until the latest request's result has been delivered.
    bool pending() const { return delivered_ticket_ < latest_ticket_; }

signals:
    // Only the result of the latest request at the time its read ended.
    void finished(const tarvex::RecordingListRead& read);

private:
    void deliver(const RecordingListRead& read);

    std::shared_ptr<RecordingsReaderShared> shared_;
    std::thread thread_;
    quint64 latest_ticket_ = 0;
    quint64 delivered_ticket_ = 0;
};

}  // namespace tarvex

Q_DECLARE_METATYPE(tarvex::RecordingListRead)
