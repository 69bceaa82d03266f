#include "voice/recording_status.h"

#include <QStringList>

namespace tarvex {
namespace {

// "No space left on device" reads as the end of a sentence: "... saved: No space left on device."
QString sentence_end(const QString& cause)
{
    const QString trimmed = cause.trimmed();
    return trimmed.endsWith(QLatin1Char('.')) ? trimmed : trimmed + QLatin1Char('.');
}

}  // namespace

QString recording_status_text(const RecordingArchiveStatus& status)
{
    QStringList lines;
    if (!status.moved_index.isEmpty()) {
        lines << QStringLiteral("The recordings index was damaged and has been rebuilt from the recording files; "
                                "notes saved with recordings may be lost. The damaged index was kept as %1.")
                     .arg(status.moved_index);
    }
    if (status.rebuild_total > 0) {
        lines << QStringLiteral("Adding the recordings found in this folder to the list: %1 of %2 files read.")
                     .arg(status.rebuild_done)
                     .arg(status.rebuild_total);
    }
    if (!status.unwritable_reason.isEmpty()) {
        // Saving fails for the same reason: one line says both.
        lines << QStringLiteral("New recordings cannot be saved in this folder: %1 Existing recordings are listed "
                                "read-only.")
                     .arg(sentence_end(status.unwritable_reason));
    } else if (!status.save_failure.isEmpty()) {
        lines << QStringLiteral("Recordings are not being saved: %1").arg(sentence_end(status.save_failure));
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace tarvex
