/*
 * Builds the main window's style sheet in steps: RULES holds the Qt style sheet at its design
 * sizes, window_style_sheet_text puts the glyph image URLs in place of the upper-case tokens, and
 * scale_style_sheet multiplies the pixel lengths and then lifts small font sizes to a floor.
 * window_style_sheet runs these steps in that order with UI_SCALE. Apart from the two compiled
 * patterns nothing is cached, so a call repeats the work. Scaling must start from the unscaled
 * text, because a second run over its own result would multiply the lengths again.
 */
#include "window/window_style_sheet.h"

#include "session/control_glyphs.h"
#include "session/constants.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {
// Smallest font size, in pixels, that a font-size rule may end with. It is applied after scaling
// and also holds at scale 1: the rules written with 10px, such as those for VersionLabel and
// FieldLabel, come out at 11px. At a scale of 1.25 the same 10px becomes 12 and the floor has no
// effect.
constexpr int MIN_FONT_PX = 11;

// Lengths are unscaled pixels. A selector such as QWidget#PageTitle matches the objectName, so a
// renamed widget loses its look without an error. Between rules of equal specificity the later one
// wins, hence OwnChatBubble's own colours stand after the rule it shares with ChatBubble.
// SecondaryButton's pressed padding is its resting padding plus 2px (0 and 17px become 2px and
// 19px), which nudges the label; change both together. Selectors on properties such as pttState
// may need the widget repolished after the property changes. In GatewayPTTTestButton, border-left
// must follow border, which sets all four sides.
const char* const RULES = R"CSS(
* { font-family: "Segoe UI", "Inter", Arial, sans-serif; font-size: 13px; }
QMainWindow, QWidget#CentralWidget, QWidget#Page, QWidget#Pages, QWidget#ChatContainer { color: #1a1f35; background: #f5f7fa; }
QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox { min-height: 38px; color: #1a1f35; background: #ffffff; border: 1px solid #d1d5db; border-radius: 9px; padding: 0 12px; selection-background-color: #2563eb; }
QLineEdit:focus, QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus { border: 1px solid #2563eb; }
QSpinBox::up-button, QSpinBox::down-button, QDoubleSpinBox::up-button, QDoubleSpinBox::down-button { width: 20px; border: none; background: transparent; }
QSpinBox::up-arrow, QDoubleSpinBox::up-arrow { image: url(ARROW_UP_URL); width: 12px; height: 12px; }
QSpinBox::down-arrow, QDoubleSpinBox::down-arrow { image: url(ARROW_DOWN_URL); width: 12px; height: 12px; }
QComboBox::drop-down { border: none; width: 24px; }
QComboBox::down-arrow { image: url(ARROW_DOWN_URL); width: 14px; height: 14px; }
QPushButton:pressed { color: #0f172a; background: #dbe4f0; border: 2px solid #64748b; padding-top: 2px; padding-left: 2px; }
QToolButton:pressed { background: #cbd5e1; border: 2px solid #64748b; padding-top: 2px; padding-left: 2px; }
QPushButton:disabled { color: #9ca3af; background: #f3f4f6; border-color: #e5e7eb; }
QMenu { color: #1a1f35; background: #ffffff; border: 1px solid #b8c4d4; padding: 4px 0; }
QMenu::item { padding: 6px 24px 6px 24px; background: transparent; }
QMenu::item:selected { color: #1d4ed8; background: #e8f1ff; }
QMenu::item:disabled { color: #9ca3af; }
QMenu::separator { height: 1px; background: #e5e7eb; margin: 4px 10px; }
QMenu#ReactionMenu { font-family: "Noto Color Emoji", "Segoe UI"; font-size: 26px; }
QMenu#ReactionMenu::item { padding: 4px 14px; }
QCheckBox { color: #1a1f35; spacing: 9px; background: transparent; }
QCheckBox::indicator { width: 17px; height: 17px; border: 1px solid #d1d5db; border-radius: 4px; background: #ffffff; }
QCheckBox::indicator:checked { background: #2563eb; border: 1px solid #1d4ed8; image: url(CHECK_MARK_URL); }
QSlider::groove:horizontal { height: 6px; background: #e5e7eb; border-radius: 3px; }
QSlider::handle:horizontal { width: 17px; margin: -6px 0; background: #2563eb; border-radius: 8px; }
QTableView { color: #1e293b; background: #ffffff; border: 1px solid #dbe3ef; border-radius: 10px; gridline-color: #e5e7eb; selection-color: #1e3a8a; selection-background-color: #dbeafe; }
QTableView::item:selected { color: #0f172a; background: #dbeafe; }
QTableView::item:selected:active { color: #0f172a; background: #bfdbfe; }
QHeaderView::section { color: #475569; background: #f8fafc; border: none; border-bottom: 1px solid #dbe3ef; padding: 8px; font-weight: 700; }
QTabWidget::pane { border: 1px solid #e2e8f0; border-radius: 12px; background: #ffffff; top: -1px; }
QTabBar::tab { color: #64748b; background: #f3f4f6; padding: 10px 16px; margin-right: 3px; border-top-left-radius: 8px; border-top-right-radius: 8px; }
QTabBar::tab:selected { color: #2563eb; background: #ffffff; font-weight: 700; }
QGroupBox { color: #1a1f35; font-weight: 700; border: 1px solid #e2e8f0; border-radius: 12px; margin-top: 12px; padding: 14px; }
QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0 6px; }
QPlainTextEdit { color: #d1fae5; background: #0f172a; border-radius: 10px; padding: 8px; font-family: Consolas, monospace; }
QProgressBar { border: 1px solid #d1d5db; border-radius: 6px; text-align: center; background: #f3f4f6; }
QProgressBar::chunk { background: #22c55e; border-radius: 5px; }
QScrollBar:vertical { width: 10px; margin: 2px; background: transparent; border: none; }
QScrollBar:horizontal { height: 10px; margin: 2px; background: transparent; border: none; }
QScrollBar::handle:vertical { background: #cbd5e1; border-radius: 5px; min-height: 28px; }
QScrollBar::handle:horizontal { background: #cbd5e1; border-radius: 5px; min-width: 28px; }
QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover { background: #94a3b8; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QAbstractScrollArea::corner { background: transparent; }
QToolTip { color: #0f172a; background: #f8fafc; border: 1px solid #cbd5e1; font-weight: 700; padding: 4px 8px; border-radius: 6px; max-width: 360px; }
QPushButton#PrimaryButton, QPushButton#SecondaryButton, QPushButton#DangerButton { min-height: 38px; padding: 0 17px; border-radius: 9px; font-weight: 650; }
QPushButton#PrimaryButton { color: #ffffff; background: #2563eb; border: 1px solid #1d4ed8; }
QPushButton#PrimaryButton:hover { background: #1d4ed8; border: 1px solid #1e40af; }
QPushButton#PrimaryButton:pressed { background: #1e3a8a; border: 2px solid #172554; padding-top: 2px; padding-left: 19px; }
QPushButton#PrimaryButton:disabled { color: #9ca3af; background: #e5e7eb; border: 1px solid #d1d5db; }
QPushButton#SecondaryButton { color: #1a1f35; background: #f3f4f6; border: 1px solid #d1d5db; }
QPushButton#SecondaryButton:hover { background: #e5e7eb; border: 1px solid #9ca3af; }
QPushButton#SecondaryButton:pressed { background: #cbd5e1; border: 2px solid #64748b; padding-top: 2px; padding-left: 19px; }
QPushButton#SecondaryButton:checked { color: #ffffff; background: #2563eb; border: 1px solid #1d4ed8; font-weight: 750; }
QPushButton#SecondaryButton:checked:hover { background: #1d4ed8; border: 1px solid #1e40af; }
QPushButton#DangerButton { color: #ffffff; background: #dc2626; border: 1px solid #b91c1c; }
QPushButton#DangerButton:pressed { background: #7f1d1d; border: 2px solid #450a0a; padding-top: 2px; padding-left: 19px; }
QPushButton#LinkButton { color: #2563eb; background: transparent; border: none; font-size: 11px; }
QPushButton#LinkButton:pressed { color: #1e3a8a; background: #dbeafe; padding-top: 2px; padding-left: 2px; }
QWidget#Sidebar { background: #ffffff; border-right: 1px solid #e2e8f0; }
QWidget#Logo { background: transparent; }
QWidget#BrandMotto { color: #1f2937; background: transparent; font-size: 12px; font-weight: 750; }
QWidget#VersionLabel { color: #64748b; font-size: 10px; font-weight: 700; }
QPushButton[nav="true"] { min-height: 56px; text-align: left; color: #374151; background: transparent; border: none; border-radius: 12px; padding: 0 10px 0 6px; font-size: 26px; font-weight: 750; }
QPushButton[nav="true"]:hover { color: #1f2937; background: #f1f5f9; }
QPushButton[nav="true"]:pressed { color: #111827; background: #dbeafe; padding-top: 2px; padding-left: 8px; }
QPushButton[nav="true"]:checked { color: #111827; background: #eff6ff; border-left: 5px solid #2563eb; font-weight: 800; }
QPushButton[nav="true"][gatewayUnavailable="true"] { color: #94a3b8; background: #f1f5f9; }
QPushButton[nav="true"][gatewayUnavailable="true"]:hover { color: #64748b; background: #e2e8f0; }
QWidget#SidebarStatus { background: #f8fafc; border: 1px solid #e2e8f0; border-radius: 12px; }
QWidget#SidebarStatus[connectionState="online"] { background: #d1fae5; border: 2px solid #22c55e; }
QWidget#SidebarStatusDetail, QWidget#PageSubtitle, QWidget#ChatTime { color: #64748b; }
QToolButton#ProfileButton { color: #1e293b; background: #f8fafc; border: 1px solid #dbe3ef; border-radius: 10px; padding: 10px 12px; text-align: left; font-weight: 700; }
QToolButton#ProfileButton:hover { background: #eef4ff; border: 1px solid #bfdbfe; }
QWidget#PageTitle { color: #1a1f35; font-size: 26px; font-weight: 750; }
QWidget#PanelCard { background: #ffffff; border: 1px solid #e2e8f0; border-radius: 15px; }
QWidget#FieldRow { background: transparent; }
QWidget#SectionEyebrow, QWidget#FieldLabel { color: #64748b; font-size: 10px; font-weight: 750; }
QWidget#AnnouncementBanner { background: #e8f3fd; border-bottom: 1px solid #b9d6f0; }
QWidget#AnnouncementBanner[severity="maintenance"] { background: #fff4da; border-bottom: 1px solid #e7c777; }
QWidget#AnnouncementBanner[severity="warning"], QWidget#AnnouncementBanner[severity="critical"] { background: #fdeceb; border-bottom: 1px solid #e5aaa7; }
QWidget#AnnouncementText { color: #17324d; font-weight: 650; background: transparent; }
QToolButton#NotificationBell { min-width: 42px; min-height: 34px; padding: 2px 10px; color: #1f3a5f; background: transparent; border: 1px solid transparent; border-radius: 17px; font-size: 16px; font-weight: 700; }
QToolButton#NotificationBell:hover { background: #edf5ff; border: 1px solid #bfd7f2; }
QToolButton#NotificationBell[unread="true"] { color: #ffffff; background: #3478cf; }
QWidget#NotificationCenterTitle { color: #1f3553; font-size: 22px; font-weight: 750; }
QWidget#NotificationCard { background: #ffffff; border: 1px solid #d8e2ee; border-radius: 8px; margin: 3px; }
QWidget#NotificationCard[unread="true"] { background: #edf5ff; border: 1px solid #9fc5ed; }
QWidget#NotificationItemTitle { color: #1f3553; font-weight: 750; font-size: 14px; }
QWidget#TransmitterTitle { color: #1a1f35; font-size: 20px; font-weight: 750; }
QWidget#MicMeterLabel { color: #64748b; font-size: 10px; font-weight: 750; }
QPushButton#PttButton { color: #ffffff; background: #2563eb; border: 1px solid #1d4ed8; border-top-left-radius: 22px; border-bottom-left-radius: 22px; border-top-right-radius: 0px; border-bottom-right-radius: 0px; font-size: 15px; font-weight: 800; padding: 0 18px; text-align: center; }
QPushButton#PttButton:hover, QPushButton#PttButton:pressed { background: #1d4ed8; border: 1px solid #1e40af; }
QPushButton#PttButton[pttState="transmitting"], QPushButton#PttButton[pttState="transmitting"]:hover, QPushButton#PttButton[pttState="transmitting"]:pressed { color: #ffffff; background: #dc2626; border: 1px solid #b91c1c; }
QPushButton#PttButton[pttState="receiving"], QPushButton#PttButton[pttState="receiving"]:hover, QPushButton#PttButton[pttState="receiving"]:pressed { color: #ffffff; background: #16a34a; border: 1px solid #15803d; }
QPushButton#PttButton[pttState="waiting"], QPushButton#PttButton[pttState="waiting"]:hover, QPushButton#PttButton[pttState="waiting"]:pressed { color: #ffffff; background: #f59e0b; border: 1px solid #d97706; }
QPushButton#PttButton[pttState="disabled"], QPushButton#PttButton[pttState="disabled"]:disabled { color: #ffffff; background: #9ca3af; border: 1px solid #6b7280; }
QPushButton#PttModeSelector { color: #ffffff; background: #1d4ed8; border: 1px solid #1e40af; border-left: 2px solid #ffffff; border-top-left-radius: 0px; border-bottom-left-radius: 0px; border-top-right-radius: 22px; border-bottom-right-radius: 22px; padding: 0 12px; font-size: 13px; font-weight: 800; }
QPushButton#PttModeSelector:hover { background: #1e40af; }
QSlider#MicrophoneInputSlider::groove:horizontal, QSlider#SpeakerLevelSlider::groove:horizontal { height: 6px; background: #e5e7eb; border-radius: 3px; }
QSlider#MicrophoneInputSlider::sub-page:horizontal, QSlider#SpeakerLevelSlider::sub-page:horizontal { background: #2563eb; border-radius: 3px; }
QSlider#MicrophoneInputSlider::add-page:horizontal, QSlider#SpeakerLevelSlider::add-page:horizontal { background: #e5e7eb; border-radius: 3px; }
QSlider#MicrophoneInputSlider::handle:horizontal, QSlider#SpeakerLevelSlider::handle:horizontal { width: 14px; height: 14px; margin: -5px 0; background: #ffffff; border: 2px solid #2563eb; border-radius: 7px; }
QWidget#MicrophonePercentage { color: #334155; background: transparent; font-size: 11px; font-weight: 700; }
QListView#StationList { color: #1a1f35; background: #ffffff; border: 1px solid #d1d5db; border-radius: 10px; padding: 1px; outline: 0; }
QListView#StationList::item { min-height: 30px; max-height: 30px; padding: 0px 2px; margin: 0px; border-bottom: 1px solid #eef2f7; }
QListView#StationList::item:selected { color: #0f172a; background: #dbeafe; border-radius: 4px; }
QListView#StationList::item:selected:active { background: #bfdbfe; }
QAbstractButton#ChannelJoinButton { color: #2563eb; background: #eff6ff; border: 1px solid #bfdbfe; border-radius: 6px; padding: 4px 10px; font-size: 11px; font-weight: 600; }
QAbstractButton#ChannelJoinButton:hover { background: #dbeafe; }
QAbstractButton#ChannelJoinButton:checked { color: #ffffff; background: #22c55e; border: 1px solid #16a34a; }
QAbstractButton#ChannelJoinButton:pressed, QAbstractButton#ChannelJoinButton:checked:pressed { color: #ffffff; background: #166534; border: 2px solid #14532d; padding-top: 6px; padding-left: 12px; }
QPushButton#FriendAcceptButton { color: #ffffff; background: #3478cf; border: 1px solid #3478cf; border-radius: 5px; padding: 3px 10px; min-height: 22px; }
QPushButton#FriendAcceptButton:pressed { background: #1e3a8a; border: 1px solid #172554; padding-top: 5px; padding-left: 12px; }
QPushButton#FriendDenyButton { color: #a33b36; background: #ffffff; border: 1px solid #dcaaa7; border-radius: 5px; padding: 3px 10px; min-height: 22px; }
QPushButton#FriendDenyButton:pressed { background: #fee2e2; border: 2px solid #b91c1c; padding-top: 5px; padding-left: 12px; }
QWidget#ChatScroll { background: #ffffff; border: 1px solid #d1d5db; border-radius: 10px; }
QWidget#ChatBubble, QWidget#OwnChatBubble { background: #f3f4f6; border: 1px solid #e5e7eb; border-radius: 6px; }
QWidget#OwnChatBubble { background: #dbeafe; border: 1px solid #bfdbfe; }
QWidget#ChatAvatar { color: #ffffff; background: transparent; border: none; border-radius: 0px; font-size: 10px; font-weight: 800; }
QWidget#ChatName { color: #1a1f35; font-weight: 700; }
QWidget#ChatBody { color: #1a1f35; }
QPlainTextEdit#GatewayLogView { color: #0f172a; background: #ffffff; border: 1px solid #cbd5e1; selection-color: #0f172a; selection-background-color: #bfdbfe; }
QWidget#GatewayMainCard { background: #ffffff; border: 1px solid #dbe4f0; border-radius: 12px; }
QWidget#GatewayRXSettingsContainer { background: transparent; border: none; }
QWidget#GatewaySettingCard { background: #ffffff; border: 1px solid #e0e7f0; border-radius: 9px; }
QWidget#GatewaySettingCard:hover { background: #fbfdff; border: 1px solid #bfd2ed; }
QWidget#GatewaySettingCard:disabled { background: #f1f3f6; border: 1px solid #d7dce3; }
QWidget#GatewaySettingCard QLabel:disabled { color: #98a2b0; }
QWidget#GatewayCardTitle { color: #13233f; font-size: 17px; font-weight: 700; }
QWidget#GatewayCardSubtitle { color: #536984; font-size: 12px; }
QWidget#GatewayHeaderIcon { color: #2563eb; background: #edf3ff; border-radius: 9px; font-size: 21px; font-weight: 700; }
QWidget#GatewaySettingIcon { color: #2563eb; background: #f1f5ff; border-radius: 7px; font-size: 18px; font-weight: 700; }
QWidget#GatewaySettingTitle { color: #243650; font-size: 11px; font-weight: 700; }
QWidget#GatewayFieldHelp, QWidget#GatewayHelperText { color: #64748b; font-size: 10px; }
QWidget#GatewayTOTCountdown { color: #475569; background: #f8fafc; border: 1px solid #cbd5e1; border-radius: 6px; padding: 5px 8px; font-size: 11px; font-weight: 700; }
QWidget#GatewayTOTCountdown[active="true"] { color: #991b1b; background: #fef2f2; border: 1px solid #fca5a5; }
QWidget#GatewayCATProfileLabel { color: #243650; font-size: 12px; font-weight: 600; }
QAbstractButton#GatewayInfoButton { color: #2563eb; background: #eff6ff; border: 1px solid #93c5fd; border-radius: 11px; padding: 0px; font-size: 12px; font-weight: 700; }
QAbstractButton#GatewayInfoButton:hover { color: #1d4ed8; background: #dbeafe; border: 1px solid #2563eb; }
QAbstractButton#GatewayInfoButton:pressed { background: #bfdbfe; }
QDialog#GatewayPTTMethodDialog { background: #f8fbff; }
QWidget#GatewayHelpDialogTitle { color: #13233f; font-size: 20px; font-weight: 700; }
QWidget#GatewayHelpScroll { background: transparent; border: none; }
QWidget#GatewayHelpDialogBody { color: #243650; background: #ffffff; border: 1px solid #dbe4f0; border-radius: 10px; padding: 16px; font-size: 12px; }
QAbstractButton#GatewayRefreshButton { color: #2563eb; background: transparent; border: none; padding: 5px; border-radius: 7px; }
QAbstractButton#GatewayRefreshButton:hover { background: #f0f9e8; border: 1px solid #b7df98; }
QPushButton#GatewayPTTTestButton { text-align: left; padding: 14px 18px; color: #17233a; background: #ffffff; border: 1px solid #dbe4f0; border-left: 4px solid #22c55e; border-radius: 9px; font-size: 13px; font-weight: 600; }
QPushButton#GatewayPTTTestButton:hover { background: #f8fbff; border: 1px solid #b9cce7; border-left: 4px solid #16a34a; }
QPushButton#GatewayPTTTestButton:pressed { color: #dc2626; background: #fff5f5; border: 1px solid #fecaca; border-left: 4px solid #ef4444; }
QPushButton#GatewayPTTTestButton:disabled { color: #7b8797; background: #f8fafc; border: 1px solid #e2e8f0; border-left: 4px solid #cbd5e1; }
QWidget#GatewayTestStatus { color: #536984; background: #f8fafc; border: 1px solid #dbe4f0; border-radius: 8px; padding: 12px 14px; }
QTabWidget#GatewayTabs::pane { border: none; border-top: 1px solid #dce4ee; background: transparent; }
QTabWidget#GatewayTabs QTabBar::tab { color: #586a82; background: #f8fafc; border: 1px solid #dce4ee; border-bottom: none; padding: 10px 18px; min-width: 105px; }
QTabWidget#GatewayTabs QTabBar::tab:selected { color: #2563eb; background: #ffffff; font-weight: 700; }
)CSS";

// Scales one length and rounds it to a whole pixel, at least 1, so that 1px borders do not vanish
// at a scale of 0.5 or less. Each length is rounded by itself, so differences between lengths can
// shift by a pixel: at 1.25 a padding of 17px becomes 21 and the pressed 19px becomes 24, a nudge
// of 3 pixels where the unscaled rules have 2.
int scaled(int value, double scale)
{
    // nearbyint follows the current rounding mode, by default half to even: 10 at 1.25 is 12.5 and
    // gives 12, while 6 at 1.25 is 7.5 and gives 8. The lower bound applies to zero too, so 0px
    // comes out as 1px; a bare 0 has no unit and does not reach this function.
    return std::max(1, static_cast<int>(std::nearbyint(value * scale)));
}
}  // namespace

// Gives the style sheet at its design sizes, with the image URLs filled in but before any scaling.
// The text starts with the first rule and ends with one newline, since trimmed() drops the line
// breaks that the raw literal has at both ends. Setting this text on a widget directly would skip
// both the scaling and the font floor.
QString window_style_sheet_text()
{
    // Done before the sheet is handed out, because the text refers to the glyphs by URL and
    // carries no image data itself.
    register_control_glyphs();
    // Each replace fills every place where its token occurs: ARROW_DOWN_URL stands in the spin box
    // rule and in the combo box rule. The replacements run one after another over the whole text,
    // so a URL put in earlier is searched for the later tokens and must not contain them, and a
    // new token must not be part of another one. The URLs also pass through the scaling
    // afterwards: a name such as glyph-12px.png would have its 12 rewritten.
    return QString::fromUtf8(RULES)
               .trimmed()
               .replace(QLatin1String("CHECK_MARK_URL"), check_mark_url())
               .replace(QLatin1String("ARROW_DOWN_URL"), arrow_down_url())
               .replace(QLatin1String("ARROW_UP_URL"), arrow_up_url())
           + QLatin1Char('\n');
}

// Works in two passes, each copying the text between matches unchanged and writing new digits at
// the matches. The first scales the lengths; the second reads the scaled font sizes back and
// raises those below MIN_FONT_PX. The order matters: with the floor first, a 10px font at scale
// 0.8 would go to 11 and then to 9, whereas here it goes to 8 and then to 11. A text without px
// lengths comes back as it was.
QString scale_style_sheet(const QString& text, double scale)
{
    // A whole number directly before "px": not preceded by a digit, a letter, a point or
    // an underscore, so "1.5px" and words keep their digits. The minus sign is not part
    // of the match and stays where it is.
    static const QRegularExpression number_px(QStringLiteral("(?<![\\w.])(\\d+)px\\b"));
    QString scaled_text;
    scaled_text.reserve(text.size());
    // Index in the source text just behind the previous match, where the next unchanged stretch
    // begins. The matches index the source, so the result is built in a second string; replacing
    // in place would shift the offsets of later matches.
    qsizetype last = 0;
    // For "margin: -6px 0;" at scale 1.5 the match is "6px": the loop copies "margin: -", writes
    // "9px" and moves last behind the unit, and the rest, " 0;", is copied with the next stretch.
    for (auto it = number_px.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        scaled_text += QStringView(text).mid(last, m.capturedStart() - last);
        // toInt gives 0 for digits that do not fit an int, so such a length ends as 1px. The unit
        // belongs to the match and has to be written back here.
        scaled_text += QString::number(scaled(m.captured(1).toInt(), scale)) + QStringLiteral("px");
        last = m.capturedEnd();
    }
    // Adds what follows the last match; without it the sheet would break off after its last px
    // length. With no match, last is still 0 and this copies the whole text.
    scaled_text += QStringView(text).mid(last);

    // The property name is part of the pattern so that borders, paddings and other small lengths
    // are not raised to the font floor. Sizes in pt or em, fractional sizes and the "font"
    // shorthand do not match: "font: 10px Arial" would be scaled but not lifted.
    static const QRegularExpression font_size(QStringLiteral("font-size:\\s*(\\d+)px"));
    QString result;
    result.reserve(scaled_text.size());
    // Starts again at 0 because the offsets now index scaled_text, whose length can differ from
    // the source: 8px at 1.25 becomes 10px, one character more.
    last = 0;
    for (auto it = font_size.globalMatch(scaled_text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Copies up to the first digit, including the property name and the colon. This pass goes
        // by the bounds of the captured digits, unlike the first, so "px" stays outside the
        // replaced part and comes over with the next stretch.
        result += QStringView(scaled_text).mid(last, m.capturedStart(1) - last);
        // At scale 0.8 a 13px font arrives here as 10 and is raised to 11, while a 26px title
        // arrives as 21 and is kept.
        result += QString::number(std::max(MIN_FONT_PX, m.captured(1).toInt()));
        last = m.capturedEnd(1);
    }
    result += QStringView(scaled_text).mid(last);
    return result;
}

// Even when UI_SCALE is 1 the text has to go through scale_style_sheet, since the font floor is
// applied there; a shortcut that returned the unscaled text would leave the 10px labels below it.
// The text is built anew on each call, and a sheet already set on a widget is not touched.
QString window_style_sheet()
{
    return scale_style_sheet(window_style_sheet_text(), UI_SCALE);
}

}  // namespace tarvex
