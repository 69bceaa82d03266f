/*
 * Keeps the check times and photo paths in a hash in memory, so that reads and changes after
 * construction never touch the disk. The constructor loads the hash, set() alters it and marks it
 * changed, and write() leaves a snapshot in the mutex-guarded slot of `pending_`, which a
 * one-thread pool empties before it writes the file. Only that slot is shared with the worker:
 * `values_` and `changed_` have no lock, so the calls on one object belong on one thread.
 */
#include "channels/photo_check_file.h"

#include "channels/channel_settings.h"
#include "session/constants.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace tarvex {

QStringList photo_check_file_prefixes()
{
    return {keys::PROFILE_AVATAR_CHECKED_PREFIX, keys::PROFILE_AVATAR_PATH_PREFIX};
}

QString default_photo_check_file_path()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, APP_NAME, SETTINGS_APPLICATION + "PhotoChecks").fileName();
}

PhotoCheckFile::PhotoCheckFile(QString path) : path_(std::move(path))
{
    writer_.setMaxThreadCount(1);  // one write at a time, in the order asked
    writer_.setObjectName(QStringLiteral("TarvexPhotoChecks"));
    if (!QFileInfo::exists(path_)) {
        return;
    }
    QSettings file(path_, QSettings::IniFormat);
    for (const QString& prefix : photo_check_file_prefixes()) {
        // beginGroup() takes the name without its ending slash, and allKeys() then gives names
        // relative to the group, so the prefix is put back to rebuild the full key.
        file.beginGroup(prefix.chopped(1));
        const QStringList keys = file.allKeys();  // a callsign with a slash makes a group
        values_.reserve(values_.size() + keys.size());
        for (const QString& key : keys) {
            values_.insert(prefix + key, file.value(key));
        }
        file.endGroup();
    }
}

PhotoCheckFile::~PhotoCheckFile()
{
    write();
    wait();
}

void PhotoCheckFile::set(const QString& key, const QVariant& value)
{
    if (value.isValid()) {
        values_.insert(key, value);
    } else if (!values_.remove(key)) {
        return;
    }
    changed_ = true;
}

void PhotoCheckFile::write()
{
    if (!changed_) {
        return;
    }
    changed_ = false;
    bool queued = false;
    {
        const QMutexLocker lock(&pending_->mutex);
        queued = pending_->next.has_value();
        pending_->next = values_;  // shared until either side changes
    }
    if (queued) {
        return;  // the write already waiting takes this newer copy
    }
    // The task holds its own share of the slot and a copy of the path, and so reads no member of
    // this object.
    writer_.start([pending = pending_, path = path_]() {
        std::optional<QHash<QString, QVariant>> values;
        {
            const QMutexLocker lock(&pending->mutex);
            values.swap(pending->next);
        }
        if (values) {
            write_file(path, *values);
        }
    });
}

void PhotoCheckFile::wait()
{
    writer_.waitForDone();
}

void PhotoCheckFile::write_file(const QString& path, const QHash<QString, QVariant>& values)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings file(path, QSettings::IniFormat);
    // Drops what the file held before, or keys removed from the hash would come back at the next
    // load.
    file.clear();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        file.setValue(it.key(), it.value());
    }
    file.sync();
}

}  // namespace tarvex
