#pragma once

#include <QProxyStyle>
#include <QString>

namespace tarvex {

// The light application-wide sheet for the sign-in dialog, message boxes and every
// window without a sheet of its own. Pixel values pass through scaled_px.
QString dialog_style_sheet();

// Shows tooltips without the usual wake-up delay, and wraps every tooltip to the
// width its style sheet allows (max-width of QToolTip): Qt wraps only rich text, so a
// long plain tooltip came out as one line across half the screen.
class InstantTooltipStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The widest a tooltip is drawn, in pixels of the dialog sheet (the window sheet
// scales its own).
inline constexpr int TOOLTIP_MAX_WIDTH_PX = 360;

}  // namespace tarvex
