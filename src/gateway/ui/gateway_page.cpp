// The radio gateway page (page 4): the "Link" page with its TX, RX and log tabs. Other
// files give the behaviour behind the handlers connected here.

#include "gateway/ui/gateway_panel.h"
#include "gateway/ui/gateway_state.h"

#include "gateway/gateway_options.h"
#include "gateway/ui/detection_method_selector.h"
#include "gateway/ui/single_key_sequence_edit.h"
#include "gateway/ui/vox_threshold_meter.h"
#include "session/ui/brand.h"
#include "session/ui_scale.h"
#include "window/ui/symbol_icons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tarvex {

namespace {
// Converts four margins given in unscaled design pixels, in Qt's order of left, top, right,
// bottom. Callers pass plain design numbers; a value already run through scaled_px would be scaled
// twice.
QMargins margins(int left, int top, int right, int bottom)
{
    return {scaled_px(left), scaled_px(top), scaled_px(right), scaled_px(bottom)};
}

// The page's accent, the colour of its card and header icons.
const QColor kIconColour(QStringLiteral("#2563eb"));

// Only builds the path and does not look whether the file is there. The callers cope with a
// missing file: the refresh button tests it itself, and _gateway_setting_card falls back to a
// painted symbol. The "/" in the result is also what tells that method it was given a path and not
// a text to display.
QString gateway_icon(const QString& file)
{
    return asset_path(QStringLiteral("icons/gateway/") + file);
}

// A holder of a card's widgets: without its own background, so the card's white shows
// through instead of the application's page grey.
QWidget* content_holder()
{
    auto* holder = new QWidget();
    holder->setObjectName(QStringLiteral("GatewayCardContent"));
    holder->setStyleSheet(QStringLiteral("QWidget#GatewayCardContent { background: transparent; }"));
    return holder;
}

// The object name is the handle style sheets use, so renaming one here changes the label's look.
// Plain text format is forced so that Qt does not guess rich text from a string holding angle
// brackets. A null parent is fine for a label that is put into a widget's layout afterwards, as
// the layout then adopts it.
QLabel* make_label(const QString& text, const char* object_name, QWidget* parent, bool word_wrap = false)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(object_name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(word_wrap);
    return label;
}

QPushButton* make_button(const QString& text, const char* object_name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(object_name));
    return button;
}

// The frame starts without a parent and is owned by nobody until it is added to a layout that
// belongs to a widget. A frame that is built but never added would leak.
QFrame* make_frame(const char* object_name)
{
    auto* frame = new QFrame();
    frame->setObjectName(QLatin1String(object_name));
    return frame;
}

// A column without margins, for a card's widget and its help line.
QWidget* column_of(QWidget* top, QWidget* bottom, int spacing)
{
    // Adding the two widgets to a layout installed on the holder makes the holder their parent, so
    // widgets created with a null parent get their owner here.
    QWidget* holder = content_holder();
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(scaled_px(spacing));
    column->addWidget(top);
    column->addWidget(bottom);
    return holder;
}

// The header row of a main card: a painted icon, a title and a subtitle.
QHBoxLayout* card_header(const QString& icon_kind, const QString& title, const QString& subtitle, QWidget* parent)
{
    // The row has no parent yet, but its labels do: they are created as children of the card
    // passed in, the same card whose column the caller then adds the row to. The text column has
    // the only stretch, so a wrapped subtitle takes the spare width and the icon stays at its
    // fixed size.
    auto* row = new QHBoxLayout();
    row->setSpacing(scaled_px(12));
    QLabel* icon = make_label(QString(), "GatewayHeaderIcon", parent);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(scaled_px(46), scaled_px(46));
    icon->setPixmap(symbol_pixmap(icon_kind, kIconColour, scaled_px(28)));
    // A pixmap does not tell which symbol it was painted from, so the kind is kept as a dynamic
    // property that can be read back from the label.
    icon->setProperty("symbolIcon", icon_kind);
    row->addWidget(icon);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(scaled_px(2));
    texts->addWidget(make_label(title, "GatewayCardTitle", parent));
    texts->addWidget(make_label(subtitle, "GatewayCardSubtitle", parent, true));
    row->addLayout(texts, 1);
    return row;
}

// Gives back two things: the card as the return value and its column through the pointer argument,
// which is written without a check and so must not be null. The units differ as well: card_margins
// arrive already scaled, by way of margins(), while spacing is a design number scaled here.
QFrame* main_card(const QMargins& card_margins, int spacing, QVBoxLayout** layout)
{
    QFrame* card = make_frame("GatewayMainCard");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(card_margins);
    column->setSpacing(scaled_px(spacing));
    *layout = column;
    return card;
}

