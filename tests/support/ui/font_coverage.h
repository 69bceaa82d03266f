#pragma once
// Characters a desktop font may lack: a text shown by the program must draw with the
// desktop's own sans-serif family, whichever of the common ones it is, without a fallback
// font that many desktops do not have.

#include <QString>
#include <QStringList>

class QWidget;

namespace tarvex::test {

// The sans-serif families of the desktops the program meets (scripts/setup installs them).
QStringList desktop_families();

// The characters of `text` that `family` has no glyph for, as "U+XXXX" names; line breaks
// and other control characters are left out.
QStringList missing_characters(const QString& text, const QString& family);

// For every visible label, button and tab text under `top`: "<text>: <family> lacks U+XXXX"
// for each desktop family that cannot draw a character of it.
QStringList texts_missing_glyphs(QWidget* top);

}  // namespace tarvex::test
