// The profile popup and the sidebar's profile button: display identity, photo with
// presence dot, the popup's cards, panels, keys and placement.

#include "social/ui/profile_popup.h"
#include "session/literal_text.h"

#include "channels/avatar_rules.h"
#include "channels/ui/avatar_pictures.h"
#include "session/constants.h"
#include "session/identity.h"
#include "session/session_keys.h"
#include "session/ui/brand.h"
#include "session/ui_scale.h"
#include "social/popup_placement.h"
#include "social/social_settings.h"
#include "social/ui/line_icons.h"
#include "social/ui/x11_compositor.h"
#include "window/ui/tarvex_window.h"
#include "window/window_settings.h"

#include <QEnterEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {

// Builds the popup behind the sidebar's profile button and draws that button. The main card's rows
// open a second card beside it, which is emptied and rebuilt from the window's current state on
// every hover, click or changed option. After each rebuild the popup picks the panel's side, takes
// its new size and then its position, in that order, since each step uses the one before. Keys
// pass through an event filter on the rows. Where the popup cannot be translucent, the same filter
// keeps the window's mask cut to the cards.
constexpr int kMainCardWidth = 270;
// Both widths are before scaling. The identity panel replaces this one with a width measured from
// its texts.
constexpr int kPanelCardWidth = 380;

// The pressed rule adds 2 px at the top and left, so the text moves under the click. The selected
// rule stands last and so wins over hover colours of equal weight: a chosen row keeps its own look
// under the pointer.
const QString kRowStyle = QStringLiteral(
    "QPushButton { border: none; border-radius: 8px; padding: 8px 12px; text-align: left; color: #17324f;"
    " background: transparent; font-weight: 600; }"
    "QPushButton:hover, QPushButton:focus { background: #eef6ff; color: #1f66c1; outline: none; }"
    "QPushButton:pressed { background: #cfe2f8; color: #124f98; padding-top: 10px; padding-left: 14px; }"
    "QPushButton[selected=\"true\"] { background: #e7f1ff; color: #1459ad; border-left: 3px solid #2f76d2; }");

// The border is tied to the object name given in make_card, because labels and separators are
// frames too and would otherwise draw it as well. The 13 px radius is repeated in cards_region and
// must change with it.
const QString kCardStyle = QStringLiteral(
    "QFrame#ProfilePopupCard { background: #ffffff; border: 1px solid #cbd8e6; border-radius: 13px; }"
    "QLabel { border: none; color: #17324f; background: transparent; }");

// "Personal Station", "Link", "Repeater", or another role with each word capitalised.
QString role_label(const QString& role)
{
    const QString folded = role.trimmed().toCaseFolded();
    if (folded == QLatin1String("user")) {
        return QStringLiteral("Personal Station");
    }
    if (folded == QLatin1String("link")) {
        return QStringLiteral("Link");
    }
    if (folded == QLatin1String("repeater")) {
        return QStringLiteral("Repeater");
    }
    QString label = role.trimmed().toLower();
    bool word_start = true;
    // A letter after anything that is not a letter starts a word, so "NET-control" becomes
    // "Net-Control". A blank role gives an empty label.
    for (QChar& c : label) {
        if (c.isLetter()) {
            if (word_start) {
                c = c.toUpper();
            }
            word_start = false;
        } else {
            word_start = true;
        }
    }
    return label;
}

// A profile SVG of the identity panel; a transparent picture keeps the icon space
// when the file is missing.
QIcon identity_file_icon(const QString& file, int side)
{
    const QString path = asset_path(QStringLiteral("icons/profile/") + file);
    if (QFileInfo::exists(path)) {
        return QIcon(path);
    }
    QPixmap empty(side, side);
    empty.fill(Qt::transparent);
    return QIcon(empty);
}

