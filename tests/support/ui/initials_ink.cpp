/*
 * Switches the application's font for drawing tests and measures where blue letter pixels lie in
 * the resulting picture. Both measuring functions clip the area to the image and share one colour
 * test, so a pixel that counts as ink for one counts for the other.
 */
#include "support/ui/initials_ink.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <cmath>
#include <optional>

namespace tarvex::test {

void use_font_family(const QString& family)
{
    static std::optional<QFont> before;
    // Saved on the first call only, so later switches cannot overwrite the font to be restored.
    if (!before) {
        before = QApplication::font();
    }
    // Substitutions accumulate in order, so without this the family of an earlier call would still
    // be tried first.
    QFont::removeSubstitutions(QStringLiteral("Segoe UI"));
    if (family.isEmpty()) {
        QApplication::setFont(*before);
        return;
    }
    QFont::insertSubstitution(QStringLiteral("Segoe UI"), family);
    QFont font(family);
    font.setPointSizeF(9.0);
    QApplication::setFont(font);
}

// The letter colour is red 29, green 78, blue 216 and passes, as 216 exceeds 118; the disc
// "#dbeafe" has red 219 and fails.
bool is_initials_ink(const QColor& colour)
{
    // The letters are "#1d4ed8" on "#eff6ff" or "#dbeafe": much less red than either, and
    // far more blue than green, which a green badge is not.
    return colour.alpha() > 64 && colour.red() < 170 && colour.blue() > colour.green() + 40;
}

int count_initials_ink(const QImage& image, const QRect& area)
{
    int count = 0;
    // An area wholly off the image gives an empty rectangle, and the loops then do not run.
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            count += is_initials_ink(image.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return count;
}

QString ink_outside_circle(const QImage& image, const QRect& area, const QPointF& centre, double radius)
{
    const QRect inside = area & image.rect();
    int outside = 0;
    QString first;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // Measures from the pixel's middle, hence the half: pixel (10, 10) is at distance 0
            // from a centre of (10.5, 10.5).
            const double distance = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y());
            if (distance > radius && is_initials_ink(image.pixelColor(x, y))) {
                if (outside++ == 0) {
                    first = QStringLiteral("(%1, %2) at %3 from the centre, radius %4")
                                .arg(x).arg(y).arg(distance, 0, 'f', 1).arg(radius, 0, 'f', 1);
                }
            }
        }
    }
    return outside == 0 ? QString() : QStringLiteral("%1 ink pixels outside the circle, first %2").arg(outside).arg(first);
}

}  // namespace tarvex::test
