#include "voice/part_file_writer.h"

#include "voice/recording_errors.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tarvex {
namespace {

std::filesystem::path native_path(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

std::string std_text(const QString& s)
{
    return s.toStdString();
}

}  // namespace

RecordingFileError os_file_error(const QString& action, int error_number, const QString& fallback)
{
    // QFile names no cause after a short write ("Unknown error"); the system's errno does.
    const std::string cause =
        error_number != 0 ? std::generic_category().message(error_number) : fallback.toStdString();
    const bool unwritable = error_number == EACCES || error_number == EPERM || error_number == EROFS;
    return RecordingFileError(std_text(action) + ": " + cause, cause,
                              unwritable ? RecordingFileError::Kind::Unwritable : RecordingFileError::Kind::Failed);
}

void write_all(QFile& file, const char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        errno = 0;
        const qint64 n = file.write(data + done, size - done);
        const int error = errno;  // before anything else may change it
        if (n <= 0)
            throw os_file_error("Unable to write " + file.fileName(), error, file.errorString());
        done += n;
    }
}

void write_through_part_file(const QString& path, const std::function<void(QFile&)>& write_body)
{
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    errno = 0;
    if (!QDir().mkpath(folder)) {
        const int error = errno;
        throw os_file_error("Unable to create folder " + folder, error, QStringLiteral("the folder cannot be created"));
    }

    // A name of its own per write: two writers of one path never share a temporary.
    QFile part;
    bool opened = false;
    int open_errno = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString suffix = QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
        part.setFileName(target.absoluteFilePath() + '.' + suffix + QStringLiteral(".part"));
        errno = 0;
        opened = part.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        open_errno = errno;
        if (opened || !part.exists())
            break;  // opened, or failed for a reason other than a name clash
    }
    if (!opened)
        throw os_file_error("Unable to open " + part.fileName(), open_errno, part.errorString());

    try {
        write_body(part);
        errno = 0;
        if (!part.flush()) {
            const int error = errno;
            throw os_file_error("Unable to write " + part.fileName(), error, part.errorString());
        }
#ifdef Q_OS_UNIX
        // The data reaches the disk before the name does: a crash never leaves a named
        // file that is empty or short (one fdatasync per file).
        if (::fdatasync(part.handle()) != 0) {
            const int error = errno;
            throw os_file_error("Unable to write " + part.fileName(), error, QString());
        }
#endif
        errno = 0;
        part.close();
        const int error = errno;
        if (part.error() != QFileDevice::NoError)
            throw os_file_error("Unable to close " + part.fileName(), error, part.errorString());

        // std::filesystem::rename replaces an existing target (QFile::rename refuses to).
        std::error_code ec;
        std::filesystem::rename(native_path(part.fileName()), native_path(target.absoluteFilePath()), ec);
        if (ec)
            throw os_file_error("Unable to rename " + part.fileName() + " to " + path, ec.value(), QString());
    } catch (...) {
        // A temporary that is never finished only takes room: on a full disk, the room
        // the next recording needs.
        part.close();
        QFile::remove(part.fileName());
        throw;
    }
}

}  // namespace tarvex
