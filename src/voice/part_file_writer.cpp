#include "voice/part_file_writer.h"

#include "voice/recording_errors.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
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

std::string text(const QString& s)
{
    return s.toStdString();
}

}  // namespace

void write_all(QFile& file, const char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.write(data + done, size - done);
        if (n <= 0)
            throw RecordingFileError(text("Unable to write " + file.fileName() + ": " + file.errorString()));
        done += n;
    }
}

void write_through_part_file(const QString& path, const std::function<void(QFile&)>& write_body)
{
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    if (!QDir().mkpath(folder))
        throw RecordingFileError(text("Unable to create folder " + folder));

    // A name of its own per write: two writers of one path never share a temporary.
    QFile part;
    bool opened = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString suffix = QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
        part.setFileName(target.absoluteFilePath() + '.' + suffix + QStringLiteral(".part"));
        opened = part.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        if (opened || !part.exists())
            break;  // opened, or failed for a reason other than a name clash
    }
    if (!opened)
        throw RecordingFileError(text("Unable to open " + part.fileName() + ": " + part.errorString()));

    write_body(part);
    if (!part.flush())
        throw RecordingFileError(text("Unable to write " + part.fileName() + ": " + part.errorString()));
#ifdef Q_OS_UNIX
    // The data reaches the disk before the name does: a crash never leaves a named
    // file that is empty or short (one fdatasync per file).
    if (::fdatasync(part.handle()) != 0)
        throw RecordingFileError(text("Unable to write " + part.fileName() + ": ") + std::strerror(errno));
#endif
    part.close();
    if (part.error() != QFileDevice::NoError)
        throw RecordingFileError(text("Unable to close " + part.fileName() + ": " + part.errorString()));

    // std::filesystem::rename replaces an existing target (QFile::rename refuses to).
    std::error_code ec;
    std::filesystem::rename(native_path(part.fileName()), native_path(target.absoluteFilePath()), ec);
    if (ec)
        throw RecordingFileError(text("Unable to rename " + part.fileName() + " to " + path + ": ")
                                 + ec.message());
}

}  // namespace tarvex
