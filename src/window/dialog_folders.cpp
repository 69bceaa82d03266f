/*
 * Picks the folder where a file dialog opens and stores the one the user chose. key_of and
 * location_of map a dialog kind to its settings key and standard folder, so reading and
 * remembering use the same key. A stored path is checked again when a start folder is asked for,
 * because the folder may have gone since.
 */
#include "window/dialog_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tarvex {

namespace {
const QString& key_of(DialogFolder kind)
{
    switch (kind) {
    case DialogFolder::Music:
        return keys::DIALOG_LAST_MUSIC_FOLDER;
    case DialogFolder::Pictures:
        return keys::DIALOG_LAST_PICTURES_FOLDER;
    case DialogFolder::Documents:
        break;
    }
    return keys::DIALOG_LAST_DOCUMENTS_FOLDER;
}

QStandardPaths::StandardLocation location_of(DialogFolder kind)
{
    switch (kind) {
    case DialogFolder::Music:
        return QStandardPaths::MusicLocation;
    case DialogFolder::Pictures:
        return QStandardPaths::PicturesLocation;
    case DialogFolder::Documents:
        break;
    }
    return QStandardPaths::DocumentsLocation;
}

bool is_folder(const QString& path)
{
    // A relative path would be resolved against the working directory, so it is refused; the empty
    // text of a missing setting is refused too.
    return !path.isEmpty() && QDir::isAbsolutePath(path) && QFileInfo(path).isDir();
}
}  // namespace

QString dialog_start_folder(const QSettings& settings, DialogFolder kind)
{
    const QString last = settings.value(key_of(kind)).toString();
    if (is_folder(last)) {
        return QDir::cleanPath(last);
    }
    const QString standard = QStandardPaths::writableLocation(location_of(kind));
    if (is_folder(standard)) {
        return QDir::cleanPath(standard);
    }
    return QDir::homePath();
}

QString dialog_start_path(const QSettings& settings, DialogFolder kind, const QString& file_name)
{
    return QDir(dialog_start_folder(settings, kind)).filePath(file_name);
}

void remember_dialog_folder(QSettings& settings, DialogFolder kind, const QString& chosen, bool chosen_is_folder)
{
    if (chosen.isEmpty()) {
        return;
    }
    // Works on the path text, so a file about to be saved need not exist.
    const QString folder = chosen_is_folder ? chosen : QFileInfo(chosen).absolutePath();
    // Made absolute before storing, or is_folder would refuse it next time; cleaning turns
    // "/a/b/../c" into "/a/c".
    settings.setValue(key_of(kind), QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
}

}  // namespace tarvex
