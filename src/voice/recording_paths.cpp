/*
 * Builds the names and paths of recordings and turns a relative path back into an absolute one
 * under the archive root. The day folder and the file name both come from the recording's start
 * time, and safe_station_name() supplies the station part of the name. No function keeps state
 * between calls. normalize_recording_root() is the one that looks for existing folders on disk;
 * the others work on the text alone.
 */
#include "voice/recording_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

namespace tarvex {

QString normalize_recording_root(const QString& root)
{
    QString path = root;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")) || path.startsWith(QLatin1String("~\\")))
        path = QDir::homePath() + path.mid(1);
    path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());

    // Resolve links in the part that exists; keep the missing rest as written.
    QString existing = path;
    QStringList missing;
    // Climbs until a folder exists: with only /data present, /data/a/b leaves "a", "b" in missing.
    // The file system root is its own parent, which ends the loop there.
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        const QString parent = info.path();
        if (parent == existing)
            break;
        missing.prepend(info.fileName());
        existing = parent;
    }
    QString resolved = QFileInfo(existing).canonicalFilePath();
    // The canonical path is empty when nothing exists even at the top, so the unresolved path
    // serves instead.
    if (resolved.isEmpty())
        resolved = existing;
    if (!missing.isEmpty())
        resolved += '/' + missing.join('/');
    return QDir::cleanPath(resolved);
}

QString safe_station_name(const QString& station)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]+"));
    QString safe = station;
    safe.replace(unsafe, QStringLiteral("_"));
    qsizetype begin = 0;
    qsizetype end = safe.size();
    while (begin < end && safe[begin] == '_')
        ++begin;
    while (end > begin && safe[end - 1] == '_')
        --end;
    safe = safe.mid(begin, end - begin).left(SAFE_STATION_MAX_CHARS);
    return safe.isEmpty() ? QStringLiteral("Unknown") : safe;
}

QString format_started_at(const QDateTime& started)
{
    const int offset = started.offsetFromUtc();
    // The sign is kept apart so that the division works on a positive number: -12600 s gives 210
    // minutes, written "-03:30".
    const int minutes = qAbs(offset) / 60;
    return QLocale::c().toString(started, QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? '-' : '+') +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString recording_day_folder(const QDateTime& started)
{
    return QLocale::c().toString(started, QStringLiteral("yyyy-MM-dd"));
}

QString recording_file_name(const QDateTime& started, const QString& station, const QString& direction,
                            const QString& recording_id, const QString& extension)
{
    // The reconcile reads these fields back by pattern, so a change of order or separators here
    // must be made there too.
    return QLocale::c().toString(started, QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + '_' + safe_station_name(station) +
           '_' + direction + '_' + recording_id.left(8) + '.' + extension;
}

std::optional<QString> resolve_inside_root(const QString& root, const QString& relative)
{
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) || relative.startsWith('/') ||
        relative.startsWith('\\'))
        return std::nullopt;
    // Both separators split the path on every platform, so "a\..\b" is refused as "a/../b" is.
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList parts = relative.split(separators);
    if (parts.contains(QStringLiteral("..")))
        return std::nullopt;
    const QString base = QDir::cleanPath(root);
    // The closing slash makes the comparison stop at a folder boundary: /data/rec must not accept
    // /data/recordings.
    const QString prefix = base.endsWith('/') ? base : base + '/';
    const QString full = QDir::cleanPath(prefix + relative);
    if (!full.startsWith(prefix) || full.size() <= prefix.size())
        return std::nullopt;
    return full;
}

}  // namespace tarvex
