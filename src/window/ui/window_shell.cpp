// The window shell: sidebar, announcement banner, the page stack at its fixed indices,
// the floating notification bell, the page frame and the page switch.

#include "gateway/ui/detection_method_selector.h"
#include "gateway/ui/gateway_panel.h"
#include "session/constants.h"
#include "session/ui/brand.h"
#include "session/ui_scale.h"
#include "window/ui/eliding_widgets.h"
#include "window/ui/nav_button.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvex {

namespace {
// One sidebar button. Its position in the table is the page index, so an entry may move only
// together with its page in _build_ui() and its PAGE_ constant.
struct NavEntry {
    const char* label;
    const char* symbol;
};
// In page order.
const NavEntry kNavEntries[PAGE_COUNT] = {
    {"Home", "\u25EB"},
    {"Profile", "\u25C9"},
    {"Audio", "\u266B"},
    {"Settings", "\u2699"},
    {"Gateway", "\u2301"},
};

QMargins scaled_margins(int left, int top, int right, int bottom)
{
    return {scaled_px(left), scaled_px(top), scaled_px(right), scaled_px(bottom)};
}

// The sidebar keeps its design width unless the desktop's font needs more for the texts that
// cannot shorten (the motto, the nav and exit buttons); the others elide or wrap inside it.
class Sidebar : public QFrame {
public:
    // The width arrives already scaled. With a Fixed horizontal policy the size hint is the exact
    // width, so sizeHint() alone decides how wide the sidebar is.
    explicit Sidebar(int design_width) : design_width_(design_width)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }

    QSize sizeHint() const override
    {
        // With a design width of 246, contents that need 230 leave it at 246, and contents that
        // need 270 widen it to 270.
        return {std::max(design_width_, minimumSizeHint().width()), QFrame::sizeHint().height()};
    }

private:
    int design_width_;
};

// The connection line of the status card: always as tall as two lines, so that a state
// text that wraps (a reconnect countdown) never moves the card or what lies above it.
class StatusLineLabel : public ElidingLabel {
public:
    // The height is fixed at once, so the card has its final size before the first state text
    // arrives.
    StatusLineLabel(const QString& text, QWidget* parent) : ElidingLabel(text, kLines, parent) { fit_height(); }

protected:
    void changeEvent(QEvent* event) override
    {
        // The base class handles the change first; the height is then worked out again, since a
        // new font or style can change the metrics and margins it is built from.
        ElidingLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            fit_height();
        }
    }

private:
    // Used both for the line limit given to ElidingLabel and for the height, so the two cannot
    // drift apart.
    static constexpr int kLines = 2;

    void fit_height()
    {
        const QFontMetrics metrics = fontMetrics();
        const QMargins margins = contentsMargins();
        // The first line counts with its letter height, each further line with the line spacing.
        // For a height of 16, a spacing of 18 and margins of 2 above and below, that is 16 + 18 +
        // 4 = 38.
        setFixedHeight(metrics.height() + (kLines - 1) * metrics.lineSpacing() + margins.top() + margins.bottom() +
                       2 * margin());
    }
};

// Whitespace of the sidebar that a low window takes back before the connection card loses a
// line.
QSpacerItem* yielding_space(int height)
{
    // The Maximum policy makes the height an upper limit: the layout may shrink the space down to
    // nothing but never stretches it, which leaves spare room to the stretch below the nav
    // buttons.
    return new QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Maximum);
}

// The version line gives up its room too (the title bar names the version): squeezed below
// its letters it shows nothing rather than half of them.
class VersionLabel : public QLabel {
public:
    using QLabel::QLabel;

    // A minimum height of zero is what allows the layout to squeeze the line; the width keeps its
    // normal minimum so that the text is not cut at the sides.
    QSize minimumSizeHint() const override { return {QLabel::minimumSizeHint().width(), 0}; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // With letters 16 high, a label 15 high draws nothing and one 16 high draws as usual.
        if (contentsRect().height() >= fontMetrics().height()) {
            QLabel::paintEvent(event);
        }
    }
};
}  // namespace

