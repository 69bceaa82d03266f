#pragma once
// What a user would see cut: button, check box, tab or one-line label text that does not fit
// its widget. Labels and buttons whose own code elides them carry the property "elides" and
// are left out.

#include <QString>
#include <QStringList>

class QWidget;

namespace tarvex::test {

// Descriptions of the visible widgets under `top` whose text does not fit, one per widget.
QStringList cut_texts(QWidget* top);

// The style sheet `css` with every font family list replaced by `family` alone, so a test can
// lay the window out as a desktop whose sans-serif font is that family would.
QString with_font_family(QString css, const QString& family);

// The sans-serif families of the desktops the program meets; scripts/setup installs them all,
// so the checks are the same on every machine.
QStringList desktop_families();

// Makes the application's style sheet family lists and the fonts the code names resolve to
// `family`; false when that family is not installed. restore_family() undoes it.
bool use_family(const QString& family);
void restore_family();

}  // namespace tarvex::test
