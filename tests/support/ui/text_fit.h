#pragma once
// What a user would see cut: button, check box, tab or one-line label text that does not fit
// its widget. Labels whose own code elides them carry the property "elides" and are left out.

#include <QString>
#include <QStringList>

class QWidget;

namespace tarvex::test {

// Descriptions of the visible widgets under `top` whose text does not fit, one per widget.
QStringList cut_texts(QWidget* top);

// The style sheet `css` with every font family list replaced by `family` alone, so a test can
// lay the window out as a desktop whose sans-serif font is that family would.
QString with_font_family(QString css, const QString& family);

}  // namespace tarvex::test
