#pragma once

#include <QProxyStyle>
#include <QString>

namespace tarvex {

// The light application-wide sheet for the sign-in dialog, message boxes and every
// window without a sheet of its own. Pixel values pass through scaled_px.
QString dialog_style_sheet();

// Shows tooltips without the usual wake-up delay.
class InstantTooltipStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

}  // namespace tarvex
