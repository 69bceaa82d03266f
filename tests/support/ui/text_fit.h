#pragma once
// What a user would see cut: button, check box, tab or one-line label text that does not fit
// its widget. Labels and buttons whose own code elides them carry the property "elides" and
// are left out of the width checks; the letters of the line such a label shows, and those of
// a label whose height is fixed, must still show whole from top to bottom.

#include "support/ui/font_coverage.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace tarvex::test {

// Descriptions of the visible widgets under `top` whose text does not fit, one per widget.
QStringList cut_texts(QWidget* top);

// Descriptions of the visible buttons, labels and tabs under `top` whose text holds a symbol
// (arrow, check mark, shape, sign) that the widget's own font lacks, so that whichever
// fallback font a desktop has draws it, or nothing does. Emoji are left out: they come from the
// colour emoji font on purpose.
QStringList borrowed_symbols(QWidget* top);

// The style sheet `css` with every font family list replaced by `family` alone, so a test can
// lay the window out as a desktop whose sans-serif font is that family would.
QString with_font_family(QString css, const QString& family);

// desktop_families(): the sans-serif families the checks run over (font_coverage.h).

// Makes the application's style sheet family lists and the fonts the code names resolve to
// `family`; false when that family is not installed. restore_family() undoes it.
bool use_family(const QString& family);
void restore_family();

// Delivers the window system's events and every posted layout request under `top` until a
// round moves no visible widget: a resize reaches nested layouts over several event rounds,
// more of them on a busy machine than a short wait allows.
void settle_layouts(QWidget* top);

}  // namespace tarvex::test
