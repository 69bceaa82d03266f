#pragma once
// When each station's profile photo was last asked for, and the photo file to show for it,
// in a file of their own written off the UI thread. A busy channel holds one check time
// and often one photo per station seen; in the settings file every write rewrote them all
// on the UI thread (tens of milliseconds at 5000, and a disk flush), and a channel whose
// photos kept arriving wrote it for each. Keys and values are those the settings file
// held ("profile/avatar_checked/<callsign>" = wall time, "profile/avatar/<callsign>" =
// the photo's path).

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariant>
#include <memory>
#include <optional>

namespace tarvex {

// An INI file beside the settings (DesktopClientPhotoChecks.ini in the user's folder).
QString default_photo_check_file_path();
// The key prefixes (each ending in "/") the file keeps: check times, photo paths.
QStringList photo_check_file_prefixes();

class PhotoCheckFile {
public:
    // Reads what `path` holds (nothing when it does not exist yet).
    explicit PhotoCheckFile(QString path);
    // Waits for a write under way; what changed since is written before it returns.
    ~PhotoCheckFile();
    PhotoCheckFile(const PhotoCheckFile&) = delete;
    PhotoCheckFile& operator=(const PhotoCheckFile&) = delete;

    QString path() const { return path_; }
    // Invalid when the key has no value here.
    QVariant value(const QString& key) const { return values_.value(key); }
    bool contains(const QString& key) const { return values_.contains(key); }
    // An invalid value removes the key.
    void set(const QString& key, const QVariant& value);
    // Writes the values as they are now, on a worker; a write not yet begun is replaced
    // by a newer one. Nothing is written when nothing changed.
    void write();
    // Until every write asked for is on disk.
    void wait();

private:
    struct Pending {
        QMutex mutex;
        std::optional<QHash<QString, QVariant>> next;
    };
    static void write_file(const QString& path, const QHash<QString, QVariant>& values);

    QString path_;
    QHash<QString, QVariant> values_;
    bool changed_ = false;
    std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
    QThreadPool writer_;
};

}  // namespace tarvex
