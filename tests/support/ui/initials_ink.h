#pragma once
// Checks of drawn avatar initials: the font family to draw them with (the families are
// desktop_families() of font_coverage.h), and where the initials' blue ink lies in a picture.

#include "support/ui/font_coverage.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QStringList>

namespace tarvex::test {

// Makes `family` the application's font and what the code's "Segoe UI" resolves to; an
// empty family restores the font that was in use before the first call.
void use_font_family(const QString& family);

// A pixel of the initials' blue letters (or their antialiased edge), not of the pale disc
// or square, its outline, a white, green or amber badge or the row's background.
bool is_initials_ink(const QColor& colour);

// The number of ink pixels in `area` of the picture.
int count_initials_ink(const QImage& image, const QRect& area);

// Ink pixels of `area` whose centre lies farther than `radius` from `centre`, described
// for a failure message ("" when there are none).
QString ink_outside_circle(const QImage& image, const QRect& area, const QPointF& centre, double radius);

}  // namespace tarvex::test
