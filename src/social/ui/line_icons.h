#pragma once
// Line icons of the profile popup's rows: the SVG file of a kind from the program's
// assets (assets/icons/profile) when it is there, else painted in the given colour.
// Drawn kinds: status, busy, users, logout; any other kind is a transparent picture.

#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

namespace tarvex {

inline const QString LINE_ICON_DEFAULT_COLOUR = QStringLiteral("#315b86");

// Cached per kind, colour text and size (pixels, already scaled by the caller).
QIcon line_icon(const QString& kind, const QString& colour = LINE_ICON_DEFAULT_COLOUR, int size = 24);
void paint_line_icon(QPainter& painter, const QRectF& rect, const QString& kind, const QString& colour);

}  // namespace tarvex