// A style sheet rule that tests a dynamic property is not looked at again when the property
// changes; unpolish and polish make it so.
void reapply_style(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// Ignores case. Any other word, "Offline" included, gets the grey dot.
QString presence_dot_colour(const QString& presence)
{
    const QString folded = presence.toCaseFolded();
    if (folded == QLatin1String("available") || folded == QLatin1String("online")) {
        return QStringLiteral("#22c55e");
    }
    if (folded == QLatin1String("busy")) {
        return QStringLiteral("#f59e0b");
    }
    return QStringLiteral("#94a3b8");
}

// The statuses the Status panel offers, each with its icon, the one the Status row shows
// while that status is in force.
struct StatusChoice {
    const char* status;
    const char* kind;
    const char* colour;
};
// The order is that of the panel's rows, and the first entry is also what status_choice falls back
// on.
constexpr StatusChoice STATUS_CHOICES[] = {{"Available", "status", "#54ad45"}, {"Busy", "busy", "#f2a126"}};

// Matches the exact spelling, case included. A status not in the table is shown as the first
// entry.
const StatusChoice& status_choice(const QString& status)
{
    for (const StatusChoice& choice : STATUS_CHOICES) {
        if (status == QLatin1String(choice.status)) {
            return choice;
        }
    }
    return STATUS_CHOICES[0];
}

// Under the default rounding mode halves go to the even neighbour: 13.5 gives 14 and 2.5 gives 2,
// where lround would give 3.
int round_even(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

// The picture a station's avatar shows now (its stored photo, else its initials),
// without asking for a download: the button and the popup are redrawn at construction
// and on every connect, and the photo reaches them when the station rows fetch it.
QIcon stored_avatar_icon(TarvexWindow& window, const QString& callsign)
{
    const int size = std::max(scaled_px(96), 64);
    const QString identity = avatar_account_callsign(callsign);
    AvatarPictureCache& pictures = window.channels._avatar_pictures;
    // The application's own name gets the brand picture, and is tested before any photo is looked
    // up.
    if (identity.compare(APP_NAME, Qt::CaseInsensitive) == 0) {
        return pictures.brand_icon(size);
    }
    const QIcon photo = pictures.photo_icon(window._profile_photo_path(identity));
    return photo.isNull() ? pictures.initials_icon(avatar_initials(callsign), size) : photo;
}

}  // namespace

// ---- PopupRow ----

PopupRow::PopupRow(const QString& text, const QString& icon_kind, bool chevron, const QString& icon_colour,
                   QWidget* parent)
    : QPushButton(literal_ampersands(chevron ? text + QStringLiteral("   \u203A") : text), parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(scaled_px(42));
    if (!icon_kind.isEmpty()) {
        // The icon is drawn a little larger than it is shown, so it is scaled down and not up.
        setIcon(line_icon(icon_kind, icon_colour, std::max(18, scaled_px(24))));
        setIconSize(QSize(scaled_px(22), scaled_px(22)));
    }
    setStyleSheet(kRowStyle);
}

void PopupRow::enterEvent(QEnterEvent* event)
{
    emit hovered();
    QPushButton::enterEvent(event);
}

// ---- ProfilePopup ----

ProfilePopup::ProfilePopup(TarvexWindow* owner) : QFrame(owner, Qt::Popup | Qt::FramelessWindowHint), window(owner)
{
    setObjectName(QStringLiteral("ProfilePopupShell"));
    translucent = popup_draws_translucent(QGuiApplication::platformName(), x11_compositor_running());
    if (translucent) {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    shell_layout_ = new QHBoxLayout(this);
    shell_layout_->setContentsMargins(scaled_px(12), scaled_px(12), scaled_px(12), scaled_px(12));
    shell_layout_->setSpacing(scaled_px(8));
    // Ties the popup's size to its contents, so showing or hiding the panel card changes the
    // window with it.
    shell_layout_->setSizeConstraint(QLayout::SetFixedSize);

    main_card = make_card(kMainCardWidth);
    // Holds because make_card gives every card a QVBoxLayout.
    auto* main_layout = static_cast<QVBoxLayout*>(main_card->layout());

    auto* header = new QHBoxLayout();
    header->setContentsMargins(scaled_px(8), scaled_px(5), scaled_px(8), scaled_px(7));
    header_avatar = new QLabel(main_card);
    header_avatar->setFixedSize(scaled_px(32), scaled_px(32));
    header_status_dot = new QLabel(main_card);
    header_status_dot->setFixedSize(scaled_px(9), scaled_px(9));
    header_identity = new QLabel(main_card);
    header_identity->setTextFormat(Qt::RichText);
    header_identity->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700; color: #17324f;"));
    header->addWidget(header_avatar);
    header->addWidget(header_status_dot);
    header->addWidget(header_identity, 1);
    main_layout->addLayout(header);
    main_layout->addWidget(make_separator(main_card));

    struct MainRow {
        const char* text;
        const char* kind;
        const char* colour;
        const char* panel;
    };
    static const MainRow rows[] = {
        {"Operating As", "users", "#2563eb", "identity"},
        {"Status", "status", "#54ad45", "status"},
        {"Busy Mode", "users", "#f2a126", "busy"},
    };
    for (const MainRow& entry : rows) {
        auto* row = new PopupRow(QString::fromLatin1(entry.text), QString::fromLatin1(entry.kind), true,
                                 QString::fromLatin1(entry.colour), main_card);
        const QString panel = QString::fromLatin1(entry.panel);
        // Pointing at a row already opens its panel; the click does the same for the keyboard. The
        // panel name is captured by value, as it lives only for this turn of the loop.
        connect(row, &PopupRow::hovered, this, [this, panel]() { show_panel(panel); });
        connect(row, &QPushButton::clicked, this, [this, panel]() { show_panel(panel); });
        main_layout->addWidget(row);
        main_rows << row;
        // Kept aside because its icon changes with the status; see _refresh_header.
        if (panel == QLatin1String("status")) {
            status_row = row;
        }
    }
    main_layout->addWidget(make_separator(main_card));
    auto* logout = new PopupRow(QStringLiteral("Log Out"), QStringLiteral("logout"), false,
                                QStringLiteral("#dc3d32"), main_card);
    // The popup is closed before the logout begins. This row has no hover handler, so passing over
    // it leaves an open panel as it is.
    connect(logout, &QPushButton::clicked, this, [this]() {
        hide();
        window->_logout_preview();
    });
    main_layout->addWidget(logout);
    main_rows << logout;
    // Lets eventFilter see the key presses of the main rows; the panel's rows are added as they
    // are made.
    for (PopupRow* row : std::as_const(main_rows)) {
        row->installEventFilter(this);
    }

    panel_card = make_card(kPanelCardWidth);
    panel_layout_ = static_cast<QVBoxLayout*>(panel_card->layout());
    panel_card->hide();
    order_cards(false);
}

// Gives each card a fixed width and a height no greater than its contents need, so the shorter
// card is not stretched to match the taller one.
QFrame* ProfilePopup::make_card(int width)
{
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("ProfilePopupCard"));
    card->setFixedWidth(scaled_px(width));
    card->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
    card->setStyleSheet(kCardStyle);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(scaled_px(10), scaled_px(10), scaled_px(10), scaled_px(10));
    layout->setSpacing(scaled_px(3));
    // A shadow needs see-through pixels around the card, so it is used only with a translucent
    // shell.
    if (translucent) {
        auto* shadow = new QGraphicsDropShadowEffect(card);
        shadow->setBlurRadius(scaled_px(28));
        shadow->setOffset(0, scaled_px(7));
        shadow->setColor(QColor(15, 35, 60, 70));
        card->setGraphicsEffect(shadow);
    } else {
        // Opaque: the shell is cut to the cards' outlines whenever they move or resize.
        card->installEventFilter(this);
    }
    return card;
}

QFrame* ProfilePopup::make_separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #e3eaf2; border: none;"));
    return line;
}

