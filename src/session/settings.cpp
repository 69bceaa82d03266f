#include "session/settings.h"

#include "session/constants.h"
#include "session/session_log.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>
#include <QTemporaryDir>
#include <cerrno>
#include <sys/stat.h>

namespace tarvex {

namespace {

QMutex run_store_mutex;
// Set while the settings file cannot be read: the store of this run stands in for it.
std::unique_ptr<QTemporaryDir> run_store_dir;

QString run_store_path()
{
    return run_store_dir->filePath(QStringLiteral("settings.ini"));
}

QString unreadable_cause(const QString& path, QSettings::Status status)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        return QStringLiteral("a folder is in its place");
    }
    if (status == QSettings::FormatError) {
        return QStringLiteral("it is not in the settings format");
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return file.errorString();
    }
    return QStringLiteral("it cannot be read");
}

// Qt reads a path that cannot be reached (a loop of symbolic links, a link through a
// file, a folder it may not search) as no file yet, and its first save then puts a plain
// file in place of the link or fails unseen: every setting would be lost without a word.
// Only a path that is truly not there (ENOENT, a link to a file still to be made
// included) counts as a first start.
std::optional<QString> unreachable_cause(const QString& path)
{
    struct stat target {};
    if (::stat(QFile::encodeName(path).constData(), &target) == 0) {
        return std::nullopt;
    }
    const int error = errno;
    if (error == ENOENT) {
        return std::nullopt;
    }
    if (error == ELOOP) {
        return QStringLiteral("its symbolic links lead round in a loop");
    }
    const QFileInfo info(path);
    if (info.isSymLink()) {
        return QStringLiteral("it links to %1, which cannot be reached: %2")
            .arg(info.symLinkTarget(), qt_error_string(error));
    }
    return qt_error_string(error);
}

}  // namespace

std::unique_ptr<QSettings> open_settings()
{
    QMutexLocker lock(&run_store_mutex);
    if (run_store_dir) {
        return std::make_unique<QSettings>(run_store_path(), QSettings::IniFormat);
    }
    return std::make_unique<QSettings>(APP_NAME, SETTINGS_APPLICATION);
}

std::optional<SettingsFileProblem> check_settings_file()
{
    QMutexLocker lock(&run_store_mutex);
    run_store_dir.reset();
    // Nothing is set on this handle, so it never writes the file back.
    QSettings file(APP_NAME, SETTINGS_APPLICATION);
    // Sections are parsed when first asked for: all of them now, so a damaged one shows.
    const QStringList readable = file.allKeys();
    const std::optional<QString> unreachable = unreachable_cause(file.fileName());
    if (!unreachable && file.status() == QSettings::NoError) {
        return std::nullopt;
    }
    SettingsFileProblem problem{file.fileName(),
                                unreachable ? *unreachable : unreadable_cause(file.fileName(), file.status())};
    auto dir = std::make_unique<QTemporaryDir>();
    if (dir->isValid()) {
        run_store_dir = std::move(dir);
        QSettings run_store(run_store_path(), QSettings::IniFormat);
        for (const QString& key : readable) {
            run_store.setValue(key, file.value(key));
        }
        run_store.sync();
    }
    qCWarning(session_log).noquote() << QStringLiteral(
                                            "The settings file %1 cannot be read (%2): it is left as it is, "
                                            "and settings changed in this run are not saved")
                                            .arg(problem.path, problem.cause);
    return problem;
}

QString settings_file_problem_text(const SettingsFileProblem& problem)
{
    return QStringLiteral("Tarvex cannot read its settings file, so settings you change now will not be saved "
                          "and the file is left as it is.\n\n%1: %2.")
        .arg(problem.path, problem.cause);
}

void store_setting(QSettings& settings, const QString& key, const QVariant& value)
{
    // Of the same type only: QVariant finds the text "abc" equal to the number 0.
    const QVariant stored = settings.value(key);
    if (!value.isValid() || stored.metaType() != value.metaType() || stored != value) {
        settings.setValue(key, value);
    }
}

void remove_setting(QSettings& settings, const QString& key)
{
    if (settings.contains(key)) {
        settings.remove(key);
    }
}

namespace {
QJsonDocument read_json(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    if (!value.isValid()) {
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8(), &error);
    return error.error == QJsonParseError::NoError ? doc : QJsonDocument();
}
}  // namespace

QJsonObject read_json_object_setting(const QSettings& settings, const QString& key)
{
    const QJsonDocument doc = read_json(settings, key);
    return doc.isObject() ? doc.object() : QJsonObject();
}

QJsonArray read_json_array_setting(const QSettings& settings, const QString& key)
{
    const QJsonDocument doc = read_json(settings, key);
    return doc.isArray() ? doc.array() : QJsonArray();
}

QStringList read_json_text_list_setting(const QSettings& settings, const QString& key)
{
    QStringList texts;
    for (const QJsonValue& entry : read_json_array_setting(settings, key)) {
        QString text;
        if (entry.isString()) {
            text = entry.toString();
        } else if (entry.isDouble()) {
            text = QString::number(entry.toDouble(), 'g', 17);
        }
        text = text.trimmed();
        if (!text.isEmpty()) {
            texts << text;
        }
    }
    return texts;
}

void write_json_setting(QSettings& settings, const QString& key, const QJsonObject& value)
{
    settings.setValue(key, QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact)));
}

void write_json_setting(QSettings& settings, const QString& key, const QJsonArray& value)
{
    settings.setValue(key, QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact)));
}

}  // namespace tarvex
