#pragma once

#include <QString>

namespace tarvex {

// A text for a button, tab or menu entry shown as written: Qt takes a single "&" there
// as the mark of a shortcut letter, dropping it and underlining the next character.
inline QString literal_ampersands(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace tarvex

namespace tarvex {

// What Qt shows of such a label: "&&" as one "&", a lone "&" left out. For the places
// that show the label elsewhere, as a tooltip does.
inline QString label_as_shown(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
        }
        shown.append(text.at(i));
    }
    return shown;
}

}  // namespace tarvex
