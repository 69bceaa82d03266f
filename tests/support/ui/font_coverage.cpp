/*
 * Gathers the texts that widgets under a window show and tests their characters against each
 * desktop family, reporting one line per text and family that falls short. texts_missing_glyphs
 * collects first, then hands each text to missing_characters, which keeps one raw font per family
 * for the life of the process. Loading those fonts needs a running QGuiApplication.
 */
#include "support/ui/font_coverage.h"

#include <QAbstractButton>
#include <QFont>
#include <QHash>
#include <QLabel>
#include <QRawFont>
#include <QTabBar>
#include <QWidget>

namespace tarvex::test {

QStringList desktop_families()
{
    return {QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
            QStringLiteral("Nimbus Sans")};
}

QStringList missing_characters(const QString& text, const QString& family)
{
    // The family's own font file, never a fallback.
    static QHash<QString, QRawFont> fonts;
    if (!fonts.contains(family)) {
        fonts.insert(family, QRawFont::fromFont(QFont(family)));
    }
    const QRawFont& font = fonts[family];
    QStringList missing;
    for (const char32_t cp : text.toUcs4()) {
        // Skips the C0 controls, DEL and the C1 range up to 0x9F; the no-break space at 0xA0 is
        // checked.
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
            continue;
        }
        if (!font.supportsCharacter(uint(cp))) {
            // Four digits is a minimum width: 0xE9 becomes U+00E9, while 0x1F600 keeps all five as
            // U+1F600.
            const QString name = QStringLiteral("U+%1").arg(uint(cp), 4, 16, QLatin1Char('0')).toUpper();
            if (!missing.contains(name)) {
                missing << name;
            }
        }
    }
    return missing;
}

QStringList texts_missing_glyphs(QWidget* top)
{
    QStringList texts;
    for (QWidget* widget : top->findChildren<QWidget*>()) {
        // Judged relative to top, so a window that was never shown still has its texts checked.
        if (!widget->isVisibleTo(top)) {
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            texts << label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            texts << button->text();
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                texts << tabs->tabText(i);
            }
        }
    }
    QStringList faults;
    for (const QString& text : std::as_const(texts)) {
        for (const QString& family : desktop_families()) {
            const QStringList missing = missing_characters(text, family);
            if (!missing.isEmpty()) {
                faults << QStringLiteral("%1: %2 lacks %3").arg(text, family, missing.join(QLatin1Char(' ')));
            }
        }
    }
    return faults;
}

}  // namespace tarvex::test