// Puts the sidebar on the left and the banner over the page stack on the right. The gateway panel
// must exist already, since it builds the last page.
void TarvexWindow::_build_ui()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("CentralWidget"));
    auto* root = new QHBoxLayout(central);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(_build_sidebar());

    auto* content = new QVBoxLayout();
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    // The stretch gives the content whatever width the sidebar leaves.
    root->addLayout(content, 1);

    ShellWidgets& s = shell_ui;
    s.announcement_banner = new QFrame(central);
    s.announcement_banner->setObjectName(QStringLiteral("AnnouncementBanner"));
    s.announcement_banner->setProperty("severity", QStringLiteral("information"));
    auto* banner = new QHBoxLayout(s.announcement_banner);
    banner->setContentsMargins(scaled_margins(16, 8, 12, 8));
    s.announcement_text = new QLabel(s.announcement_banner);
    s.announcement_text->setObjectName(QStringLiteral("AnnouncementText"));
    s.announcement_text->setTextFormat(Qt::PlainText);  // announcements come from the web API
    s.announcement_text->setWordWrap(true);
    banner->addWidget(s.announcement_text, 1);
    s.announcement_details_button = new QPushButton(QStringLiteral("View details"), s.announcement_banner);
    s.announcement_dismiss_button = new QPushButton(QStringLiteral("Dismiss"), s.announcement_banner);
    banner->addWidget(s.announcement_details_button);
    banner->addWidget(s.announcement_dismiss_button);
    connect(s.announcement_details_button, &QPushButton::clicked, this, &TarvexWindow::_show_announcement_details);
    connect(s.announcement_dismiss_button, &QPushButton::clicked, this, &TarvexWindow::_dismiss_announcement);
    // Hidden explicitly, so that showing the window does not show an empty banner along with it.
    s.announcement_banner->hide();
    content->addWidget(s.announcement_banner);

    s.pages = new QStackedWidget(central);
    s.pages->setObjectName(QStringLiteral("Pages"));
    // The order of these calls sets the page indices. It must match the PAGE_ constants and the
    // nav table, or a button would open the wrong page.
    s.pages->addWidget(_build_dashboard_page());
    s.pages->addWidget(_build_profile_page());
    // Kept in a pointer of its own as well, so the audio page can be reached without its index.
    s.audio_page = _build_audio_page();
    s.pages->addWidget(s.audio_page);
    s.pages->addWidget(_build_settings_page());
    s.pages->addWidget(gateway_panel->build_page());
    s.pages->setCurrentIndex(PAGE_DASHBOARD);
    content->addWidget(s.pages, 1);

    // Floats over the stack's top-right corner, outside any layout.
    s.notification_bell = new QToolButton(s.pages);
    s.notification_bell->setObjectName(QStringLiteral("NotificationBell"));
    // No layout manages the bell, so its size is set here and its place by
    // _position_notification_bell().
    s.notification_bell->setFixedSize(scaled_px(64), scaled_px(36));
    s.notification_bell->setToolTip(QStringLiteral("Open notifications"));
    connect(s.notification_bell, &QToolButton::clicked, this, &TarvexWindow::_show_notification_center);

    setCentralWidget(central);
    _rebuild_notifications();
    // Placed once the layout has given the stack its size.
    _schedule_single_shot(QStringLiteral("position_notification_bell"), 0,
                          [this]() { _position_notification_bell(); });
}

