#pragma once
// Where the program's file dialogs open. A dialog given no folder opens in the process's
// working directory (the source tree when started from it), so an export saved with the
// defaults landed there: each kind of dialog opens in the folder used last for it, or in
// the user's own folder for that kind of file.

#include "window/window_settings.h"

#include <QSettings>
#include <QString>

namespace tarvex {

enum class DialogFolder {
    Music,      // recordings exported
    Pictures,   // photos and channel pictures chosen
    Documents,  // logs exported
};

// The folder used last for this kind when it still exists, else the user's standard
// folder for it when that exists, else the home folder. Always absolute.
QString dialog_start_folder(const QSettings& settings, DialogFolder kind);
// The start folder with a suggested file name in it, for a save dialog.
QString dialog_start_path(const QSettings& settings, DialogFolder kind, const QString& file_name);
// Remembers the folder of a chosen file (or a chosen folder itself) for the next dialog
// of this kind; an empty choice (cancelled) changes nothing.
void remember_dialog_folder(QSettings& settings, DialogFolder kind, const QString& chosen, bool chosen_is_folder);

}  // namespace tarvex
