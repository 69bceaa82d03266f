#pragma once
// The brand logo and the password eye, drawn once here for every window.

#include <QIcon>
#include <QPixmap>
#include <QString>

class QLineEdit;

namespace tarvex {

// Folder of the program's asset files ("assets" beside the executable).
QString asset_path(const QString& relative);
// The worldwide channel's globe.
QString globe_path();

QPixmap _build_brand_pixmap(int size);
QIcon _password_visibility_icon(bool visible);
void _add_password_visibility_action(QLineEdit* field);

}  // namespace tarvex