// Builds the column from top to bottom: brand, navigation, profile, connection card, actions and
// version. In a low window the yielding spaces and the version line give way first.
QWidget* TarvexWindow::_build_sidebar()
{
    auto* sidebar = new Sidebar(scaled_px(246));
    sidebar->setObjectName(QStringLiteral("Sidebar"));
    auto* layout = new QVBoxLayout(sidebar);
    // Margins 22 above and 18 below, of which all but 8 and 6 may yield.
    layout->setContentsMargins(scaled_margins(8, 8, 14, 6));
    layout->setSpacing(scaled_px(8));
    // Subtracting the two scaled values, not scaling 14, makes margin and space add up to exactly
    // scaled_px(22) however the scaling rounds.
    layout->addItem(yielding_space(scaled_px(22) - scaled_px(8)));

    auto* brand = new QHBoxLayout();
    brand->setSpacing(scaled_px(12));
    auto* logo = new QLabel(sidebar);
    logo->setObjectName(QStringLiteral("Logo"));
    logo->setAlignment(Qt::AlignCenter);
    logo->setFixedSize(scaled_px(104), scaled_px(104));
    logo->setPixmap(_build_brand_pixmap(scaled_px(104)));
    brand->addWidget(logo);
    auto* motto = new QLabel(QStringLiteral("Connect\nCommunicate\nBe Heard"), sidebar);
    motto->setObjectName(QStringLiteral("BrandMotto"));
    motto->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    brand->addWidget(motto, 1);
    layout->addLayout(brand);
    layout->addItem(yielding_space(scaled_px(30)));

    ShellWidgets& s = shell_ui;
    // Emptied first because the loop appends: the position in the list has to stay equal to the
    // page index.
    s.nav_buttons.clear();
    for (int index = 0; index < PAGE_COUNT; ++index) {
        auto* button = new NavButton(QString::fromUtf8(kNavEntries[index].label),
                                     QString::fromUtf8(kNavEntries[index].symbol), sidebar);
        // _select_page() reads this property to decide which button is checked. The click handler
        // holds its own copy of the index, so each button keeps its page after the loop ends.
        button->setProperty("pageIndex", index);
        connect(button, &QPushButton::clicked, this, [this, index]() { _select_page(index); });
        layout->addWidget(button);
        s.nav_buttons << button;
    }
    s.gateway_nav_button = s.nav_buttons.at(PAGE_GATEWAY);
    // Only marks the button; it can still be clicked, and _select_page() then explains which
    // identity is needed.
    s.gateway_nav_button->setProperty("gatewayUnavailable", !_is_gateway_identity());
    // Matches the page that _build_ui() puts in front. Nothing calls _select_page() while
    // building, so the mark is set by hand.
    s.nav_buttons.first()->setChecked(true);
    // Takes the spare height, which keeps the navigation at the top and the profile, card and
    // actions at the bottom.
    layout->addStretch(1);

    // Its text is the user's display name.
    s.profile_button = new ElidingToolButton(sidebar);
    s.profile_button->setObjectName(QStringLiteral("ProfileButton"));
    s.profile_button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    s.profile_button->setIconSize(QSize(scaled_px(36), scaled_px(36)));
    // A short click stays an ordinary click; the menu opens when the button is held down.
    s.profile_button->setPopupMode(QToolButton::DelayedPopup);
    layout->addWidget(s.profile_button);
    _build_avatar_menu();
    _refresh_avatar_button();

    s.sidebar_status_card = new QFrame(sidebar);
    s.sidebar_status_card->setObjectName(QStringLiteral("SidebarStatus"));
    // The starting state agrees with the "Offline" text given to the label below.
    s.sidebar_status_card->setProperty("connectionState", QStringLiteral("offline"));
    auto* status = new QVBoxLayout(s.sidebar_status_card);
    status->setContentsMargins(scaled_margins(14, 14, 14, 14));
    status->setSpacing(scaled_px(9));
    // Wrapped rather than cut, so that a reconnect countdown always shows; only an error
    // text from the server can be long enough to elide.
    s.sidebar_server = new StatusLineLabel(QStringLiteral("USA Server - Offline"), s.sidebar_status_card);
    s.sidebar_server->setObjectName(QStringLiteral("SidebarStatusDetail"));
    s.sidebar_latency = new ElidingLabel(QStringLiteral("Latency \u2014"), 2, s.sidebar_status_card);
    s.sidebar_latency->setObjectName(QStringLiteral("SidebarStatusDetail"));
    status->addWidget(s.sidebar_server);
    status->addWidget(s.sidebar_latency);
    layout->addWidget(s.sidebar_status_card);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(scaled_px(6));
    auto* logout = new QPushButton(QStringLiteral("Log Out"), sidebar);
    logout->setObjectName(QStringLiteral("SecondaryButton"));
    connect(logout, &QPushButton::clicked, this, &TarvexWindow::_logout_preview);
    auto* exit = new QPushButton(QStringLiteral("Exit Tarvex"), sidebar);
    exit->setObjectName(QStringLiteral("SecondaryButton"));
    // Leaves the program for good, unlike closing the window, which sends it to the tray.
    connect(exit, &QPushButton::clicked, this, &TarvexWindow::_request_exit_tarvex);
    actions->addWidget(logout);
    actions->addWidget(exit);
    layout->addLayout(actions);

    auto* version = new VersionLabel(QStringLiteral("Desktop v") + VERSION, sidebar);
    version->setObjectName(QStringLiteral("VersionLabel"));
    version->setProperty("elides", true);
    // The label may shrink below its hint but not grow past it, which works together with the zero
    // minimum height of VersionLabel.
    version->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    version->setAlignment(Qt::AlignCenter);
    layout->addWidget(version);
    // The counterpart of the space at the top: 12 here and the margin of 6 give the 18 at the
    // bottom, taken from scaled values in the same way.
    layout->addItem(yielding_space(scaled_px(18) - scaled_px(6)));
    return sidebar;
}