// A box layout shows its widgets in the order they were added, so both are taken out and put back.
// On the first call neither is in the layout and the removal does nothing.
void ProfilePopup::order_cards(bool panel_first)
{
    shell_layout_->removeWidget(main_card);
    shell_layout_->removeWidget(panel_card);
    shell_layout_->addWidget(panel_first ? panel_card : main_card, 0, Qt::AlignTop);
    shell_layout_->addWidget(panel_first ? main_card : panel_card, 0, Qt::AlignTop);
}

// The picture belongs to the signed-in user, while the text names the station being operated; the
// two can differ.
void ProfilePopup::_refresh_header()
{
    const int side = scaled_px(32);
    header_avatar->setPixmap(stored_avatar_icon(*window, window->signed_in_username).pixmap(QSize(side, side)));
    header_identity->setText(station_identity_html(window->identity.active_station_callsign));
    const QString colour = window->_effective_presence_status() == QLatin1String("Busy") ? QStringLiteral("#f59e0b")
                                                                                         : QStringLiteral("#22c55e");
    header_status_dot->setStyleSheet(QStringLiteral("background-color: %1; border: none; border-radius: %2px;")
                                         .arg(colour)
                                         .arg(scaled_px(4)));
    // The Status row shows the icon of the status in force: a green one stayed while Busy.
    const StatusChoice& shown = status_choice(window->_effective_presence_status());
    // The row remembers the kind of icon it carries, so the icon is drawn again only when the
    // status has changed. The property is unset at first, which makes the first refresh set it.
    if (status_row && status_row->property("status_icon").toString() != QLatin1String(shown.kind)) {
        status_row->setIcon(line_icon(QString::fromLatin1(shown.kind), QString::fromLatin1(shown.colour),
                                      std::max(18, scaled_px(24))));
        status_row->setProperty("status_icon", QString::fromLatin1(shown.kind));
    }
}

