#pragma once
// The LOCATION cell of a FRIENDS row when it shows a picture: a cell widget holding the
// flag and the location, or "Worldwide" and the globe.

#include <QString>

class QAbstractItemView;
class QWidget;

namespace tarvex {

// `flag`: the flag file of the friend's country, empty when there is none; then the row is
// worldwide and `globe` is the globe file (empty when missing). The content keeps the inset
// of the table's own cells, its text is painted as theirs are, and it elides with "…" in a
// narrow column.
QWidget* make_friend_location_cell(const QString& location, const QString& flag, const QString& globe,
                                   const QAbstractItemView* table);

}  // namespace tarvex
