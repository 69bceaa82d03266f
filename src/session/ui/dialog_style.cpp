#include "session/ui/dialog_style.h"

#include "session/control_glyphs.h"
#include "session/ui_scale.h"

#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <algorithm>

namespace tarvex {

namespace {
// Qt's tooltip label sizes itself to one line of plain text and clips it at its
// maximum width. Called on each resize and show of the label: Qt sizes it again
// whenever it reuses it for another text.
void wrap_tooltip(QLabel* tip)
{
    if (tip->wordWrap()) {
        return;
    }
    // Without a sheet's max-width, about 60 characters of its font.
    const int limit = tip->maximumWidth() < QWIDGETSIZE_MAX ? tip->maximumWidth()
                                                            : tip->fontMetrics().averageCharWidth() * 60;
    if (tip->sizeHint().width() <= limit) {
        return;
    }
    tip->setWordWrap(true);
    QRect shown(tip->pos(), QSize(limit, tip->heightForWidth(limit)));
    // Placed for one line: the taller label stays on its screen.
    if (const QScreen* screen = tip->screen()) {
        const QRect area = screen->geometry();
        if (shown.bottom() > area.bottom()) {
            shown.moveBottom(area.bottom());
        }
        if (shown.right() > area.right()) {
            shown.moveRight(area.right());
        }
    }
    tip->setGeometry(shown);
}
}  // namespace

int InstantTooltipStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                    QStyleHintReturn* returnData) const
{
    if (hint == SH_ToolTip_WakeUpDelay) {
        return 0;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void InstantTooltipStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    // Qt's own tooltip label; each new one is polished once it is made.
    if (widget->inherits("QTipLabel")) {
        widget->installEventFilter(this);
    }
}

bool InstantTooltipStyle::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
        if (auto* tip = qobject_cast<QLabel*>(watched)) {
            wrap_tooltip(tip);
        }
    }
    return QProxyStyle::eventFilter(watched, event);
}

