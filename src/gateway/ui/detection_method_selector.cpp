#include "gateway/ui/detection_method_selector.h"

namespace tarvex {

DetectionMethodSelector::DetectionMethodSelector(QWidget* parent) : QWidget(parent) {}

QString DetectionMethodSelector::currentData() const
{
    return value_.isEmpty() ? QStringLiteral("Manual") : value_;
}

void DetectionMethodSelector::setCurrentData(const QString& value)
{
    if (value == value_) {
        return;
    }
    value_ = value;
    emit currentTextChanged(currentData());
}

}  // namespace tarvex
