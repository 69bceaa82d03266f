// The channel console (page 0): builds its widgets once, keeps the ones other parts
// drive, restores the saved splitter and column layout and fills the table once.

#include "channels/channel_settings.h"
#include "channels/channel_table_model.h"
#include "channels/dashboard_rows.h"
#include "channels/station_list_model.h"
#include "session/record_fields.h"
#include "session/wire_senders.h"
#include "social/chat_model.h"
#include "channels/ui/console_icons.h"
#include "gateway/ui/detection_method_selector.h"
#include "gateway/ui/vox_threshold_meter.h"
#include "session/constants.h"
#include "session/ui_scale.h"
#include "voice/ptt_floor.h"
#include "voice/ui/level_meter.h"
#include "window/ui/menu_marker_button.h"
#include "window/ui/eliding_widgets.h"
#include "window/ui/tarvex_window.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tarvex {

namespace {
const QString kSplitterStyle = QStringLiteral(
    "QSplitter::handle { background: #dbe3ec; }QSplitter::handle:hover { background: #93b4e8; }");

// Makes a framed card and hands back two things: the card as the return value and its layout
// through the last parameter, which is written without a check and must not be null. Margins and
// spacing are given unscaled and pass through scaled_px here, so callers must not scale them
// first.
QFrame* panel_card(QWidget* parent, int left, int top, int right, int bottom, int spacing, QVBoxLayout** layout)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("PanelCard"));
    *layout = new QVBoxLayout(card);
    (*layout)->setContentsMargins(scaled_px(left), scaled_px(top), scaled_px(right), scaled_px(bottom));
    (*layout)->setSpacing(scaled_px(spacing));
    return card;
}

QPushButton* secondary_button(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("SecondaryButton"));
    return button;
}

QLabel* subtitle_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("PageSubtitle"));
    label->setTextFormat(Qt::PlainText);  // later texts come from the server
    return label;
}

// A one-line label for a text that holds names from the server.
QLabel* name_label(const QString& text, const QString& object_name, QWidget* parent)
{
    auto* label = new ElidingLabel(text, 1, parent);
    label->setObjectName(object_name);
    return label;
}

QSlider* level_slider(QWidget* parent, const QString& object_name, int value, const QString& tooltip)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(object_name);
    // The range must be set before the value: a new slider ends at 99, so a starting value of 100
    // would be cut to 99.
    slider->setRange(0, 100);
    slider->setValue(value);
    slider->setMinimumWidth(scaled_px(110));
    slider->setToolTip(tooltip);
    return slider;
}

// Shows a starting value and is not tied to a slider here; whoever handles the slider's changes
// has to update the text. Right alignment keeps the percent sign in place while the number of
// digits changes.
QLabel* percentage_label(int value, QWidget* parent)
{
    auto* label = new QLabel(QString::number(value) + QLatin1Char('%'), parent);
    label->setObjectName(QStringLiteral("MicrophonePercentage"));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setMinimumWidth(scaled_px(36));
    return label;
}

// A caption and a row of pictogram, slider, percentage and meter.
// A level caption: at least 12 high, and never lower than its letters, whatever the font.
class CaptionLabel : public QLabel {
public:
    using QLabel::QLabel;

    // Where scaled_px(12) gives 12, letters that need 9 get a height of 12 and letters that need
    // 17 keep 17. The width stays as QLabel works it out.
    QSize minimumSizeHint() const override
    {
        const QSize least = QLabel::minimumSizeHint();
        return {least.width(), std::max(least.height(), scaled_px(12))};
    }
};

// Arranges widgets the caller has already made; only the caption is created here. The returned
// layout has no parent yet, so the caller must add it to one, which also takes over its ownership.
// In the row the pictogram and percentage keep their own widths, and slider and meter share the
// rest 3 to 2: of 200 pixels, about 120 and 80.
QVBoxLayout* level_stack(const QString& caption, RippleAudioIcon* icon, QSlider* slider, QLabel* percentage,
                         AudioLevelMeter* meter, QWidget* parent)
{
    auto* stack = new QVBoxLayout();
    stack->setSpacing(0);
    auto* label = new CaptionLabel(caption, parent);
    label->setObjectName(QStringLiteral("MicMeterLabel"));
    label->setAlignment(Qt::AlignCenter);
    stack->addWidget(label);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(scaled_px(6));
    row->addWidget(icon);
    row->addWidget(slider, 3);
    row->addWidget(percentage);
    row->addWidget(meter, 2);
    stack->addLayout(row);
    return stack;
}