// A tab's content inside a frameless scroll area: a window smaller than the cards scrolls
// them instead of squeezing them until their texts are cut.
QScrollArea* scrolled_tab(QWidget* content)
{
    // The content must already have its layout when it comes in, as Qt asks of a widget handed to
    // setWidget. From that call on the scroll area owns the content. Because the widget is
    // resizable, it grows with the viewport and is scrolled only once the viewport is smaller than
    // its minimum size.
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    // This has to follow setWidget, which turns the content's background filling on. Set earlier,
    // it would be undone and the tab would paint its own background.
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// Keeps a tab's two cards side by side while its scroll area is wide enough for both, and
// puts the second under the first when it is not, so a small window scrolls the tab down
// and never sideways.
class CardReflow : public QObject {
public:
    // The scroll area is the QObject parent, so the object dies with it and nobody has to keep the
    // pointer. The grid and cards are only borrowed. Both cards must already be in the grid, the
    // second at row 0, column 1, because stacked_ starts as false and describes that arrangement.
    CardReflow(QScrollArea* scroll, QGridLayout* grid, QWidget* first, QWidget* second)
        : QObject(scroll), scroll_(scroll), grid_(grid), first_(first), second_(second)
    {
        scroll->viewport()->installEventFilter(this);
        for (QWidget* card : {first, second}) {
            card->installEventFilter(this);
        }
    }

protected:
    // Watches the viewport for a change of width and the cards for LayoutRequest, which Qt sends
    // when a card's contents change, for example when a panel inside it is shown or hidden and its
    // minimum width moves. It hands on the base class result, so no event is swallowed.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest
            || event->type() == QEvent::Show || event->type() == QEvent::Hide) {
            // A card's own Resize, Show and Hide are passed over. The grid resizes the cards as a
            // result of laying them out, so reacting to that would have the reflow answer its own
            // work.
            if (watched == scroll_->viewport() || event->type() == QEvent::LayoutRequest) {
                reflow();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Compares the viewport's width with what both cards need side by side. With minimum widths of
    // 700 and 300, a spacing of 16 and margins of 18 on each side, both is 700 + 16 + 300 + 36 =
    // 1052: a viewport of 1052 keeps them in one row, 1051 stacks them.
    void reflow()
    {
        const QMargins m = grid_->contentsMargins();
        const int both = first_->minimumSizeHint().width() + grid_->horizontalSpacing()
                         + second_->minimumSizeHint().width() + m.left() + m.right();
        const bool stack = scroll_->viewport()->width() < both;
        // Moving a card causes new layout requests, which lead back here through the event filter.
        // Returning when the arrangement is already right ends that round, and it also keeps an
        // ordinary resize from rebuilding the grid.
        if (stack == stacked_) {
            return;
        }
        stacked_ = stack;
        // removeWidget only takes the card out of the grid. It remains a child of the tab, so it
        // is neither deleted nor orphaned before it is added again in its new cell.
        grid_->removeWidget(second_);
        if (stack) {
            grid_->addWidget(second_, 1, 0);
            // The stretches move with the card. Stacked, column 1 is empty and must claim no spare
            // width, while row 1 shares the spare height equally with row 0. The other branch
            // undoes both settings, so switching back and forth returns to the values tab_grid
            // set.
            grid_->setColumnStretch(1, 0);
            grid_->setRowStretch(1, 1);
        } else {
            grid_->addWidget(second_, 0, 1);
            grid_->setColumnStretch(1, 1);
            grid_->setRowStretch(1, 0);
        }
    }

    QScrollArea* scroll_;
    QGridLayout* grid_;
    QWidget* first_;
    QWidget* second_;
    bool stacked_ = false;
};

// Sets up the arrangement that CardReflow starts from: two columns sharing the width 2 to 1, as
// far as the cards' minimum widths allow, and one row that takes the height. The horizontal
// spacing and the margins set here are read back by reflow() in its width sum, so changing them
// also moves the point at which the cards stack.
QGridLayout* tab_grid(QWidget* tab)
{
    auto* grid = new QGridLayout(tab);
    grid->setContentsMargins(margins(18, 18, 18, 18));
    grid->setHorizontalSpacing(scaled_px(16));
    grid->setVerticalSpacing(scaled_px(16));
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(0, 1);
    return grid;
}

// Offers 0 to 1000 ms in steps of 100, eleven entries, each with the number of milliseconds as an
// int in its data. The initial value must be one of these: 300 is found at index 3, but 250 would
// make findData return -1 and leave the box with nothing selected.
QComboBox* milliseconds_combo(int initial_ms, const QString& tooltip)
{
    auto* combo = new QComboBox();
    for (int ms = 0; ms <= 1000; ms += 100) {
        combo->addItem(QStringLiteral("%1 ms").arg(ms), ms);
    }
    combo->setCurrentIndex(combo->findData(initial_ms));
    combo->setToolTip(tooltip);
    combo->setMinimumWidth(scaled_px(105));
    return combo;
}

IconLabel* status_label(const QString& kind, const QString& text, QWidget* parent)
{
    auto* label = new IconLabel(kind, text, parent);
    label->setObjectName(QStringLiteral("GatewayTestStatus"));
    return label;
}

// The RX tab's counterpart of main_card for a single detection method. The column comes back
// through the pointer argument, which must not be null, but here the margins are fixed and only
// the spacing is the caller's, as a design number.
QFrame* rx_panel(int spacing, QVBoxLayout** layout)
{
    QFrame* panel = make_frame("GatewaySettingCard");
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(margins(16, 14, 16, 14));
    column->setSpacing(scaled_px(spacing));
    *layout = column;
    return panel;
}
}  // namespace

// Builds one card: an optional icon at the left and a column with the title above the given
// widget. The icon argument has three forms: empty for no icon, a text without "/" that is shown
// as it is, or a path. The card takes over the widget through its layout and itself has no parent
// until the caller lays it out. A non-empty help function adds a small button beside the title.
QFrame* GatewayPanel::_gateway_setting_card(const QString& title, QWidget* widget, const QString& icon,
                                            const std::function<void()>& help)
{
    QFrame* card = make_frame("GatewaySettingCard");
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(margins(14, 12, 14, 12));
    row->setSpacing(scaled_px(12));
    if (!icon.isEmpty()) {
        QLabel* icon_label = make_label(icon, "GatewaySettingIcon", card);
        icon_label->setAlignment(Qt::AlignCenter);
        icon_label->setFixedSize(scaled_px(42), scaled_px(42));
        // A path shows its file as an icon; without the file the icon of that name is
        // painted, and a path to a file of no known name shows nothing.
        const bool is_path = icon.contains(QLatin1Char('/'));
        if (is_path) {
            // The label was created with the icon argument as its text, so for a path that text
            // has to go. Otherwise the file path itself would be displayed whenever no picture
            // replaces it.
            icon_label->clear();
            const QFileInfo file(icon);
            if (file.isFile()) {
                icon_label->setPixmap(QIcon(icon).pixmap(scaled_px(30), scaled_px(30)));
            } else if (is_symbol_icon_kind(file.completeBaseName())) {
                // The fallback goes by the file name without its last suffix:
                // "icons/gateway/ptt-on.svg" asks for the symbol "ptt-on". An icon file therefore
                // has to carry the symbol's name if the card is to keep a picture when the file is
                // absent.
                icon_label->setPixmap(symbol_pixmap(file.completeBaseName(), kIconColour, scaled_px(30)));
                icon_label->setProperty("symbolIcon", file.completeBaseName());
            }
        }
        row->addWidget(icon_label, 0, Qt::AlignTop);
    }
    // Top-aligned, so the titles of the cards in one row line up whatever their heights.
    auto* content = new QVBoxLayout();
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(scaled_px(5));
    QLabel* title_label = make_label(title, "GatewaySettingTitle", card);
    if (help) {
        auto* title_row = new QHBoxLayout();
        title_row->setContentsMargins(0, 0, 0, 0);
        title_row->setSpacing(scaled_px(6));
        title_row->addWidget(title_label);
        QPushButton* info = make_button(QStringLiteral("i"), "GatewayInfoButton", card);
        info->setFixedSize(scaled_px(23), scaled_px(23));
        info->setCursor(Qt::PointingHandCursor);
        // The tooltip and the accessible name are fixed texts about PTT methods, so the help
        // argument fits the method card alone. Using it on another card means making these two
        // texts arguments as well.
        info->setToolTip(QStringLiteral("Explain the available PTT methods"));
        info->setAccessibleName(QStringLiteral("PTT method help"));
        // The function is captured by value. The parameter is a reference to the caller's object,
        // often a temporary made from a lambda, which no longer exists by the time the button is
        // clicked.
        connect(info, &QPushButton::clicked, this, [help]() { help(); });
        title_row->addWidget(info);
        title_row->addStretch(1);
        content->addLayout(title_row);
    } else {
        content->addWidget(title_label);
    }
    content->addWidget(widget);
    content->addStretch(1);
    row->addLayout(content, 1);
    // A widget with a maximum width keeps the column beside the icon, not centred in the card.
    row->addStretch(0);
    return card;
}

// Builds the three tabs in order and stores the widgets that other methods need in gateway_ui. The
// order within it matters: boxes are filled first, then their signals are connected, then the
// cards are laid out, and the methods that bring the page into its first state run last. Another
// call would overwrite the stored pointers with those of a new page.
QWidget* GatewayPanel::build_page()
{
    const PageShell shell =
        host_.page_shell(QStringLiteral("Link"), QStringLiteral("Bridge Tarvex with a physical radio safely."));
    GatewayPageWidgets& w = gateway_ui;
    QWidget* page = shell.page;
    // The starting CAT profile, kept as text throughout, the two addresses included. The profile
    // label further down spells out the same manufacturer and model by hand, so a change to these
    // defaults has to be made there too.
    gateway_state.gateway_cat_settings = {
        {QStringLiteral("manufacturer"), QStringLiteral("Icom")},
        {QStringLiteral("model"), QStringLiteral("ID-5100")},
        {QStringLiteral("protocol"), QStringLiteral("CI-V")},
        {QStringLiteral("civ_radio_address"), QStringLiteral("B2")},
        {QStringLiteral("civ_controller_address"), QStringLiteral("E0")},
    };

    w.gateway_tabs = new QTabWidget(page);
    w.gateway_tabs->setObjectName(QStringLiteral("GatewayTabs"));
    shell.layout->addWidget(w.gateway_tabs, 1);

    // ---- Radio TX Control ----
    auto* tx_tab = new QWidget();
    QGridLayout* tx_grid = tab_grid(tx_tab);

    // Created without a parent and still empty. Adding it to port_row, whose holder is a widget,
    // gives it an owner. It has no entries until the ports are refreshed at the end of this
    // method.
    w.gateway_port_combo = new QComboBox();
    w.gateway_refresh_ports = make_button(QString(), "GatewayRefreshButton", nullptr);
    if (const QString refresh = gateway_icon(QStringLiteral("refresh.svg")); QFileInfo(refresh).isFile()) {
        w.gateway_refresh_ports->setIcon(QIcon(refresh));
        w.gateway_refresh_ports->setIconSize(QSize(scaled_px(24), scaled_px(24)));
    } else {
        set_symbol_icon(w.gateway_refresh_ports, QStringLiteral("refresh"), kIconColour, scaled_px(24));
    }
    w.gateway_refresh_ports->setFixedSize(scaled_px(42), scaled_px(42));
    w.gateway_refresh_ports->setToolTip(QStringLiteral("Refresh COM ports"));
    w.gateway_refresh_ports->setAccessibleName(QStringLiteral("Refresh COM ports"));
    connect(w.gateway_refresh_ports, &QPushButton::clicked, this, [this]() { _refresh_gateway_ports(); });
    QWidget* port_holder = content_holder();
    auto* port_row = new QHBoxLayout(port_holder);
    port_row->setContentsMargins(0, 0, 0, 0);
    port_row->setSpacing(scaled_px(10));
    port_row->addWidget(w.gateway_port_combo, 1);
    port_row->addWidget(w.gateway_refresh_ports, 0, Qt::AlignBottom);

    w.gateway_baud_combo = new QComboBox();
    // These entries carry no item data, unlike those of most boxes here, so the rate can only be
    // read or selected by its text. The selection of 9600 below works because that exact text is
    // in the list; setCurrentText on a box that cannot be edited ignores a text it does not find.
    for (const char* baud : {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"}) {
        w.gateway_baud_combo->addItem(QLatin1String(baud));
    }
    w.gateway_baud_combo->setCurrentText(QStringLiteral("9600"));

    w.gateway_method_combo = new QComboBox();
    w.gateway_method_combo->setMinimumHeight(scaled_px(38));
    // The first text is what the user sees, the second the value kept as item data. They differ on
    // purpose: "Serial Controller (Arduino / Custom)" stands for the value "Serial Bytes". Code
    // that compares methods should use the data, so that a label can be reworded freely. RTS, as
    // the first entry added, is selected at the start.
    const std::pair<const char*, const char*> methods[] = {
        {"RTS - Ready To Send", "RTS"},
        {"DTR - Data Terminal Ready", "DTR"},
        {"Serial Controller (Arduino / Custom)", "Serial Bytes"},
        {"CAT Command", "CAT Command"},
        {"Audio-Triggered Interface (VOX)", "VOX"},
    };
    for (const auto& [text, value] : methods) {
        w.gateway_method_combo->addItem(QString::fromUtf8(text), QString::fromUtf8(value));
    }
    w.gateway_method_help_text = make_label(QString(), "GatewayHelperText", nullptr, true);

    w.gateway_cmd_mode = new QComboBox();
    w.gateway_cmd_mode->addItem(QStringLiteral("HEX \u2014 Raw byte commands"), QStringLiteral("HEX"));
    w.gateway_cmd_mode->addItem(QStringLiteral("ASCII \u2014 Text commands"), QStringLiteral("ASCII"));
    w.gateway_cmd_mode_help = make_label(QString(), "GatewayFieldHelp", nullptr, true);

    w.gateway_cat_profile_label = make_label(QStringLiteral("Icom ID-5100"), "GatewayCATProfileLabel", nullptr);
    w.gateway_cat_configure_btn = make_button(QStringLiteral("Configure CAT..."), "SecondaryButton", nullptr);
    connect(w.gateway_cat_configure_btn, &QPushButton::clicked, this, [this]() { _show_gateway_cat_configuration(); });
    QWidget* cat_holder = content_holder();
    auto* cat_row = new QHBoxLayout(cat_holder);
    cat_row->setContentsMargins(0, 0, 0, 0);
    cat_row->setSpacing(scaled_px(8));
    cat_row->addWidget(w.gateway_cat_profile_label, 1);
    cat_row->addWidget(w.gateway_cat_configure_btn);

    w.gateway_on_cmd = new QLineEdit(QStringLiteral("01"));
    w.gateway_off_cmd = new QLineEdit(QStringLiteral("00"));
    w.gateway_cat_status = make_label(QStringLiteral("Not connected"), "GatewayHelperText", nullptr);
    w.gateway_cat_test_btn = make_button(QStringLiteral("Test CAT"), "SecondaryButton", nullptr);
    connect(w.gateway_cat_test_btn, &QPushButton::clicked, this, [this]() { _test_gateway_cat_connection(); });

    // The text is made from the same constant that selects the entry of the timeout box below. If
    // only one of the two were changed, the page would open with a countdown that contradicts the
    // selected limit.
    w.gateway_tot_countdown = make_label(
        QStringLiteral("Ready \u2022 %1 maximum").arg(format_tot_duration(GATEWAY_PAGE_TIMEOUT_SECONDS)),
        "GatewayTOTCountdown", nullptr);
    w.gateway_tot_countdown->setAlignment(Qt::AlignCenter);
    w.gateway_tot = new QComboBox();
    w.gateway_tot->setMinimumHeight(scaled_px(38));
    w.gateway_tot->setMaximumWidth(scaled_px(220));
    for (const GatewayOption& option : _gateway_timeout_options()) {
        w.gateway_tot->addItem(option.label, option.value);
    }
    _select_combo_data(w.gateway_tot, GATEWAY_PAGE_TIMEOUT_SECONDS);
    w.gateway_tot->setToolTip(QStringLiteral("Continuous transmission safety limit. Maximum 10 minutes."));
    w.gateway_hang = new QComboBox();
    w.gateway_hang->setMinimumHeight(scaled_px(38));
    w.gateway_hang->setMaximumWidth(scaled_px(220));
    // No entry is selected explicitly for the hang time, so the first one becomes the starting
    // value, as Qt selects the first item added to an empty box. Reordering the options therefore
    // changes the default.
    for (const GatewayOption& option : _gateway_hang_options()) {
        w.gateway_hang->addItem(option.label, option.value);
    }

    // Connected once their items are in, so that filling them calls nothing.
    connect(w.gateway_method_combo, &QComboBox::currentTextChanged, this,
            [this]() { _update_gateway_button_visibility(); });
    // A change of method, port or baud rate goes through the CAT invalidation, since each of them
    // is part of how the radio is reached. The signals fire for changes made in code as well as by
    // the user, so loading settings or refilling the port list runs these handlers too, unless the
    // signals are blocked.
    connect(w.gateway_method_combo, &QComboBox::currentIndexChanged, this, [this]() {
        _update_gateway_method_help_text();
        _invalidate_gateway_cat_verification();
        _update_cos_port_guidance();
    });
    connect(w.gateway_port_combo, &QComboBox::currentIndexChanged, this, [this]() {
        _invalidate_gateway_cat_verification();
        _update_cos_port_guidance();
    });
    connect(w.gateway_baud_combo, &QComboBox::currentTextChanged, this,
            [this]() { _invalidate_gateway_cat_verification(); });
    connect(w.gateway_cmd_mode, &QComboBox::currentIndexChanged, this,
            [this]() { _update_gateway_command_format_help(); });
    connect(w.gateway_tot, &QComboBox::currentIndexChanged, this, [this]() { _update_gateway_tot_countdown(); });
    // The first selection was made before the connections above, so no signal announced it.
    // Without this direct call the help text under the method would stay empty until the user
    // picked another method.
    _update_gateway_method_help_text();

    QVBoxLayout* settings_column = nullptr;
    QFrame* settings_card = main_card(margins(14, 14, 14, 14), 10, &settings_column);
    // Puts cards into one row with equal shares of the width. A hidden card takes no room in a box
    // layout, so the others widen: with one card of a row of three hidden, the remaining two get
    // half each. Adding the row to the settings column is also what makes the settings card the
    // parent of these cards.
    const auto add_row = [settings_column](std::initializer_list<QFrame*> cards) {
        auto* row = new QHBoxLayout();
        row->setSpacing(scaled_px(10));
        for (QFrame* card : cards) {
            row->addWidget(card, 1);
        }
        settings_column->addLayout(row);
    };
    w.gateway_com_port_card =
        _gateway_setting_card(QStringLiteral("COM PORT"), port_holder, gateway_icon(QStringLiteral("com-port.svg")));
    w.gateway_baud_rate_card = _gateway_setting_card(QStringLiteral("BAUD RATE"), w.gateway_baud_combo,
                                                     gateway_icon(QStringLiteral("baud-rate.svg")));
    add_row({w.gateway_com_port_card, w.gateway_baud_rate_card});
    w.gateway_method_card = _gateway_setting_card(
        QStringLiteral("EXTERNAL PTT METHOD"), column_of(w.gateway_method_combo, w.gateway_method_help_text, 4),
        gateway_icon(QStringLiteral("external-ptt-method.svg")), [this]() { _show_gateway_ptt_method_help(); });
    w.gateway_command_format_card =
        _gateway_setting_card(QStringLiteral("COMMAND FORMAT"), column_of(w.gateway_cmd_mode, w.gateway_cmd_mode_help, 4),
                              gateway_icon(QStringLiteral("command-format.svg")));
    // This card sits in the same row as the command format card and uses the same icon file. The
    // pointers to the cards are stored so that each setting can be shown or hidden as a whole,
    // with its title and icon.
    w.gateway_cat_radio_card =
        _gateway_setting_card(QStringLiteral("CAT RADIO"), cat_holder, gateway_icon(QStringLiteral("command-format.svg")));
    add_row({w.gateway_method_card, w.gateway_command_format_card, w.gateway_cat_radio_card});
    w.gateway_on_command_card = _gateway_setting_card(QStringLiteral("PTT ON COMMAND"), w.gateway_on_cmd,
                                                      gateway_icon(QStringLiteral("ptt-on.svg")));
    w.gateway_off_command_card = _gateway_setting_card(QStringLiteral("PTT OFF COMMAND"), w.gateway_off_cmd,
                                                       gateway_icon(QStringLiteral("ptt-off.svg")));
    add_row({w.gateway_on_command_card, w.gateway_off_command_card});
    w.gateway_cat_status_card = _gateway_setting_card(QStringLiteral("CAT STATUS"), w.gateway_cat_status);
    w.gateway_cat_test_card = _gateway_setting_card(QStringLiteral("CAT TEST"), w.gateway_cat_test_btn);
    add_row({w.gateway_cat_status_card, w.gateway_cat_test_card});
    // These two cards are not stored in gateway_ui, unlike those above. Only the boxes inside them
    // can be reached later, so a wish to hide one of the cards needs a new field first.
    add_row({_gateway_setting_card(QStringLiteral("TX TIMEOUT (TOT)"), column_of(w.gateway_tot_countdown, w.gateway_tot, 5),
                                   gateway_icon(QStringLiteral("tx-timeout.svg"))),
             _gateway_setting_card(QStringLiteral("HANG TIME"), w.gateway_hang,
                                   gateway_icon(QStringLiteral("hang-time.svg")))});
    // The cards keep their own height; the card's spare room stays below them.
    settings_column->addStretch(1);
    tx_grid->addWidget(settings_card, 0, 0);

    QVBoxLayout* test_column = nullptr;
    QFrame* test_card = main_card(margins(20, 18, 20, 20), 14, &test_column);
    test_column->addLayout(card_header(QStringLiteral("manual-test"), QStringLiteral("Manual Test"),
                                       QStringLiteral("Send PTT commands manually to test your configuration."),
                                       test_card));
    w.gateway_ptt_test = make_button(QString(), "GatewayPTTTestButton", test_card);
    set_gateway_ptt_test_text(w.gateway_ptt_test, QStringLiteral("ptt-test"),
                              QStringLiteral("PTT TEST\nPress and hold to transmit"));
    w.gateway_ptt_test->setMinimumHeight(scaled_px(88));
    // Press and release are used in place of clicked because the button is to be held. Qt also
    // emits released when the pointer is dragged off a held button, and pressed again when it
    // returns, so one hold can call the two handlers several times, in turn.
    connect(w.gateway_ptt_test, &QPushButton::pressed, this, [this]() { _gateway_manual_ptt_on(); });
    connect(w.gateway_ptt_test, &QPushButton::released, this, [this]() { _gateway_manual_ptt_off(); });
    test_column->addWidget(w.gateway_ptt_test);
    w.gateway_test_status = status_label(QStringLiteral("info"), QStringLiteral("Last Command\nNo command sent yet."),
                                         test_card);
    w.gateway_test_status->setMinimumHeight(scaled_px(70));
    // Wraps rather than widening the column: a failed command shows the port's error.
    w.gateway_test_status->setWordWrap(true);
    test_column->addWidget(w.gateway_test_status);
    test_column->addStretch(1);
    auto* action_row = new QHBoxLayout();
    action_row->setSpacing(scaled_px(10));
    w.gateway_cancel_btn = make_button(QStringLiteral("Cancel"), "SecondaryButton", test_card);
    set_symbol_icon(w.gateway_cancel_btn, QStringLiteral("cancel"), QColor(QStringLiteral("#1a1f35")), scaled_px(16));
    connect(w.gateway_cancel_btn, &QPushButton::clicked, this, [this]() { _restore_gateway_settings(); });
    w.gateway_save_btn = make_button(QStringLiteral("Save Changes"), "PrimaryButton", test_card);
    set_symbol_icon(w.gateway_save_btn, QStringLiteral("save"), QColor(QStringLiteral("#ffffff")), scaled_px(14));
    connect(w.gateway_save_btn, &QPushButton::clicked, this, [this]() { _save_gateway_settings(); });
    action_row->addWidget(w.gateway_cancel_btn);
    action_row->addWidget(w.gateway_save_btn);
    test_column->addLayout(action_row);
    tx_grid->addWidget(test_card, 0, 1);
    QScrollArea* tx_scroll = scrolled_tab(tx_tab);
    // Not kept in a variable because the scroll area owns it. It is created only after both cards
    // are in the grid, at columns 0 and 1, which is the arrangement it takes for granted.
    new CardReflow(tx_scroll, tx_grid, settings_card, test_card);
    w.gateway_tabs->addTab(tx_scroll, QStringLiteral("Radio TX Control"));
    // The command format box was filled before its signal was connected, so the help line for the
    // format selected at the start has to be set by hand.
    _update_gateway_command_format_help();

    // ---- Radio RX Control ----
    auto* rx_tab = new QWidget();
    QGridLayout* rx_grid = tab_grid(rx_tab);
    QVBoxLayout* detection_column = nullptr;
    QFrame* detection_card = main_card(margins(20, 18, 20, 20), 14, &detection_column);
    detection_column->addLayout(
        card_header(QStringLiteral("rx-detection"), QStringLiteral("Radio RX Detection"),
                    QStringLiteral("Choose how Tarvex detects an incoming transmission from your radio."),
                    detection_card));
    w.gateway_rx_mode = new DetectionMethodSelector(detection_card);
    // This width feeds into the reflow. With the card's margins of 20 on each side the detection
    // card needs at least 560 + 40 = 600 design pixels, and with the grid's margins and spacing
    // 600 + 36 + 16 = 652 before the status card's own width is added. Raising it makes the tab
    // stack its cards earlier.
    w.gateway_rx_mode->setMinimumWidth(scaled_px(560));
    w.gateway_rx_mode->setMaximumWidth(QWIDGETSIZE_MAX);
    connect(w.gateway_rx_mode, &DetectionMethodSelector::currentTextChanged, this,
            [this](const QString& method) { _gateway_rx_method_changed(method); });
    detection_column->addWidget(w.gateway_rx_mode);

    // Holds the panels of all four detection methods in one column. They are all built now and
    // stay alive, so their settings can be read and written whichever of them is visible, and the
    // hidden ones take no room.
    w.gateway_rx_settings_container = make_frame("GatewayRXSettingsContainer");
    auto* container_column = new QVBoxLayout(w.gateway_rx_settings_container);
    container_column->setContentsMargins(0, 0, 0, 0);
    container_column->setSpacing(scaled_px(10));

    QVBoxLayout* manual_column = nullptr;
    w.gateway_manual_rx_panel = rx_panel(6, &manual_column);
    QWidget* manual = w.gateway_manual_rx_panel;
    manual_column->addWidget(make_label(QStringLiteral("MANUAL PTT"), "GatewaySettingTitle", manual));
    manual_column->addWidget(make_label(
        QStringLiteral("Press and hold the desktop PTT control or bind a key to send radio audio to Tarvex."),
        "GatewayHelperText", manual, true));
    auto* key_row = new QHBoxLayout();
    key_row->addWidget(make_label(QStringLiteral("PTT KEY"), "GatewaySettingTitle", manual));
    w.gateway_manual_ptt_shortcut = new SingleKeySequenceEdit(QKeySequence(QStringLiteral("Space")), manual);
    w.gateway_manual_ptt_shortcut->setToolTip(
        QStringLiteral("Press a keyboard key or combination sent by your programmable PTT."));
    key_row->addWidget(w.gateway_manual_ptt_shortcut, 1);
    manual_column->addLayout(key_row);
    w.gateway_manual_ptt_save_status = make_label(QString(), "GatewayHelperText", manual);
    // An empty text hides the label as well as clearing it, so the panel shows no blank line until
    // there is something to report.
    set_gateway_help_text(w.gateway_manual_ptt_save_status, QString());
    manual_column->addWidget(w.gateway_manual_ptt_save_status);
    auto* manual_actions = new QHBoxLayout();
    manual_actions->addStretch(1);
    w.gateway_manual_ptt_cancel_btn = make_button(QStringLiteral("Cancel"), "SecondaryButton", manual);
    connect(w.gateway_manual_ptt_cancel_btn, &QPushButton::clicked, this, [this]() { _cancel_manual_ptt_shortcut(); });
    w.gateway_manual_ptt_save_btn = make_button(QStringLiteral("Save Changes"), "PrimaryButton", manual);
    connect(w.gateway_manual_ptt_save_btn, &QPushButton::clicked, this, [this]() { _save_manual_ptt_shortcut(); });
    manual_actions->addWidget(w.gateway_manual_ptt_cancel_btn);
    manual_actions->addWidget(w.gateway_manual_ptt_save_btn);
    manual_column->addLayout(manual_actions);
    container_column->addWidget(w.gateway_manual_rx_panel);

    QVBoxLayout* vox_column = nullptr;
    w.gateway_vox_panel = rx_panel(14, &vox_column);
    QWidget* vox = w.gateway_vox_panel;
    vox_column->addWidget(make_label(QStringLiteral("Monitors RX audio and starts TX above the activation threshold."),
                                     "GatewayHelperText", vox, true));
    w.gateway_vox_meter = new VoxThresholdMeter(vox);
    w.gateway_vox_meter->set_thresholds(-55.0, -58.0);
    vox_column->addWidget(w.gateway_vox_meter);
    vox_column->addSpacing(scaled_px(8));
    auto* vox_status_row = new QHBoxLayout();
    w.gateway_vox_live_input = make_label(QStringLiteral("Live input: -60.0 dBFS"), "PageSubtitle", vox);
    vox_status_row->addWidget(w.gateway_vox_live_input);
    vox_status_row->addSpacing(scaled_px(18));
    w.gateway_vox_status = make_label(
        QStringLiteral("Monitor stopped \u2014 drag either threshold marker to adjust it."), "PageSubtitle", vox);
    w.gateway_vox_status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Wraps in a narrow card rather than widening the tab past its window.
    w.gateway_vox_status->setWordWrap(true);
    vox_status_row->addWidget(w.gateway_vox_status, 1);
    vox_column->addLayout(vox_status_row);
    // Each caption stands over its box: three columns that fit a narrow card.
    auto* timing_row = new QGridLayout();
    timing_row->setHorizontalSpacing(scaled_px(12));
    timing_row->setVerticalSpacing(scaled_px(4));
    w.gateway_vox_attack =
        milliseconds_combo(100, QStringLiteral("Audio must remain valid for this long before RX is activated."));
    w.gateway_vox_release =
        milliseconds_combo(300, QStringLiteral("Keep RX active for this long after speech falls below the threshold."));
    w.gateway_vox_anti_trip = milliseconds_combo(
        800, QStringLiteral("Block a new VOX activation after received audio ends so a radio squelch crash or "
                            "playback tail cannot key PTT."));
    // Keeps each caption together with its box, so that the loop can place them in one pass: the
    // caption in row 0, the box in row 1 of the same column. A fourth timing needs only another
    // entry here, but also more width.
    const std::pair<const char*, QComboBox*> timings[] = {
        {"ACTIVATION TIME", w.gateway_vox_attack},
        {"DEACTIVATION TIME", w.gateway_vox_release},
        {"SQUELCH ANTI-TRIP", w.gateway_vox_anti_trip},
    };
    int timing_column = 0;
    for (const auto& [caption, combo] : timings) {
        timing_row->addWidget(make_label(QLatin1String(caption), "GatewaySettingTitle", vox), 0, timing_column);
        timing_row->addWidget(combo, 1, timing_column);
        timing_row->setColumnStretch(timing_column, 1);
        ++timing_column;
    }
    // The three boxes were made without a parent and get one here: adding the grid to the panel's
    // column hands everything in it to the panel.
    vox_column->addLayout(timing_row);
    // Belongs to the panel but is in no layout and is hidden, so it serves only to hold a checked
    // state, which starts as off. To show it one would first have to add it to a layout, or it
    // would lie over the panel's top left corner.
    w.gateway_vox_send_live = new QCheckBox(QStringLiteral("Transmit to server when VOX activates"), vox);
    w.gateway_vox_send_live->setChecked(false);
    w.gateway_vox_send_live->hide();
    container_column->addWidget(w.gateway_vox_panel);

    QVBoxLayout* cat_rx_column = nullptr;
    w.gateway_cat_rx_panel = rx_panel(6, &cat_rx_column);
    cat_rx_column->addWidget(make_label(QStringLiteral("CAT RX DETECTION"), "GatewaySettingTitle", w.gateway_cat_rx_panel));
    cat_rx_column->addWidget(make_label(QStringLiteral("Tarvex uses the radio's CAT busy/RX state to determine when an "
                                                       "RF transmission is being received."),
                                        "GatewayHelperText", w.gateway_cat_rx_panel, true));
    container_column->addWidget(w.gateway_cat_rx_panel);

    QVBoxLayout* cos_column = nullptr;
    w.gateway_serial_cos_panel = rx_panel(6, &cos_column);
    QWidget* cos = w.gateway_serial_cos_panel;
    w.gateway_cos_title = make_label(QStringLiteral("SERIAL COS DETECTION"), "GatewaySettingTitle", cos);
    cos_column->addWidget(w.gateway_cos_title);
    w.gateway_cos_help = make_label(QString(), "GatewayHelperText", cos, true);
    set_gateway_help_text(w.gateway_cos_help, QString());
    cos_column->addWidget(w.gateway_cos_help);
    w.gateway_cos_signal = new QComboBox(cos);
    for (const char* line : {"CTS", "DSR", "DCD"}) {
        w.gateway_cos_signal->addItem(QLatin1String(line), QLatin1String(line));
    }
    w.gateway_cos_port = new QComboBox(cos);
    // Being the first entry, it is selected at the start. Its data is an empty string where
    // another entry would name a port, so code that reads the port from the data has to treat this
    // entry as a case of its own.
    w.gateway_cos_port->addItem(QStringLiteral("Use Radio TX port"), QString());
    w.gateway_cos_active_state = new QComboBox(cos);
    // The stored values are in lower case while the labels are capitalised, so a comparison has to
    // be made with the data, or it fails on the first letter.
    w.gateway_cos_active_state->addItem(QStringLiteral("High"), QStringLiteral("high"));
    w.gateway_cos_active_state->addItem(QStringLiteral("Low"), QStringLiteral("low"));
    // One line per field, its caption before its box: the port names may be long, and
    // three boxes side by side would widen the tab past a small window.
    auto* cos_row = new QGridLayout();
    cos_row->setHorizontalSpacing(scaled_px(10));
    cos_row->setVerticalSpacing(scaled_px(4));
    const std::pair<const char*, QComboBox*> cos_fields[] = {
        {"SIGNAL LINE", w.gateway_cos_signal},
        {"COM PORT", w.gateway_cos_port},
        {"ACTIVE STATE", w.gateway_cos_active_state},
    };
    int cos_line = 0;
    // Each field takes one grid row, counted by cos_line, with the caption in column 0 and the box
    // in column 1. Only column 1 stretches, so the boxes line up and take all the width the
    // captions leave.
    for (const auto& [caption, combo] : cos_fields) {
        cos_row->addWidget(make_label(QLatin1String(caption), "GatewaySettingTitle", cos), cos_line, 0);
        cos_row->addWidget(combo, cos_line, 1);
        ++cos_line;
    }
    cos_row->setColumnStretch(1, 1);
    cos_column->addLayout(cos_row);
    w.gateway_cos_port_note = make_label(QString(), "GatewayHelperText", cos, true);
    set_gateway_help_text(w.gateway_cos_port_note, QString());
    cos_column->addWidget(w.gateway_cos_port_note);
    // Connected after the three boxes have their first entries, so building them calls no handler.
    // The guidance handler serves the port and active state boxes here and also the method and
    // port boxes of the TX tab, since the COS port can be the TX port.
    connect(w.gateway_cos_signal, &QComboBox::currentTextChanged, this,
            [this](const QString& signal) { _gateway_cos_signal_changed(signal); });
    connect(w.gateway_cos_port, &QComboBox::currentIndexChanged, this, [this]() { _update_cos_port_guidance(); });
    connect(w.gateway_cos_active_state, &QComboBox::currentIndexChanged, this,
            [this]() { _update_cos_port_guidance(); });
    container_column->addWidget(w.gateway_serial_cos_panel);
    detection_column->addWidget(w.gateway_rx_settings_container);
    detection_column->addStretch(1);
    rx_grid->addWidget(detection_card, 0, 0);

    QVBoxLayout* status_column = nullptr;
    QFrame* status_card = main_card(margins(20, 18, 20, 20), 14, &status_column);
    status_column->addLayout(card_header(QStringLiteral("rx-status"), QStringLiteral("RX Status"),
                                         QStringLiteral("Current radio-to-Tarvex detection state."), status_card));
    // The starting texts of this label and the next are written out here and not read from the
    // selector. The line break separates a caption from the state below it, so an update has to
    // supply both lines.
    w.gateway_rx_method_status =
        status_label(QStringLiteral("info"), QStringLiteral("Detection Method\nManual"), status_card);
    w.gateway_rx_method_status->setMinimumHeight(scaled_px(70));
    status_column->addWidget(w.gateway_rx_method_status);
    w.gateway_rx_state_status = status_label(QStringLiteral("dot"), QStringLiteral("RX State\nIdle"), status_card);
    w.gateway_rx_state_status->setMinimumHeight(scaled_px(70));
    status_column->addWidget(w.gateway_rx_state_status);
    status_column->addStretch(1);
    rx_grid->addWidget(status_card, 0, 1);
    QScrollArea* rx_scroll = scrolled_tab(rx_tab);
    new CardReflow(rx_scroll, rx_grid, detection_card, status_card);
    w.gateway_tabs->addTab(rx_scroll, QStringLiteral("Radio RX Control"));

    // ---- Status & Logs ----
    auto* log_tab = new QWidget();
    auto* log_column = new QVBoxLayout(log_tab);
    auto* log_actions = new QHBoxLayout();
    w.gateway_clear_log_btn = new QPushButton(QStringLiteral("Clear Log"), log_tab);
    connect(w.gateway_clear_log_btn, &QPushButton::clicked, this, [this]() { _clear_gateway_log(); });
    w.gateway_copy_log_btn = new QPushButton(QStringLiteral("Copy Log"), log_tab);
    connect(w.gateway_copy_log_btn, &QPushButton::clicked, this, [this]() { _copy_gateway_log(); });
    w.gateway_export_log_btn = new QPushButton(QStringLiteral("Export Log"), log_tab);
    connect(w.gateway_export_log_btn, &QPushButton::clicked, this, [this]() { _export_gateway_log(); });
    log_actions->addWidget(w.gateway_clear_log_btn);
    log_actions->addWidget(w.gateway_copy_log_btn);
    log_actions->addWidget(w.gateway_export_log_btn);
    log_actions->addStretch(1);
    log_column->addLayout(log_actions);
    w.gateway_log_view = new QPlainTextEdit(log_tab);
    w.gateway_log_view->setObjectName(QStringLiteral("GatewayLogView"));
    w.gateway_log_view->setReadOnly(true);
    // Bounds the memory of a gateway that runs for a long time: once the limit is reached, each
    // new line pushes the oldest out at the top. Copying or exporting from this view can thus give
    // no more than the lines still kept.
    w.gateway_log_view->setMaximumBlockCount(GATEWAY_LOG_LINES_KEPT);
    w.gateway_log_view->setPlaceholderText(
        QStringLiteral("Gateway events appear here as they happen, each line with its time: serial port "
                       "connections, radio PTT on and off, time-outs, CAT tests and the VOX monitor."));
    log_column->addWidget(w.gateway_log_view);
    // "&&": a single "&" would mark a shortcut letter and vanish from the tab.
    w.gateway_tabs->addTab(log_tab, QStringLiteral("Status && Logs"));

    // Carriers of the stored record: never laid out, never shown.
    w.gateway_name = new QLineEdit(QStringLiteral("Tarvex Gateway"), page);
    w.gateway_callsign = new QLineEdit(page);
    w.gateway_location = new QLineEdit(page);
    w.gateway_description = new QLineEdit(page);
    w.gateway_auto_connect = new QCheckBox(page);
    w.gateway_auto_reconnect = new QCheckBox(page);
    w.gateway_invert = new QCheckBox(page);
    // The list type is spelled out because the carriers are line edits and check boxes, and the
    // compiler cannot deduce one common type from a mixed list. Hiding them is needed since a
    // child outside any layout still appears, in the corner of the page, when the page is shown.
    for (QWidget* carrier : std::initializer_list<QWidget*>{w.gateway_name, w.gateway_callsign, w.gateway_location,
                                                             w.gateway_description, w.gateway_auto_connect,
                                                             w.gateway_auto_reconnect, w.gateway_invert}) {
        carrier->hide();
    }

    // These calls come last because the widgets of all tabs exist only now. Filling the port box
    // can fire the handlers connected above, among them the COS guidance, which concerns boxes
    // built with the RX tab. Moved up to the TX section, the refresh could reach pointers that are
    // not yet set.
    _refresh_gateway_ports();
    _update_gateway_button_visibility();
    _update_rx_detection_visibility();
    return page;
}

// Ties the label's visibility to its text, so an empty help line takes no room in its layout. The
// label should have a parent before it is given a text: in Qt, making a widget without a parent
// visible opens it as a window of its own.
void set_gateway_help_text(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

// Sets the icon and the text together, so the button does not show the picture of one state with
// the words of another. Only the exact kind "on-air" gets the red; "ptt-test", used when the page
// is built, and every other kind get the dark colour. The text is passed whole, with its own line
// breaks.
void set_gateway_ptt_test_text(QPushButton* button, const QString& icon_kind, const QString& text)
{
    // The keyed state in the red of the pressed button, the others in its ink.
    const QColor colour(icon_kind == QLatin1String("on-air") ? QStringLiteral("#dc2626") : QStringLiteral("#17233a"));
    set_symbol_icon(button, icon_kind, colour, scaled_px(20));
    button->setText(text);
}

}  // namespace tarvex