// Opens with the main card alone, whatever panel was showing last time. Size and position are
// settled before show(), so the popup does not appear in its old place and then jump.
void ProfilePopup::popup()
{
    _refresh_header();
    panel_card->hide();
    order_cards(false);
    panel_opens_left = false;
    adjustSize();
    place();
    show();
    raise();
    if (!main_rows.isEmpty()) {
        main_rows.first()->setFocus(Qt::PopupFocusReason);
    }
}

// takeAt hands over the layout item but not its widget, so the two are disposed of separately.
void ProfilePopup::clear_panel()
{
    while (QLayoutItem* item = panel_layout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // The row being clicked may be among them: it goes once control is back in
            // the event loop.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // Emptied at once, so that no key or focus step can reach a row that is waiting to be deleted.
    panel_rows.clear();
}

void ProfilePopup::add_panel_title(const QString& title)
{
    auto* label = new QLabel(title, panel_card);
    // Keeps a title from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 700; padding: 8px 10px;"));
    QFrame* line = make_separator(panel_card);
    panel_layout_->addWidget(label);
    panel_layout_->addWidget(line);
    label->show();
    line->show();
}

PopupRow* ProfilePopup::add_choice(const Choice& choice)
{
    // The mark and the blanks stand for each other, so labels start at about the same place
    // whether chosen or not.
    const QString text = (choice.selected ? QStringLiteral("\u2713  ") : QStringLiteral("     ")) + choice.label;
    auto* row = new PopupRow(text, choice.icon_kind, false,
                             choice.icon_colour.isEmpty() ? LINE_ICON_DEFAULT_COLOUR : choice.icon_colour, panel_card);
    row->setProperty("selected", choice.selected);
    // A picture of its own replaces the line icon the constructor set, and is shown larger.
    if (!choice.custom_icon.isNull()) {
        row->setIcon(choice.custom_icon);
        row->setIconSize(QSize(scaled_px(28), scaled_px(28)));
    }
    // The property was set after the row took its style sheet, so the selected rule has to be
    // applied again.
    reapply_style(row);
    // Each line is drawn from the left edge: the lines after the first are indented as far
    // as the mark before it, so they stand under its text.
    if (const QStringList lines = choice.label.split(QLatin1Char('\n')); lines.size() > 1) {
        // The row's font comes from its style sheet; measuring before it is polished would use the
        // wrong widths.
        row->ensurePolished();
        const QFontMetrics metrics(row->font());
        const QString mark = text.left(text.size() - choice.label.size());
        // Turns the mark's width into a number of blanks: a mark 20 px wide with 4 px blanks gives
        // 5. The lower bound of 1 avoids dividing by zero for a font that reports no width.
        const int spaces = static_cast<int>(std::lround(metrics.horizontalAdvance(mark)
                                                        / static_cast<double>(std::max(1, metrics.horizontalAdvance(QLatin1Char(' '))))));
        QStringList shown{mark + lines.first()};
        for (qsizetype i = 1; i < lines.size(); ++i) {
            shown << QString(spaces, QLatin1Char(' ')) + lines.at(i);
        }
        row->setText(shown.join(QLatin1Char('\n')));
    }
    row->installEventFilter(this);
    panel_layout_->addWidget(row);
    // Shown now rather than with the next layout pass: a hidden row of a popup takes
    // no focus, and the keys move the focus into a rebuilt panel at once.
    row->show();
    panel_rows << row;
    return row;
}

// Rebuilds the panel on every call, also when the same one is open; that is how a changed choice
// becomes visible. A name other than "identity" or "status" gives the busy panel.
void ProfilePopup::show_panel(const QString& panel)
{
    // A keyboard choice keeps the focus on its place in the rebuilt panel.
    const int focused = panel_rows.indexOf(qobject_cast<PopupRow*>(focusWidget()));
    clear_panel();
    // Puts back the usual width, since the identity panel may have left a wider one; that panel
    // sets its own width afterwards.
    panel_card->setFixedWidth(scaled_px(kPanelCardWidth));
    if (panel == QLatin1String("identity")) {
        build_identity_panel();
    } else if (panel == QLatin1String("status")) {
        build_status_panel();
    } else {
        build_busy_panel();
    }
    panel_card->show();
    // Runs once the panel has its final width and is shown, because both the choice of side and
    // the size hint depend on it.
    choose_panel_side();
    adjustSize();
    place();
    // The new panel may have fewer rows than the old one, so the remembered place is checked
    // against it first.
    if (focused >= 0 && focused < panel_rows.size() && isVisible()) {
        panel_rows.at(focused)->setFocus(Qt::OtherFocusReason);
    }
}

void ProfilePopup::build_identity_panel()
{
    add_panel_title(QStringLiteral("Operating As"));
    const QFontMetrics metrics(font());
    int widest = 0;
    const int icon_side = scaled_px(28);
    for (const QVariantMap& entry : std::as_const(window->station_identities)) {
        const QString callsign = entry.value(QStringLiteral("callsign")).toString();
        const QString role = entry.value(QStringLiteral("role")).toString();
        const QString first_line = station_identity_text(callsign) + QStringLiteral("  \u00B7  ")
                                   + entry.value(QStringLiteral("display_name")).toString();
        const QString second_line = role_label(role);
        widest = std::max({widest, metrics.horizontalAdvance(first_line), metrics.horizontalAdvance(second_line)});
        Choice choice;
        choice.label = first_line + QLatin1Char('\n') + second_line;
        // The tick follows the callsign in use, ignoring case.
        choice.selected = callsign.compare(window->identity.active_station_callsign, Qt::CaseInsensitive) == 0;
        const QString folded_role = role.trimmed().toCaseFolded();
        if (folded_role == QLatin1String("user")) {
            // A personal station shows the signed-in user's picture and not one looked up by the
            // callsign in the list.
            choice.custom_icon = stored_avatar_icon(*window, window->signed_in_username);
        } else if (folded_role == QLatin1String("link")) {
            choice.custom_icon = identity_file_icon(QStringLiteral("Gateway.svg"), icon_side);
        } else {
            // Every role other than "user" and "link" gets this picture, unknown roles included.
            choice.custom_icon = identity_file_icon(QStringLiteral("Repeater.svg"), icon_side);
        }
        PopupRow* row = add_choice(choice);
        // The callsign is copied into the handler, so it stays valid even if switching replaces
        // the list of identities. The popup closes before the switch.
        connect(row, &QPushButton::clicked, this, [this, callsign]() {
            hide();
            window->_switch_station_identity(callsign);
        });
    }
    if (window->station_identities.isEmpty()) {
        widest = scaled_px(180);
    }
    // Adds room around the widest text and keeps the result within bounds. If scaled_px leaves
    // values as they are, a text of 300 gives 455, one of 200 gives 355 and is raised to 390, and
    // one of 500 gives 655 and is cut to 600.
    panel_card->setFixedWidth(std::clamp(widest + scaled_px(155), scaled_px(390), scaled_px(600)));
}

void ProfilePopup::build_status_panel()
{
    add_panel_title(QStringLiteral("Status"));
    const QString effective = window->_effective_presence_status();
    for (const StatusChoice& entry : STATUS_CHOICES) {
        const QString status = QString::fromLatin1(entry.status);
        // The tick marks the status in force, which is asked of the window and not remembered from
        // the last click.
        PopupRow* row = add_choice({status, status == effective, QString::fromLatin1(entry.kind),
                                    QString::fromLatin1(entry.colour), QIcon()});
        connect(row, &QPushButton::clicked, this, [this, status]() {
            window->_set_avatar_status(status);
            // The rebuild moves the tick. It also retires the row whose click is still being
            // handled, which clear_panel allows for by deleting it later.
            show_panel(QStringLiteral("status"));
        });
    }
}

void ProfilePopup::build_busy_panel()
{
    add_panel_title(QStringLiteral("Busy Mode"));
    const std::pair<QString, QString> options[] = {
        {QStringLiteral("busy_record"), QStringLiteral("Save missed transmissions")},
        {QStringLiteral("busy_silence"), QStringLiteral("Silence live audio and calls")},
    };
    for (const auto& [option, label] : options) {
        // Read from the settings at each rebuild, so the tick shows what was really stored.
        const bool shown = busy_option(*window->settings, option);
        PopupRow* row = add_choice({label, shown, QStringLiteral("users"), QStringLiteral("#f2a126"), QIcon()});
        // The click stores the opposite of what this row shows; the rebuild then makes a row with
        // the new value for the next click. `option = option` is written out because a structured
        // binding cannot be captured by its plain name before C++20.
        connect(row, &QPushButton::clicked, this, [this, option = option, shown]() {
            window->_save_avatar_option(option, !shown);
            show_panel(QStringLiteral("busy"));
        });
    }
}

namespace {
struct Placement {
    QPoint anchor;
    QPoint bottom_right;
    QPoint top_left;
    QRect area;
};

// Works in global coordinates, as the popup is a window of its own. Without a button the points
// stay at (0, 0).
Placement placement_of(const QWidget* button, const QSize& popup)
{
    Placement p;
    if (button) {
        p.anchor = button->mapToGlobal(button->rect().bottomLeft());
        p.bottom_right = button->mapToGlobal(button->rect().bottomRight());
        p.top_left = button->mapToGlobal(QPoint(0, 0));
    }
    // A button partly outside the desktop may have its corner on no screen; the primary screen
    // stands in. If there is none either, popup_area is given a null pointer.
    QScreen* screen = QGuiApplication::screenAt(p.anchor);
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect available = screen ? screen->availableGeometry() : QRect();
    p.area = popup_area(screen ? &available : nullptr, p.anchor, popup);
    return p;
}
}  // namespace

void ProfilePopup::choose_panel_side()
{
    const QMargins margins = shell_layout_->contentsMargins();
    // Adds up the full width of both cards side by side. The cards have fixed widths, so their
    // minimum is their real width even before the layout has run. Unscaled this is 270 + 380 + 8 +
    // 24 = 682.
    const int cards = main_card->minimumWidth() + panel_card->minimumWidth() + shell_layout_->spacing()
                      + margins.left() + margins.right();
    const Placement p = placement_of(window->shell_ui.profile_button, sizeHint());
    panel_opens_left = profile_panel_opens_left(p.anchor, cards, p.area);
    order_cards(panel_opens_left);
}

// Works from the size hint, so it must be called again after every change of the panel, or the
// popup keeps the place of its old size.
void ProfilePopup::place()
{
    const QSize size = sizeHint();
    const Placement p = placement_of(window->shell_ui.profile_button, size);
    move(profile_popup_position(p.anchor, p.bottom_right, p.top_left, size, p.area, scaled_px(4)));
}

QRegion ProfilePopup::cards_region() const
{
    QRegion region;
    for (const QFrame* card : {main_card, panel_card}) {
        // isHidden tells whether the card itself was hidden, so the main card counts even while
        // the popup is not yet on screen.
        if (!card || card->isHidden()) {
            continue;
        }
        const QRect box = card->geometry();
        // The corner radius of kCardStyle (unscaled there too); a polygon keeps the
        // corners round in the mask.
        const qreal radius = 13;
        QPainterPath outline;
        outline.addRoundedRect(QRectF(box), radius, radius);
        region += QRegion(outline.toFillPolygon().toPolygon());
    }
    return region;
}

// An opaque shell would show its own background in the margins and between the cards; the mask
// cuts those parts away. With no card to outline, the mask is removed.
void ProfilePopup::update_mask()
{
    if (translucent) {
        return;
    }
    const QRegion region = cards_region();
    if (region.isEmpty()) {
        clearMask();
    } else {
        setMask(region);
    }
}

bool ProfilePopup::eventFilter(QObject* watched, QEvent* event)
{
    // The cards are handled first and only watched for geometry; their events always go on to the
    // base class. Everything below concerns key presses on rows.
    if (!translucent && (watched == main_card || watched == panel_card)) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide) {
            update_mask();
        }
        return QFrame::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress) {
        return QFrame::eventFilter(watched, event);
    }
    auto* row = qobject_cast<PopupRow*>(watched);
    const bool in_panel = panel_rows.contains(row);
    // The cast gives null for anything but a row, and a row in neither list is left to its usual
    // handling.
    if (!row || (!in_panel && !main_rows.contains(row))) {
        return QFrame::eventFilter(watched, event);
    }
    const QList<PopupRow*>& list = in_panel ? panel_rows : main_rows;
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Escape:
        hide();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int step = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Up ? -1 : 1;
        const qsizetype count = list.size();
        // Adding the count before the remainder keeps the index from going negative. Among the
        // four main rows, Up from the first gives (0 - 1 + 4) % 4 = 3, the last, and Down from the
        // last gives 0.
        list.at((list.indexOf(row) + step + count) % count)->setFocus(Qt::TabFocusReason);
        // Returning true keeps the button from also acting on the arrow key.
        return true;
    }
    case Qt::Key_Right:
        if (!in_panel) {
            row->click();
            // The click may have closed the popup, as Log Out does; the focus moves to the panel
            // only if the popup is still open and the panel has rows.
            if (isVisible() && !panel_rows.isEmpty()) {
                panel_rows.first()->setFocus(Qt::TabFocusReason);
            }
            return true;
        }
        break;
    case Qt::Key_Left:
        if (in_panel) {
            // Goes back to the first main row, whichever row had opened the panel.
            main_rows.first()->setFocus(Qt::BacktabFocusReason);
            return true;
        }
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