// Does nothing when no state is stored, which leaves the sizes the caller set beforehand. Call it
// after the panes have been added and given their starting sizes, since a restored state applies
// to panes that exist.
void restore_splitter(QSettings& settings, QSplitter* splitter, const QString& key)
{
    if (settings.contains(key)) {
        splitter->restoreState(settings.value(key).toByteArray());
    }
}

QSplitter* console_splitter(Qt::Orientation orientation, QWidget* parent)
{
    auto* splitter = new QSplitter(orientation, parent);
    // Dragging a handle stops at a pane's minimum size, so a card cannot be folded away to nothing
    // and then be hard to find again.
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(scaled_px(7));
    splitter->setStyleSheet(kSplitterStyle);
    return splitter;
}
}  // namespace

// Decodes the text, loads it as an image and crops it to its visible pixels, so that a picture
// with a wide transparent border still fills the button's icon size. Text that does not decode, or
// is not a readable image, gives a null icon instead of an error.
QIcon TarvexWindow::_icon_from_embedded_png(const QString& encoded_png)
{
    const auto decoded = QByteArray::fromBase64Encoding(encoded_png.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Qt's strict mode still takes missing padding; a whole Base64 text is a multiple of 4.
    if (!decoded || encoded_png.isEmpty() || encoded_png.size() % 4 != 0) {
        // The length test turns down text whose padding was cut off: "QUI" has 3 characters and
        // ends here, while "QUI=" has 4 and goes on. The buttons that use these icons carry a text
        // as well, so they remain readable with a null icon.
        return {};
    }
    QImage image;
    if (!image.loadFromData(*decoded, "PNG")) {
        return {};
    }
    // The scan below reads each line as 32-bit QRgb values. A loaded image may use another layout,
    // such as one palette byte per pixel, and the cast would then read wrong values and run past
    // the end of the line.
    image = image.convertToFormat(QImage::Format_ARGB32);
    // The bounds start inside out, left and top at the far edge and right and bottom at -1, so the
    // first visible pixel sets all four without a special case.
    int left = image.width();
    int top = image.height();
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Alpha 10 still counts as empty and 11 as visible, so a faint, nearly transparent
            // fringe does not widen the crop.
            if (qAlpha(line[x]) > 10) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // right is still -1 only if no pixel passed the test. The whole picture is used then, because
    // the inside-out bounds do not describe a rectangle that could be cut out.
    if (right < 0) {
        return QIcon(QPixmap::fromImage(image));
    }
    // A QRect made from two corner points includes both of them. Visible pixels from (5, 7) to (9,
    // 12) therefore give a picture 5 wide and 6 high, with no need to add 1.
    return QIcon(QPixmap::fromImage(image.copy(QRect(QPoint(left, top), QPoint(right, bottom)))));
}

QIcon TarvexWindow::_find_channel_button_icon() const
{
    return _icon_from_embedded_png(QString::fromLatin1(FIND_CHANNEL_ICON_PNG_BASE64));
}

QIcon TarvexWindow::_create_channel_button_icon() const
{
    return _icon_from_embedded_png(QString::fromLatin1(CREATE_CHANNEL_ICON_PNG_BASE64));
}

// Builds the cards one after another with the page as their parent, then places them in the
// columns and splitters at the end, restores the saved layout and fills the tables. dashboard_ui
// keeps plain pointers for other code; the widgets themselves belong to their Qt parents. A second
// call would replace those pointers and make a second popup, so it is meant to run once.
QWidget* TarvexWindow::_build_dashboard_page()
{
    const PageShell shell = _page_shell(QStringLiteral("Channel Console"),
                                        QStringLiteral("Browse, join, create, and manage your communication channels."));
    DashboardWidgets& w = dashboard_ui;
    QWidget* page = shell.page;
    w.dashboard_page_title = page->findChild<QLabel*>(QStringLiteral("PageTitle"));
    // This lookup has to stay ahead of the cards. subtitle_label gives its labels the same object
    // name, and a search made later could find one of those instead of the page's own subtitle.
    w.dashboard_page_subtitle = page->findChild<QLabel*>(QStringLiteral("PageSubtitle"));

    // Tab strip.
    auto* tab_strip = new QFrame(page);
    tab_strip->setObjectName(QStringLiteral("PanelCard"));
    auto* tab_row = new QHBoxLayout(tab_strip);
    tab_row->setContentsMargins(scaled_px(4), scaled_px(3), scaled_px(4), scaled_px(3));
    tab_row->setSpacing(scaled_px(2));
    w.dashboard_tab_buttons.clear();
    {
        // An unshown button, made to learn the font push buttons get before the real ones exist.
        // The surrounding braces end its life right after the tabs are made.
        QPushButton probe;
        // The width follows the text "MY CHANNELS" in the current font, but has a floor. With
        // scaled_px leaving numbers as they are, a text 90 wide gives 90 + 16 = 106, while one 50
        // wide would give 66 and is raised to 72.
        const int tab_width = std::max(
            scaled_px(72), QFontMetrics(probe.font()).horizontalAdvance(QStringLiteral("MY CHANNELS")) + scaled_px(16));
        for (const DashboardTab& tab : dashboard_tabs()) {
            QPushButton* button = secondary_button(tab.button_text, tab_strip);
            button->setCheckable(true);
            // Exclusive among the buttons with the same parent, here the tab strip: checking one
            // unchecks the other, and a click on the checked tab cannot leave the strip without a
            // selection.
            button->setAutoExclusive(true);
            button->setChecked(tab.key == TAB_CHANNEL);
            button->setFixedHeight(scaled_px(44));
            // The common width where the column has room for it; in a narrow column (a small
            // window, a wide font) each tab gives way down to its own text, so the last one
            // is not cut by the strip's frame.
            button->setMaximumWidth(tab_width);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            button->setStyleSheet(QStringLiteral("QPushButton { padding: 2px 7px; text-align: center; font-weight: 700;}"));
            // Copied for the handler, which lives on after the loop variable is gone. The handler
            // listens to clicked, which setChecked does not emit, so code that checks a tab does
            // not set off a tab change through it.
            const QString key = tab.key;
            connect(button, &QPushButton::clicked, this, [this, key](bool checked) { _dashboard_tab_clicked(key, checked); });
            // A stretch of its own: beside the row's trailing stretch a tab at stretch 0
            // shared the spare room with it and the tabs ended at their texts' widths.
            tab_row->addWidget(button, 1);
            w.dashboard_tab_buttons.insert(tab.key, button);
        }
    }
    // Takes the room left over once the tabs have reached their maximum width, which keeps them
    // together at the left.
    tab_row->addStretch();

    // Channels card.
    QVBoxLayout* channels_layout = nullptr;
    QFrame* channels_card = panel_card(page, 8, 6, 8, 6, 4, &channels_layout);
    w.dashboard_channel_actions = new QWidget(channels_card);
    auto* actions_row = new QHBoxLayout(w.dashboard_channel_actions);
    actions_row->setContentsMargins(0, 0, 0, scaled_px(4));
    actions_row->setSpacing(scaled_px(8));
    const QIcon find_icon = _find_channel_button_icon();
    w.dashboard_add_channel_button = secondary_button(QStringLiteral("Search Channels"), w.dashboard_channel_actions);
    w.dashboard_add_channel_button->setIcon(find_icon);
    w.dashboard_add_channel_button->setIconSize(QSize(scaled_px(24), scaled_px(24)));
    w.dashboard_add_channel_button->setAccessibleName(QStringLiteral("Search Channels"));
    connect(w.dashboard_add_channel_button, &QPushButton::clicked, this, &TarvexWindow::_open_add_channel_dialog);
    w.dashboard_create_channel_button = secondary_button(QStringLiteral("+ Create Channel"), w.dashboard_channel_actions);
    w.dashboard_create_channel_button->setIcon(_create_channel_button_icon());
    w.dashboard_create_channel_button->setIconSize(QSize(scaled_px(24), scaled_px(24)));
    w.dashboard_create_channel_button->setAccessibleName(QStringLiteral("Create Channel"));
    connect(w.dashboard_create_channel_button, &QPushButton::clicked, this, &TarvexWindow::_open_create_channel_dialog);
    w.dashboard_search_users_button = secondary_button(QStringLiteral("Search Users"), w.dashboard_channel_actions);
    w.dashboard_search_users_button->setIcon(_find_channel_button_icon());
    w.dashboard_search_users_button->setIconSize(QSize(scaled_px(24), scaled_px(24)));
    connect(w.dashboard_search_users_button, &QPushButton::clicked, this, &TarvexWindow::_open_user_search_dialog);
    actions_row->addWidget(w.dashboard_add_channel_button);
    actions_row->addWidget(w.dashboard_create_channel_button);
    actions_row->addWidget(w.dashboard_search_users_button);
    actions_row->addStretch();
    w.dashboard_channel_actions->hide();
    channels_layout->addWidget(w.dashboard_channel_actions);

    w.dashboard_identity_channel_notice = new QLabel(
        QStringLiteral("Channel ownership and administration are managed from your personal identity. "
                       "You can still search for and join channels."),
        channels_card);
    w.dashboard_identity_channel_notice->setWordWrap(true);
    w.dashboard_identity_channel_notice->setStyleSheet(QStringLiteral("color:#475569; padding:10px 4px;"));
    w.dashboard_identity_channel_notice->hide();
    channels_layout->addWidget(w.dashboard_identity_channel_notice);

    auto* table = new QTableView(channels_card);
    w.dashboard_channels_table = table;
    w.channel_table_model = new ChannelTableModel(table);
    w.channel_table_model->set_rows({}, false, dashboard_tab(TAB_CHANNEL).headers);
    w.channel_table_model->set_picture_provider(
        [this](const QVariantMap& row, int column, int role) { return _channel_table_picture(row, column, role); });
    // The model, with its headers already set, goes in before the column widths further down: a
    // header without columns has no sections to size, and the widths would be lost.
    table->setModel(w.channel_table_model);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Makes the table emit a signal in place of handling the right-click itself. The position sent
    // along is in viewport coordinates, and the connected slot depends on that for both finding
    // the row and placing the menu.
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, &TarvexWindow::_show_dashboard_channels_context_menu);
    // The channel picture preview is made by the window's constructor, with the station list's.
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The user can drag the columns, and this limit keeps a drag from shrinking one until it can
    // no longer be seen or grabbed.
    header->setMinimumSectionSize(scaled_px(54));
    header->setFixedHeight(scaled_px(25));
    // Channel and friend rows keep the default height: setting it row by row on a long
    // table repainted the table for each row.
    table->verticalHeader()->setDefaultSectionSize(scaled_px(40));
    table->verticalHeader()->setMinimumSectionSize(scaled_px(32));
    table->setIconSize(QSize(scaled_px(30), scaled_px(30)));
    table->setStyleSheet(QStringLiteral("QTableWidget::item { padding: 0px 3px; }QHeaderView::section { padding: 1px 4px; }"));
    table->setMinimumHeight(scaled_px(148));
    // Starting widths, set before the saved header layout is restored so that the user's own
    // widths win. Columns not named here start at the header's default width.
    table->setColumnWidth(4, scaled_px(80));
    table->setColumnWidth(1, scaled_px(200));
    table->setColumnWidth(2, scaled_px(210));
    _restore_channel_header_layout();
    // Connected after the widths above are set and restored; connected earlier, the build itself
    // would store its starting widths over the user's saved ones.
    connect(header, &QHeaderView::sectionResized, this,
            [this, header]() { _store_channel_header_state(header->saveState()); });
    // A long table makes the row widgets of the rows scrolled to, or shown by a taller view.
    connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this, &TarvexWindow::_dress_channel_rows_in_view);
    connect(table->verticalScrollBar(), &QScrollBar::rangeChanged, this, &TarvexWindow::_dress_channel_rows_in_view);
    connect(table, &QAbstractItemView::clicked, this, &TarvexWindow::_dashboard_channel_selected);
    // A double-click also delivers clicked for its first press, so the slot runs again for a row
    // it has just handled and must put up with that.
    connect(table, &QAbstractItemView::doubleClicked, this, &TarvexWindow::_dashboard_channel_selected);
    channels_layout->addWidget(table, 1);
    // Where the table is hidden (a link identity's CHANNELS tab) the action row and the
    // notice stay at the top at their own height.
    channels_layout->addStretch(0);

    // Online Users card.
    QVBoxLayout* users_layout = nullptr;
    QFrame* users_card = panel_card(page, 8, 6, 8, 6, 4, &users_layout);
    users_card->setMinimumWidth(scaled_px(390));
    auto* users_header = new QHBoxLayout();
    users_header->setSpacing(scaled_px(4));
    auto* users_title = new QLabel(QStringLiteral("ONLINE USERS"), users_card);
    users_title->setObjectName(QStringLiteral("SectionEyebrow"));
    users_header->addWidget(users_title);
    users_header->addStretch();
    users_layout->addLayout(users_header);
    w.dashboard_station_list = new QListView(users_card);
    w.dashboard_station_list->setObjectName(QStringLiteral("StationList"));
    // One station at a time can be selected, as in the channel table.
    w.dashboard_station_list->setSelectionMode(QAbstractItemView::SingleSelection);
    w.dashboard_station_list->setMinimumHeight(scaled_px(142));
    w.dashboard_station_list->setSpacing(0);
    w.dashboard_station_list->setContentsMargins(0, 0, 0, 0);
    // Lets the view measure one row and use the result for the others, which keeps a long list
    // quick. It holds only while the rows have equal heights; a model or delegate that gives them
    // different ones would need this turned off.
    w.dashboard_station_list->setUniformItemSizes(true);
    w.dashboard_station_list->setIconSize(QSize(scaled_px(16), scaled_px(16)));
    // A second name for the same list, not a second widget: what is done through one pointer shows
    // through the other.
    w.full_station_list = w.dashboard_station_list;
    w.station_list_model = new StationListModel(w.dashboard_station_list);
    w.dashboard_station_list->setModel(w.station_list_model);
    users_layout->addWidget(w.dashboard_station_list, 1);

    // Channel info card.
    QVBoxLayout* info_layout = nullptr;
    QFrame* info_card = panel_card(page, 8, 6, 8, 6, 3, &info_layout);
    auto* heading = new QHBoxLayout();
    w.channel_info_avatar = new QLabel(QStringLiteral("CH"), info_card);
    w.channel_info_avatar->setAlignment(Qt::AlignCenter);
    w.channel_info_avatar->setFixedSize(scaled_px(44), scaled_px(44));
    w.channel_info_avatar->setStyleSheet(
        QStringLiteral("background:#DBEAFE;color:#1D4ED8;border-radius:16px;font-weight:700;"));
    heading->addWidget(w.channel_info_avatar);
    auto* heading_texts = new QVBoxLayout();
    heading_texts->setSpacing(scaled_px(1));
    // Channel names, callsigns and places: long ones elide.
    w.transmitter_label = name_label(QStringLiteral("Channel"), QStringLiteral("TransmitterTitle"), info_card);
    w.transmitter_detail =
        name_label(QStringLiteral("\U0001F30E Worldwide \u00B7 English"), QStringLiteral("PageSubtitle"), info_card);
    heading_texts->addWidget(w.transmitter_label);
    heading_texts->addWidget(w.transmitter_detail);
    heading->addLayout(heading_texts, 1);
    info_layout->addLayout(heading);
    // Its hidden state is also what channel_card_shows_channel reads. Hide or show it through
    // show_channel_card_parts, together with the avatar and the two heading labels, or that answer
    // no longer fits the card.
    w.transmitter_meta = subtitle_label(QStringLiteral("Amateur radio channel."), info_card);
    w.transmitter_meta->setWordWrap(true);
    info_layout->addWidget(w.transmitter_meta);
    w.transmitter_notes = name_label(QStringLiteral("Owner: \u2014"), QStringLiteral("PageSubtitle"), info_card);
    info_layout->addWidget(w.transmitter_notes);
    info_layout->addStretch();

    // Quick chat card.
    QVBoxLayout* chat_card_layout = nullptr;
    QFrame* chat_card = panel_card(page, 8, 6, 8, 6, 4, &chat_card_layout);
    w.chat_status = subtitle_label(QStringLiteral("Connect to use chat"), chat_card);
    w.chat_status->hide();
    auto* chat_tabs = new QHBoxLayout();
    chat_tabs->setSpacing(scaled_px(4));
    w.group_chat_tab = secondary_button(QStringLiteral("Group Chat"), chat_card);
    w.private_chat_tab = secondary_button(QStringLiteral("Private Chat"), chat_card);
    // The two tabs exclude each other because they share chat_card as parent. Another checkable,
    // auto-exclusive button placed directly on this card would join their group.
    for (QPushButton* tab : {w.group_chat_tab, w.private_chat_tab}) {
        tab->setCheckable(true);
        tab->setAutoExclusive(true);
        chat_tabs->addWidget(tab);
    }
    // Marks the starting tab without running _show_group_chat, as setChecked does not emit
    // clicked.
    w.group_chat_tab->setChecked(true);
    connect(w.group_chat_tab, &QPushButton::clicked, this, &TarvexWindow::_show_group_chat);
    connect(w.private_chat_tab, &QPushButton::clicked, this, &TarvexWindow::_show_private_chat_list);
    chat_tabs->addStretch();
    chat_card_layout->addLayout(chat_tabs);
    w.chat_scroll = new QScrollArea(chat_card);
    w.chat_scroll->setObjectName(QStringLiteral("ChatScroll"));
    // The container follows the viewport's width, so messages are laid out to the visible width;
    // without this it would keep its own size.
    w.chat_scroll->setWidgetResizable(true);
    w.chat_scroll->setMinimumHeight(scaled_px(82));
    w.chat_container = new QWidget();
    w.chat_container->setObjectName(QStringLiteral("ChatContainer"));
    w.chat_layout = new QVBoxLayout(w.chat_container);
    w.chat_layout->setContentsMargins(scaled_px(3), scaled_px(3), scaled_px(3), scaled_px(3));
    w.chat_layout->setSpacing(scaled_px(2));
    // The stretch takes up the spare height. A message inserted before it sits at the top of a
    // nearly empty chat, while one added after it would be pushed to the bottom, so the position
    // of an insert matters.
    w.chat_layout->addStretch();
    // The container was made without a parent, and the scroll area takes ownership here. Its
    // layout has to be in place before this call, or the container may not show.
    w.chat_scroll->setWidget(w.chat_container);
    chat_card_layout->addWidget(w.chat_scroll, 1);
    auto* input_row = new QHBoxLayout();
    input_row->setSpacing(scaled_px(4));
    w.chat_input = new QLineEdit(chat_card);
    w.chat_input->setPlaceholderText(QStringLiteral("Type a message..."));
    // maxLength counts UTF-16 units: room for 500 code points, which the handler below keeps.
    w.chat_input->setMaxLength(2 * MAX_CHAT_LENGTH);
    // Two limits work together. With a limit of 500, 500 emoji of two units each fill the 1000
    // units and pass, while 600 plain letters fit the 1000 units but are cut to 500 here. The
    // setText call below emits textChanged again; that inner run finds the text within the limit
    // and does nothing, so the recursion ends there.
    connect(w.chat_input, &QLineEdit::textChanged, w.chat_input, [input = w.chat_input](const QString& text) {
        if (code_point_count(text) > MAX_CHAT_LENGTH) {
            // Read before setText, which moves the cursor to the end. A letter typed at position
            // 10 of a full text leaves the cursor at 11; the last character drops off and the
            // cursor is put back at 11. The min() below covers a cursor that lay beyond the
            // shortened text.
            const int cursor = input->cursorPosition();
            input->setText(first_characters(text, MAX_CHAT_LENGTH));
            input->setCursorPosition(std::min(cursor, static_cast<int>(input->text().size())));
        }
    });
    w.chat_input->setFixedHeight(scaled_px(34));
    connect(w.chat_input, &QLineEdit::returnPressed, this, &TarvexWindow::_send_chat);
    w.chat_emoji_button = new QToolButton(chat_card);
    w.chat_emoji_button->setText(QStringLiteral("\U0001F60A"));
    w.chat_emoji_button->setToolTip(QStringLiteral("Insert smiley or radio symbol"));
    w.chat_emoji_button->setAccessibleName(QStringLiteral("Choose an emoji"));
    w.chat_emoji_button->setMinimumSize(scaled_px(34), scaled_px(34));
    connect(w.chat_emoji_button, &QToolButton::clicked, this, &TarvexWindow::_show_chat_emoji_menu);
    w.chat_send_button = new QPushButton(QStringLiteral("Send"), chat_card);
    w.chat_send_button->setObjectName(QStringLiteral("PrimaryButton"));
    w.chat_send_button->setFixedHeight(scaled_px(34));
    connect(w.chat_send_button, &QPushButton::clicked, this, &TarvexWindow::_send_chat);
    input_row->addWidget(w.chat_input, 1);
    input_row->addWidget(w.chat_emoji_button);
    input_row->addWidget(w.chat_send_button);
    chat_card_layout->addLayout(input_row);
    // Further names for the same input and button, so disabling or clearing one of them through
    // either name affects both.
    w.quick_chat_input = w.chat_input;
    w.quick_chat_button = w.chat_send_button;

    // Controls card. Starting values are set before the handlers are connected.
    QVBoxLayout* controls_layout = nullptr;
    QFrame* controls_card = panel_card(page, 8, 5, 8, 5, 3, &controls_layout);
    w.dashboard_speaker_level = level_slider(controls_card, QStringLiteral("SpeakerLevelSlider"), 70,
                                             QStringLiteral("Adjust received Tarvex audio volume."));
    // Slider and percentage get their starting value separately, 70 in both calls. Change them
    // together, or the label shows a wrong number until the slider is moved.
    w.dashboard_speaker_percentage = percentage_label(70, controls_card);
    w.dashboard_speaker_meter = new AudioLevelMeter(QStringLiteral("Received audio level"), controls_card);
    w.dashboard_speaker_meter->setToolTip(QStringLiteral("Received audio level."));
    connect(w.dashboard_speaker_level, &QSlider::valueChanged, this, &TarvexWindow::_speaker_level_changed);
    w.dashboard_speaker_icon = new RippleAudioIcon(QStringLiteral("speaker"), QStringLiteral("#16a34a"), controls_card);
    controls_layout->addLayout(level_stack(QStringLiteral("SPEAKER LEVEL"), w.dashboard_speaker_icon,
                                           w.dashboard_speaker_level, w.dashboard_speaker_percentage,
                                           w.dashboard_speaker_meter, controls_card));
    controls_layout->addSpacing(scaled_px(2));
    w.dashboard_mic_input = level_slider(controls_card, QStringLiteral("MicrophoneInputSlider"),
                                         MICROPHONE_INPUT_STRENGTH_DEFAULT,
                                         QStringLiteral("Adjust microphone transmit level."));
    // Takes the same constant as the slider above, so these two start in agreement.
    w.dashboard_mic_percentage = percentage_label(MICROPHONE_INPUT_STRENGTH_DEFAULT, controls_card);
    w.dashboard_mic_meter = new AudioLevelMeter(QStringLiteral("Microphone input level"), controls_card);
    w.dashboard_mic_meter->setToolTip(QStringLiteral("Microphone input level."));
    connect(w.dashboard_mic_input, &QSlider::valueChanged, this, &TarvexWindow::_microphone_input_strength_changed);
    w.dashboard_mic_icon = new RippleAudioIcon(QStringLiteral("mic"), QStringLiteral("#dc2626"), controls_card);
    controls_layout->addLayout(level_stack(QStringLiteral("MIC LEVEL"), w.dashboard_mic_icon, w.dashboard_mic_input,
                                           w.dashboard_mic_percentage, w.dashboard_mic_meter, controls_card));
    auto* ptt_row = new QHBoxLayout();
    ptt_row->setContentsMargins(0, 0, 0, 0);
    ptt_row->setSpacing(0);
    w.ptt_button = new PttButton(controls_card);
    // Listens to pressed and released instead of clicked, because both ends of holding the button
    // down matter: clicked would arrive only after the button had been let go.
    connect(w.ptt_button, &QPushButton::pressed, this, &TarvexWindow::_ptt_pressed);
    connect(w.ptt_button, &QPushButton::released, this, &TarvexWindow::_ptt_released);
    w.dashboard_rx_trigger = new MenuMarkerPushButton(QStringLiteral("Manual  \u25BE"), controls_card);
    w.dashboard_rx_trigger->setObjectName(QStringLiteral("PttModeSelector"));
    w.dashboard_rx_trigger->setCursor(Qt::PointingHandCursor);
    w.dashboard_rx_trigger->setToolTip(QStringLiteral("Choose how console PTT is activated"));
    w.dashboard_rx_trigger->setMinimumHeight(scaled_px(42));
    w.dashboard_rx_trigger->setMaximumHeight(scaled_px(44));
    // No fixed minimum width: its text sets it, and what it does not need is the PTT button's.
    connect(w.dashboard_rx_trigger, &QPushButton::clicked, this, &TarvexWindow::_toggle_dashboard_rx_popup);
    ptt_row->addWidget(w.ptt_button, 3);
    ptt_row->addWidget(w.dashboard_rx_trigger, 1);
    controls_layout->addLayout(ptt_row);

    // PTT-mode popup, a window of its own.
    w.dashboard_rx_popup = new QFrame(this, Qt::Popup);
    w.dashboard_rx_popup->setObjectName(QStringLiteral("DetectionMethodPopup"));
    w.dashboard_rx_popup->setStyleSheet(QStringLiteral(
        "QFrame#DetectionMethodPopup {background: white; border: 1px solid #b8c9dc; border-radius: 12px;}"));
    auto* popup_layout = new QVBoxLayout(w.dashboard_rx_popup);
    popup_layout->setContentsMargins(scaled_px(12), scaled_px(12), scaled_px(12), scaled_px(12));
    // The floor of 292 is not scaled. If scaled_px(390) came to 273, the popup would still be 292
    // wide; at 390 or more the scaled width is used.
    w.dashboard_rx_popup->setFixedWidth(std::max(292, scaled_px(390)));
    w.dashboard_rx_method = new DetectionMethodSelector(w.dashboard_rx_popup);
    w.dashboard_rx_method->setToolTip(QStringLiteral("Select how console PTT is activated"));
    connect(w.dashboard_rx_method, &DetectionMethodSelector::selectionChanged, this,
            &TarvexWindow::_dashboard_rx_popup_selected);
    connect(w.dashboard_rx_method, &DetectionMethodSelector::currentIndexChanged, this,
            &TarvexWindow::_dashboard_rx_method_changed);
    popup_layout->addWidget(w.dashboard_rx_method);
    w.dashboard_vox_preview = new QWidget(w.dashboard_rx_popup);
    auto* preview_layout = new QVBoxLayout(w.dashboard_vox_preview);
    preview_layout->setContentsMargins(0, scaled_px(8), 0, 0);
    preview_layout->setSpacing(scaled_px(5));
    w.dashboard_vox_meter = new VoxThresholdMeter(w.dashboard_vox_preview);
    w.dashboard_vox_meter->set_thresholds(-55.0, -58.0);
    // Its changes go to the gateway page's meter (wired with the gateway panel).
    preview_layout->addWidget(w.dashboard_vox_meter);
    w.dashboard_vox_live_status =
        subtitle_label(QStringLiteral("Live input: -60.0 dBFS  \u00B7  VOX IDLE"), w.dashboard_vox_preview);
    preview_layout->addWidget(w.dashboard_vox_live_status);
    // A hidden widget takes no room in its layout, so the popup is only as high as the method
    // selector needs until the preview is shown.
    w.dashboard_vox_preview->hide();
    popup_layout->addWidget(w.dashboard_vox_preview);
    w.dashboard_rx_popup->hide();

    // Assembly.
    auto* left_bottom = new QVBoxLayout();
    left_bottom->setContentsMargins(0, 0, 0, 0);
    left_bottom->setSpacing(scaled_px(8));
    left_bottom->addWidget(info_card, 3);
    left_bottom->addWidget(controls_card, 1);
    // The cards were made with the page as parent; adding them to this column's layout moves them
    // under left_column, which the outer splitter then handles as one pane.
    auto* left_column = new QWidget(page);
    auto* left_layout = new QVBoxLayout(left_column);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->setSpacing(scaled_px(8));
    left_layout->addWidget(tab_strip);
    // Channels and the lower part share the height 3 to 2, and the lower part splits 3 to 1
    // between info and controls. Of 500 spare pixels that is about 300, then 150 and 50, with
    // minimum heights and spacing served first.
    left_layout->addWidget(channels_card, 3);
    left_layout->addLayout(left_bottom, 2);

    // The steps for both splitters come in a fixed order: add the panes, set stretch and starting
    // sizes, restore the saved state, then connect the saving. Restoring last lets the user's
    // sizes win, and connecting after it keeps the build from storing its own values.
    w.dashboard_right_splitter = console_splitter(Qt::Vertical, page);
    w.dashboard_right_splitter->addWidget(users_card);
    w.dashboard_right_splitter->addWidget(chat_card);
    w.dashboard_right_splitter->setStretchFactor(0, 3);
    w.dashboard_right_splitter->setStretchFactor(1, 2);
    // The starting split of 360 to 240 is the same 3 to 2 as the stretch factors. The numbers act
    // as proportions: when the splitter's real height differs from their sum, the panes are
    // adjusted to fit.
    w.dashboard_right_splitter->setSizes({scaled_px(360), scaled_px(240)});
    restore_splitter(*settings, w.dashboard_right_splitter, keys::DASHBOARD_RIGHT_SPLITTER_STATE);
    // The handler goes through dashboard_ui, a member, and not through w, a local reference that
    // ends with this function.
    connect(w.dashboard_right_splitter, &QSplitter::splitterMoved, this, [this]() {
        settings->setValue(keys::DASHBOARD_RIGHT_SPLITTER_STATE, dashboard_ui.dashboard_right_splitter->saveState());
    });

    w.dashboard_splitter = console_splitter(Qt::Horizontal, page);
    w.dashboard_splitter->addWidget(left_column);
    // The right splitter is a pane of this one, but its own division is not part of the outer
    // state. That is why each has a settings key of its own; sharing one would make them overwrite
    // each other.
    w.dashboard_splitter->addWidget(w.dashboard_right_splitter);
    w.dashboard_splitter->setStretchFactor(0, 7);
    w.dashboard_splitter->setStretchFactor(1, 3);
    w.dashboard_splitter->setSizes({scaled_px(700), scaled_px(390)});
    restore_splitter(*settings, w.dashboard_splitter, keys::DASHBOARD_SPLITTER_STATE);
    connect(w.dashboard_splitter, &QSplitter::splitterMoved, this, [this]() {
        settings->setValue(keys::DASHBOARD_SPLITTER_STATE, dashboard_ui.dashboard_splitter->saveState());
    });
    shell.layout->addWidget(w.dashboard_splitter, 1);

    // Raised once the widgets above exist, so code that tests the flag can count on the pointers
    // in dashboard_ui. The first fill comes after it.
    channels._dashboard_page_built = true;
    _populate_phase1_dashboard_tables();
    return page;
}

// Switches the four parts that describe a channel together and passes over those that are null.
// The notes line, transmitter_notes, is not among them and keeps its own state.
void show_channel_card_parts(DashboardWidgets& w, bool shown)
{
    // The casts bring the pointers to one common type, which the braced list needs for its element
    // type to be worked out.
    for (QWidget* part : {static_cast<QWidget*>(w.channel_info_avatar), static_cast<QWidget*>(w.transmitter_label),
                          static_cast<QWidget*>(w.transmitter_detail), static_cast<QWidget*>(w.transmitter_meta)}) {
        if (part) {
            part->setVisible(shown);
        }
    }
}

// Answers from one part on behalf of the four, which works because show_channel_card_parts
// switches them together. Without a transmitter_meta label the answer is false.
bool channel_card_shows_channel(const DashboardWidgets& w)
{
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // another page is in front or the window is not shown, and would wrongly report that the card
    // has no channel.
    return w.transmitter_meta && !w.transmitter_meta->isHidden();
}

}  // namespace tarvex