QString dialog_style_sheet()
{
    register_control_glyphs();
    auto s = [](int n) { return QString::number(scaled_px(n)) + QStringLiteral("px"); };
    // Like the window sheet, no text below 11px: at the smallest scales 11 design pixels
    // came out at 8, too small to read and taller in ink than the link button it sits in
    // (which keeps a little room above and below its letters for the same reason).
    auto font_px = [](int n) { return QString::number(std::max(11, scaled_px(n))) + QStringLiteral("px"); };
    QString css;
    css += QStringLiteral("* { font-family: \"Segoe UI\", \"Inter\", Arial, sans-serif; font-size: 13px; color: #1a1f35; }\n");
    css += QStringLiteral("QDialog { background: #f5f7fa; }\n");
    css += QStringLiteral("QWidget { background: #f5f7fa; color: #1a1f35; }\n");
    css += QStringLiteral("QLabel { background: transparent; color: #1a1f35; }\n");
    css += QStringLiteral("QLabel#PageTitle { color: #2563eb; font-size: %1; font-weight: 750; }\n").arg(font_px(20));
    css += QStringLiteral("QLabel#PageSubtitle { color: #64748b; }\n");
    css += QStringLiteral("QLabel#Logo { background: transparent; }\n");
    css += QStringLiteral(
               "QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox, QTextEdit, QPlainTextEdit { background: #ffffff; "
               "color: #1a1f35; border: 1px solid #d1d5db; border-radius: %1; padding: 0 %2; min-height: %3; "
               "selection-background-color: #2563eb; }\n")
               .arg(s(9), s(10), s(36));
    css += QStringLiteral("QLineEdit:focus, QComboBox:focus { border-color: #2563eb; }\n");
    css += QStringLiteral(
               "QPushButton#PrimaryButton { color: white; background: #2563eb; border: 1px solid #1d4ed8; "
               "border-radius: %1; font-weight: 650; min-height: %2; padding: 0 %3; }\n")
               .arg(s(9), s(38), s(14));
    css += QStringLiteral("QPushButton#PrimaryButton:hover { background: #1d4ed8; border-color: #1e40af; }\n");
    css += QStringLiteral(
               "QPushButton#PrimaryButton:pressed { background: #1e3a8a; border-color: #172554; padding-top: %1; }\n")
               .arg(s(2));
    css += QStringLiteral(
               "QPushButton#SecondaryButton { color: #1a1f35; background: #f3f4f6; border: 1px solid #d1d5db; "
               "border-radius: %1; font-weight: 650; min-height: %2; padding: 0 %3; }\n")
               .arg(s(9), s(38), s(14));
    css += QStringLiteral("QPushButton#SecondaryButton:hover { background: #e5e7eb; border-color: #9ca3af; }\n");
    css += QStringLiteral(
               "QPushButton#SecondaryButton:pressed { background: #cbd5e1; border-color: #64748b; padding-top: %1; }\n")
               .arg(s(2));
    css += QStringLiteral(
               "QPushButton#LinkButton { color: #2563eb; background: transparent; border: none; font-size: %1; "
               "padding: %2 0; }\n")
               .arg(font_px(11), s(3));
    // Every control of the sheet has a disabled look: a colour set here holds for every
    // state unless a :disabled rule says otherwise, so a disabled box looked enabled.
    css += QStringLiteral("*:disabled { color: #9ca3af; }\n");
    css += QStringLiteral("QLabel#PageTitle:disabled, QLabel#PageSubtitle:disabled { color: #9ca3af; }\n");
    css += QStringLiteral(
        "QLineEdit:disabled, QComboBox:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled, QTextEdit:disabled, "
        "QPlainTextEdit:disabled { color: #9ca3af; background: #f3f4f6; border-color: #e5e7eb; }\n");
    css += QStringLiteral("QPushButton:disabled { color: #9ca3af; background: #f3f4f6; border-color: #e5e7eb; }\n");
    css += QStringLiteral(
        "QPushButton#PrimaryButton:disabled, QPushButton#SecondaryButton:disabled { color: #9ca3af; "
        "background: #e5e7eb; border-color: #d1d5db; }\n");
    css += QStringLiteral("QPushButton#LinkButton:disabled { color: #9ca3af; background: transparent; }\n");
    css += QStringLiteral("QCheckBox { color: #1a1f35; spacing: %1; }\n").arg(s(8));
    css += QStringLiteral(
               "QCheckBox::indicator { width: %1; height: %1; border: 1px solid #d1d5db; border-radius: %2; "
               "background: #ffffff; }\n")
               .arg(s(17), s(4));
    css += QStringLiteral("QCheckBox::indicator:checked { background: #2563eb; border-color: #1d4ed8; image: url(%1); }\n")
               .arg(check_mark_url());
    css += QStringLiteral("QCheckBox:disabled { color: #9ca3af; }\n");
    css += QStringLiteral("QCheckBox::indicator:disabled { background: #f3f4f6; border-color: #e5e7eb; }\n");
    css += QStringLiteral("QCheckBox::indicator:checked:disabled { background: #cbd5e1; border-color: #cbd5e1; }\n");
    css += QStringLiteral("QGroupBox:disabled { color: #9ca3af; }\n");
    css += QStringLiteral("QComboBox::drop-down { border: none; width: %1; }\n").arg(s(24));
    css += QStringLiteral("QComboBox::down-arrow { image: url(%1); width: %2; height: %2; }\n")
               .arg(arrow_down_url(), s(14));
    css += QStringLiteral(
               "QSpinBox::up-button, QSpinBox::down-button, QDoubleSpinBox::up-button, QDoubleSpinBox::down-button "
               "{ width: %1; border: none; background: transparent; }\n")
               .arg(s(20));
    css += QStringLiteral("QSpinBox::up-arrow, QDoubleSpinBox::up-arrow { image: url(%1); width: %2; height: %2; }\n")
               .arg(arrow_up_url(), s(12));
    css += QStringLiteral(
               "QSpinBox::down-arrow, QDoubleSpinBox::down-arrow { image: url(%1); width: %2; height: %2; }\n")
               .arg(arrow_down_url(), s(12));
    css += QStringLiteral(
               "QGroupBox { color: #1a1f35; font-weight: 700; border: 1px solid #e2e8f0; border-radius: %1; "
               "margin-top: %2; padding: %3; }\n")
               .arg(s(10), s(10), s(12));
    css += QStringLiteral("QGroupBox::title { subcontrol-origin: margin; left: %1; padding: 0 %2; }\n").arg(s(12), s(4));
    // The thin bars of the window, for a dialog that scrolls on a small screen.
    css += QStringLiteral(
               "QScrollBar:vertical { width: %1; margin: %2; background: transparent; border: none; }\n"
               "QScrollBar::handle:vertical { background: #cbd5e1; border-radius: %3; min-height: %4; }\n"
               "QScrollBar::handle:vertical:hover { background: #94a3b8; }\n"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; border: none; }\n"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }\n")
               .arg(s(10), s(2), s(3), s(28));
    css += QStringLiteral(
               "QToolTip { color: #0f172a; background: #f8fafc; border: 1px solid #cbd5e1; font-weight: 700; "
               "padding: %1 %2; border-radius: %3; max-width: %4px; }\n")
               .arg(s(4), s(8), s(6))
               .arg(TOOLTIP_MAX_WIDTH_PX);
    return css;
}

}  // namespace tarvex
