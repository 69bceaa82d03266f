#pragma once

#include <QString>
#include <QTextDocument>

namespace tarvex {

// A tooltip that shows an outside text as it is: Qt would render one that looks like markup.
inline QString plain_tooltip(const QString& text)
{
    return Qt::mightBeRichText(text) ? QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped()) : text;
}

}  // namespace tarvex