// Gives a page its frame and header and returns the layout, so that the caller adds its content
// below the title. The page has no parent until it is put somewhere, and the stack takes ownership
// of the pages added to it.
PageShell TarvexWindow::_page_shell(const QString& title, const QString& subtitle)
{
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("Page"));
    auto* layout = new QVBoxLayout(page);
    // The title text itself picks the closer spacing, so changing the console's title would also
    // give it the wide margins of the other pages.
    if (title == QLatin1String("Channel Console")) {
        layout->setContentsMargins(scaled_margins(18, 14, 18, 14));
        layout->setSpacing(scaled_px(10));
    } else {
        layout->setContentsMargins(scaled_margins(30, 26, 30, 28));
        layout->setSpacing(scaled_px(20));
    }
    auto* header = new QHBoxLayout();
    header->setSpacing(scaled_px(10));
    auto* title_label = new QLabel(title, page);
    title_label->setObjectName(QStringLiteral("PageTitle"));
    // Plain text, so that characters such as < in a title are shown and not read as markup.
    title_label->setTextFormat(Qt::PlainText);
    auto* subtitle_label = new QLabel(subtitle, page);
    subtitle_label->setObjectName(QStringLiteral("PageSubtitle"));
    subtitle_label->setTextFormat(Qt::PlainText);
    // Aligned by baseline, so that title and subtitle stand on one line even in fonts of different
    // size.
    header->addWidget(title_label, 0, Qt::AlignBaseline);
    header->addWidget(subtitle_label, 0, Qt::AlignBaseline);
    header->addStretch(1);
    layout->addLayout(header);
    return {page, layout};
}

void TarvexWindow::_select_page(int index)
{
    // An index outside the table or a call before the stack exists leaves page and buttons as they
    // are.
    if (index < 0 || index >= PAGE_COUNT || !shell_ui.pages) {
        return;
    }
    // A refused gateway click turns into a visit to the dashboard: with the index replaced, the
    // rest of the method runs as if Home had been chosen, including the receive method at the end.
    if (index == PAGE_GATEWAY && !_is_gateway_identity()) {
        prompts->information(this, QStringLiteral("Radio Gateway"),
                             QStringLiteral("Switch to your -L Link or -R Repeater identity to operate the Radio "
                                            "Gateway."));
        index = PAGE_DASHBOARD;
    }
    shell_ui.pages->setCurrentIndex(index);
    _position_notification_bell();
    for (NavButton* button : shell_ui.nav_buttons) {
        // Each button is set, not just the new one. A click has already checked the pressed
        // button, so after a refused gateway click this is what unchecks Gateway and checks Home.
        button->setChecked(button->property("pageIndex").toInt() == index);
    }
    // Coming back to the dashboard hands its receive method to the gateway panel again. A missing
    // selector and an empty choice both count as "Manual".
    if (index == PAGE_DASHBOARD) {
        QString method = dashboard_ui.dashboard_rx_method ? dashboard_ui.dashboard_rx_method->currentText() : QString();
        if (method.isEmpty()) {
            method = QStringLiteral("Manual");
        }
        gateway_panel->apply_rx_method(method, GatewayPanel::RxApply::ArmOnly);
    }
}

void TarvexWindow::_open_overlay_settings()
{
    // The window may be hidden in the tray or minimised.
    showNormal();
    raise();
    activateWindow();
    // Goes through _select_page(), not straight to the stack, so that the checked nav button and
    // the bell follow.
    _select_page(PAGE_SETTINGS);
    // The tabs may not exist yet; the settings page then opens without a tab being chosen.
    if (settings_ui.settings_tabs) {
        settings_ui.settings_tabs->setCurrentIndex(0);
    }
}

}  // namespace tarvex