// ---- The window's side: the profile button ----

void TarvexWindow::_build_avatar_menu()
{
    profile_ui.profile_popup = new ProfilePopup(this);
    if (shell_ui.profile_button) {
        connect(shell_ui.profile_button, &QToolButton::clicked, profile_ui.profile_popup, &ProfilePopup::popup);
    }
}

QString TarvexWindow::_account_display_identity() const
{
    const QString email = settings->value(keys::ACCOUNT_EMAIL).toString().trimmed();
    const QString display_name = settings->value(keys::PROFILE_DISPLAY_NAME).toString().trimmed();
    const QString callsign = settings->value(keys::ACCOUNT_CALLSIGN).toString().trimmed().toUpper();
    const QString verification = settings->value(keys::ACCOUNT_VERIFICATION).toString().trimmed().toCaseFolded();
    // The account needs both a callsign and a state beginning with "verified", so "unverified"
    // does not pass. The text shown then names the station being operated, which need not be the
    // account's own callsign.
    if (!callsign.isEmpty() && verification.startsWith(QLatin1String("verified"))) {
        return station_identity_text(identity.active_station_callsign);
    }
    // Without an "@" the whole text is used. An address beginning with "@" leaves an empty prefix,
    // which the loop passes over.
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    const QString email_prefix = at >= 0 ? email.left(at) : email;
    for (const QString& candidate : {display_name, email_prefix, signed_in_username}) {
        if (!candidate.isEmpty()) {
            return candidate;
        }
    }
    return QStringLiteral("Tarvex User");
}

