#pragma once
// What the user is told about the recording archive's health: the recording worker
// notes it, the Recordings tab shows it as one status line.

#include <QString>

namespace tarvex {

struct RecordingArchiveStatus {
    QString moved_index;        // the name a damaged index was kept under; empty when none
    QString unwritable_reason;  // why the folder takes no new recordings; empty while it does
    QString save_failure;       // why the latest recording was not saved; empty once one is
    qint64 rebuild_done = 0;    // files without rows read so far by the reconcile under way
    qint64 rebuild_total = 0;   // of so many; 0 while none is under way

    bool operator==(const RecordingArchiveStatus&) const = default;
};

// The status line's text; empty when all is well.
QString recording_status_text(const RecordingArchiveStatus& status);

}  // namespace tarvex
