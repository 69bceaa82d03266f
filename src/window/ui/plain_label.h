#pragma once
// Labels that show their text as written, never as markup: much of what they show comes
// from the server or other stations.

#include <QLabel>
#include <QString>

namespace tarvex {

inline QLabel* plain_label(const QString& text, QWidget* parent = nullptr, const QString& object_name = QString())
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (!object_name.isEmpty()) {
        label->setObjectName(object_name);
    }
    return label;
}

}  // namespace tarvex