// Paints one square picture in device pixels, the photo cut to a circle with the presence dot on
// top, and tags it with the screen ratio at the end. Does nothing until the sidebar has made the
// button.
void TarvexWindow::_refresh_avatar_button()
{
    QToolButton* button = shell_ui.profile_button;
    if (!button) {
        return;
    }
    button->setText(literal_ampersands(_account_display_identity()) + QStringLiteral("  \u25BE"));
    const QString path = _profile_photo_path(identity.active_station_callsign);
    QPixmap photo = path.isEmpty() ? QPixmap() : channels._avatar_pictures.photo(path);
    // Without a connection the dot is grey, whatever status was chosen.
    const QString presence = connection.is_connected ? _effective_presence_status() : QStringLiteral("Offline");
    const double ratio = std::max(1.0, devicePixelRatioF());
    const int logical = scaled_px(36);
    // At ratio 1.5 the 36 px icon is painted on 54 pixels.
    const int side = std::max(logical, round_even(logical * ratio));
    if (photo.isNull()) {
        // The status avatar: initials (or the brand) under the same dot.
        photo = stored_avatar_icon(*this, identity.active_station_callsign).pixmap(QSize(side, side), 1.0);
    }
    QPixmap canvas(side, side);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath circle;
        circle.addEllipse(QRectF(0, 0, side, side));
        painter.setClipPath(circle);
        // Covers the square and cuts the overhang evenly: 300 x 200 on a side of 54 becomes 81 x
        // 54, and drawing starts at x = 13, y = 0.
        const QPixmap cover = photo.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const int x = std::max(0, (cover.width() - side) / 2);
        const int y = std::max(0, (cover.height() - side) / 2);
        painter.drawPixmap(0, 0, cover, x, y, side, side);
        // The dot sits in the corner, partly outside the circle, and would be cut off if the clip
        // stayed on.
        painter.setClipping(false);

        // For a side of 54 at ratio 1.5, 9 px become 14, more than the quarter of 13. With a
        // margin of 2 the dot starts at 54 - 14 - 2 = 38 on both axes.
        const int diameter = std::max(round_even(scaled_px(9) * ratio), side / 4);
        const int margin = std::max(1, round_even(ratio));
        QPen outline(QColor(QStringLiteral("#ffffff")));
        outline.setWidth(std::max(1, round_even(2 * ratio)));
        painter.setPen(outline);
        painter.setBrush(QColor(presence_dot_colour(presence)));
        const int at = side - diameter - margin;
        painter.drawEllipse(QRect(at, at, diameter, diameter));
    }
    // Set only after the painter's block has ended; set earlier, it would have scaled everything
    // painted above.
    canvas.setDevicePixelRatio(ratio);
    button->setIcon(QIcon(canvas));
}

void TarvexWindow::_save_avatar_option(const QString& option_name, bool checked)
{
    settings->setValue(keys::PRESENCE_OPTION_PREFIX + option_name, checked);
    // Writes the change out now instead of at the next automatic save, so it is not lost if the
    // program stops soon after.
    settings->sync();
}

}  // namespace tarvex
