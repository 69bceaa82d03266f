// The Recordings tab of the audio page: its layout, initial values and wiring.

#include "session/constants.h"
#include "session/ui_scale.h"
#include "voice/recordings_table_model.h"
#include "voice/ui/elided_label.h"
#include "voice/ui/flow_layout.h"
#include "voice/ui/recording_waveform.h"
#include "voice/ui/transport_buttons.h"
#include "voice/voice_settings.h"
#include "window/ui/tarvex_window.h"
#include "window/window_style_sheet.h"
#include "window/ui/plain_label.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace tarvex {

namespace {
// Rows measured by the columns sized to their contents, beyond the visible ones: a
// table of thousands must not be measured row by row on every change.
constexpr int RESIZE_CONTENTS_PRECISION = 50;

QFrame* recordings_card(QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("PanelCard"));
    return card;
}

// Selects the item whose value is `value`; the first item when none matches.
void select_item_value(QComboBox* combo, int value)
{
    // findData returns -1 for a value that is not offered: a stored retention of 45 days matches
    // none of 7, 30, 90 and 0, so the box shows its first item, 7 days.
    const int index = combo->findData(value);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

// A caption and its control, kept together on one line of a wrapping row.
QHBoxLayout* captioned(QLabel* caption, QWidget* control)
{
    auto* pair = new QHBoxLayout();
    // Without margins of its own the pair takes no more room in the wrapping row than the caption,
    // the control and the gap between them.
    pair->setContentsMargins(0, 0, 0, 0);
    pair->addWidget(caption);
    pair->addWidget(control);
    return pair;
}

// The notes are the user's own prose: a light box in the window's font, not the dark
// monospaced look of the program's logs.
QString notes_style_sheet()
{
    // The selectors rely on the object name RecordingNotes, which build_details_card gives to the
    // notes box; renaming one without the other loses the look. The pixel sizes are written
    // unscaled and pass through scale_style_sheet with UI_SCALE.
    return scale_style_sheet(QStringLiteral("QPlainTextEdit#RecordingNotes { color: #1a1f35; background: #ffffff; "
                                            "border: 1px solid #d1d5db; border-radius: 9px; padding: 4px; "
                                            "font-family: \"Segoe UI\", \"Inter\", Arial, sans-serif; "
                                            "selection-color: #0f172a; selection-background-color: #bfdbfe; }\n"
                                            "QPlainTextEdit#RecordingNotes:focus { border: 1px solid #2563eb; }\n"
                                            "QPlainTextEdit#RecordingNotes:disabled { color: #9ca3af; "
                                            "background: #f8fafc; border: 1px solid #e5e7eb; }"),
                             UI_SCALE);
}

// The table and, under it, the selection count with the actions on the selection; the
// buttons wrap onto a further line rather than shrink below their texts.
QFrame* build_list_card(RecordingsTabWidgets& w, QWidget* parent)
{
    // Fills in the table, the model, the selection label and the buttons of the shared widget
    // struct but connects nothing: _build_recordings_page wires them once all cards exist and the
    // stored values are set.
    QFrame* list_card = recordings_card(parent);
    auto* list_layout = new QVBoxLayout(list_card);
    w.recordings_table = new QTableView(list_card);
    // The model is a child of the table and is deleted with it. It is set before the header is
    // configured below, because the header has no columns to address until then.
    w.recordings_model = new RecordingsTableModel(w.recordings_table);
    w.recordings_table->setModel(w.recordings_model);
    w.recordings_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    w.recordings_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    w.recordings_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With this policy the table emits customContextMenuRequested, which the page connects to its
    // own menu.
    w.recordings_table->setContextMenuPolicy(Qt::CustomContextMenu);
    w.recordings_table->verticalHeader()->hide();
    QHeaderView* header = w.recordings_table->horizontalHeader();
    header->setResizeContentsPrecision(RESIZE_CONTENTS_PRECISION);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // This must follow the call for all columns, which would otherwise set the channel column back
    // to its contents' width. That column alone takes the width that the others leave.
    header->setSectionResizeMode(RecordingsTableModel::ChannelColumn, QHeaderView::Stretch);
    // Enabling sorting sorts at once by the column and order that the header indicates, so the
    // indicator is set first and the table starts with the latest times on top.
    header->setSortIndicator(RecordingsTableModel::TimeColumn, Qt::DescendingOrder);
    w.recordings_table->setSortingEnabled(true);
    list_layout->addWidget(w.recordings_table, 1);
    auto* list_buttons = new FlowLayout();
    list_buttons->set_align_right(true);
    w.recording_selection_label =
        plain_label(QStringLiteral("No recordings selected"), list_card, QStringLiteral("PageSubtitle"));
    // The expanding policy lets the label take spare width in the row, while the buttons stay at
    // the size of their texts.
    w.recording_selection_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    list_buttons->addWidget(w.recording_selection_label);
    w.recording_select_all_button = new QPushButton(QStringLiteral("Select All"), list_card);
    w.recording_play_selected_button = new QPushButton(QStringLiteral("Play Selected"), list_card);
    w.recording_copy_button = new QPushButton(QStringLiteral("Copy Files"), list_card);
    w.recording_merge_button = new QPushButton(QStringLiteral("Export as One Recording\u2026"), list_card);
    w.recording_delete_button = new QPushButton(QStringLiteral("Delete"), list_card);
    for (QPushButton* button : {w.recording_select_all_button, w.recording_play_selected_button,
                                w.recording_copy_button, w.recording_merge_button, w.recording_delete_button}) {
        list_buttons->addWidget(button);
    }
    list_layout->addLayout(list_buttons);
    return list_card;
}

// The details of one recording with its player and notes. A short window scrolls the
// card instead of squeezing its texts; the playback row wraps when the card is narrow.
QFrame* build_details_card(RecordingsTabWidgets& w, QWidget* parent, bool play_to_external_ptt)
{
    // Fills in the player, notes and file controls of the shared widget struct. The external PTT
    // choice comes in as a parameter, so this function does not read the settings itself.
    QFrame* details_card = recordings_card(parent);
    // SplitterReflow reads this minimum as well: it is the least width it reckons for the card
    // when it decides whether the card fits beside the list.
    details_card->setMinimumWidth(scaled_px(300));
    auto* card_layout = new QVBoxLayout(details_card);
    card_layout->setContentsMargins(0, scaled_px(6), 0, scaled_px(6));
    auto* scroll = new QScrollArea(details_card);
    scroll->setObjectName(QStringLiteral("RecordingDetailsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the scroll area, which is what makes the texts elide and
    // the playback row wrap instead of running out of sight.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    card_layout->addWidget(scroll);

    auto* details = new QVBoxLayout(content);
    details->addWidget(plain_label(QStringLiteral("RECORDING DETAILS"), content, QStringLiteral("SectionEyebrow")));
    w.recording_details = new ElidedLabel(QStringLiteral("Select a recording to view its details."), content);
    details->addWidget(w.recording_details);
    w.recording_waveform = new RecordingWaveform(content);
    details->addWidget(w.recording_waveform);
    w.recording_seek = new QSlider(Qt::Horizontal, content);
    // An empty range until a source reports its duration: _recording_duration_changed then sets
    // the real one.
    w.recording_seek->setRange(0, 0);
    details->addWidget(w.recording_seek);
    auto* transport = new FlowLayout();
    w.recording_back_button = new TransportButton(TransportGlyph::SeekBack, QStringLiteral("10s"),
                                                  QStringLiteral("\u21B6 10s"), content);
    w.recording_play_button = new TransportButton(TransportGlyph::Play, QStringLiteral("Play"),
                                                  QStringLiteral("\u25B6 Play"), content);
    w.recording_stop_button = new TransportButton(QStringLiteral("Stop"), QStringLiteral("Stop"), content);
    w.recording_forward_button = new TransportButton(TransportGlyph::SeekForward, QStringLiteral("10s"),
                                                     QStringLiteral("10s \u21B7"), content);
    w.recording_speed = new QComboBox(content);
    // Each rate is kept as the item's data, and the playback code reads that data, not the text.
    // An entry can therefore be relabelled freely, but its number must stay a valid playback rate.
    for (const auto& [text, rate] : {std::pair{"0.75\u00D7", 0.75}, std::pair{"1.0\u00D7", 1.0},
                                     std::pair{"1.25\u00D7", 1.25}, std::pair{"1.5\u00D7", 1.5},
                                     std::pair{"2.0\u00D7", 2.0}}) {
        // The texts contain a multiplication sign, so they are decoded as UTF-8; the plain ASCII
        // texts of the settings card can do with fromLatin1.
        w.recording_speed->addItem(QString::fromUtf8(text), rate);
    }
    // Index 1 is the normal speed, 1.0. An entry added in front of it would change which speed the
    // tab starts with.
    w.recording_speed->setCurrentIndex(1);
    for (QWidget* control : std::initializer_list<QWidget*>{w.recording_back_button, w.recording_play_button,
                                                            w.recording_stop_button, w.recording_forward_button,
                                                            w.recording_speed}) {
        transport->addWidget(control);
    }
    details->addLayout(transport);
    w.recording_external_ptt_check = new QCheckBox(QStringLiteral("Play to External PTT"), content);
    w.recording_external_ptt_check->setToolTip(QStringLiteral(
        "While a recording plays, key the configured external PTT method (RTS, DTR, serial controller, or CAT)."));
    // Set before the page connects the toggled signal, so showing the stored choice neither writes
    // it again nor releases the radio.
    w.recording_external_ptt_check->setChecked(play_to_external_ptt);
    details->addWidget(w.recording_external_ptt_check);
    details->addWidget(plain_label(QStringLiteral("Notes"), content));
    w.recording_notes = new QPlainTextEdit(content);
    w.recording_notes->setObjectName(QStringLiteral("RecordingNotes"));
    w.recording_notes->setStyleSheet(notes_style_sheet());
    w.recording_notes->setMaximumHeight(scaled_px(100));
    details->addWidget(w.recording_notes);
    w.recording_save_notes_button = new QPushButton(QStringLiteral("Save Notes"), content);
    details->addWidget(w.recording_save_notes_button);
    // The stretch takes the spare height, which keeps the controls together at the top and the
    // button for the file's location at the bottom.
    details->addStretch(1);
    w.recording_open_location_button = new QPushButton(QStringLiteral("Open File Location"), content);
    details->addWidget(w.recording_open_location_button);
    // The content is handed over once its layout is filled, as QScrollArea expects the layout to
    // be there before setWidget. The scroll area owns the content from here on.
    scroll->setWidget(content);
    return details_card;
}

// The archive's settings on one line that wraps, each caption with its box; the folder
// (outside input) takes the spare width and elides.
QFrame* build_settings_card(RecordingsTabWidgets& w, QWidget* parent, const QString& root)
{
    // Builds the boxes with their choices only. The page selects the stored values afterwards and
    // then connects the boxes, so filling them here writes no setting.
    QFrame* settings_card = recordings_card(parent);
    auto* settings_row = new FlowLayout(settings_card);
    w.record_audio_check = new QCheckBox(QStringLiteral("Save TX/RX Audio"), settings_card);
    settings_row->add_layout(captioned(plain_label(QStringLiteral("Audio History:"), settings_card), w.record_audio_check));
    w.recording_retention = new QComboBox(settings_card);
    // The number of days is the item's data and is what gets stored and handed to the store's
    // cleanup; "Never" is stored as 0.
    for (const auto& [text, days] : {std::pair{"7 days", 7}, std::pair{"30 days", 30}, std::pair{"90 days", 90},
                                     std::pair{"Never", 0}}) {
        w.recording_retention->addItem(QString::fromLatin1(text), days);
    }
    settings_row->add_layout(captioned(plain_label(QStringLiteral("Delete after:"), settings_card), w.recording_retention));
    w.recording_storage_limit = new QComboBox(settings_card);
    // The sizes are counted in steps of 1024, so 1 GB is 1024 and 5 GB is 5120. The housekeeping
    // multiplies them by 1024 * 1024 to get bytes, and "Unlimited" stays 0.
    for (const auto& [text, mib] : {std::pair{"500 MB", 500}, std::pair{"1 GB", 1024}, std::pair{"5 GB", 5120},
                                    std::pair{"Unlimited", 0}}) {
        w.recording_storage_limit->addItem(QString::fromLatin1(text), mib);
    }
    settings_row->add_layout(captioned(plain_label(QStringLiteral("Maximum:"), settings_card), w.recording_storage_limit));
    w.recording_location_label = new ElidedLabel(root, settings_card);
    w.recording_location_label->setObjectName(QStringLiteral("PageSubtitle"));
    w.recording_location_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    w.recording_change_folder_button = new QPushButton(QStringLiteral("Change Folder\u2026"), settings_card);
    settings_row->add_layout(captioned(w.recording_location_label, w.recording_change_folder_button));
    return settings_card;
}
// Rows the table shows at least; a shorter window scrolls the tab instead.
constexpr int kTableRowsShown = 7;

// Puts the details card beside the list while the tab is wide enough for the list's columns
// and the card, under it when not: the table keeps every column whole.
class SplitterReflow : public QObject {
public:
    // As a child of the splitter this object is deleted along with it. The table and the details
    // card it points to must live inside that same splitter, as they do in the page, so the plain
    // pointers need no further care.
    SplitterReflow(QSplitter* splitter, QTableView* table, QWidget* details)
        : QObject(splitter), splitter_(splitter), table_(table), details_(details)
    {
        // An event filter sees the splitter's own size changes without a subclass of QSplitter.
        // The header's signals cover the other cause, columns that change their width while the
        // splitter keeps its size.
        splitter->installEventFilter(this);
        // The columns take their widths from their contents after the splitter has its own.
        connect(table->horizontalHeader(), &QHeaderView::sectionResized, this, [this]() { reflow_later(); });
        connect(table->horizontalHeader(), &QHeaderView::geometriesChanged, this, [this]() { reflow_later(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == splitter_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
            // A resize or a first showing is answered at once, so the panes are not seen in the
            // wrong arrangement first; only the header's signals are put off.
            reflow();
        }
        // The base class's answer lets the event through, so the splitter still handles its own
        // resize and show.
        return QObject::eventFilter(watched, event);
    }

private:
    // The header signals once per column it resizes, and each reflow measures every column's
    // contents: one reflow once they are all done.
    void reflow_later()
    {
        // While one call is queued further signals add nothing: if six columns are resized in one
        // go, the first signal queues the reflow and the other five return here.
        if (reflow_pending_) {
            return;
        }
        reflow_pending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this]() {
                // The flag is cleared before the reflow, not after it. Turning the splitter
                // changes the table's width and can make the header signal again, and that signal
                // must be able to queue a new pass.
                reflow_pending_ = false;
                reflow();
            },
            Qt::QueuedConnection);
    }

    // Adds up the width at which the list and the card fit next to each other and turns the
    // splitter to match. With columns and frame at 700, a handle of 5 and a card of 300, the limit
    // is 1005: a splitter 1100 wide puts them side by side, one 900 wide puts the card underneath.
    void reflow()
    {
        QHeaderView* header = table_->horizontalHeader();
        // The table's frame and scroll bar, the card's margins around it.
        const QWidget* card = table_->parentWidget();
        // The table's parent is the list card. Its layout margins take width that the columns
        // cannot use, and they count as zero if there is no layout.
        const QMargins margins = card && card->layout() ? card->layout()->contentsMargins() : QMargins();
        int columns = 2 * table_->frameWidth() + table_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table_)
                      + margins.left() + margins.right() + scaled_px(24);
        for (int c = 0; c < header->count(); ++c) {
            // The stretched column's present size is just what was left over. Counting it would
            // make the needed width grow with the splitter, so that column is measured by its
            // title and contents alone.
            const bool stretches = header->sectionResizeMode(c) == QHeaderView::Stretch;
            // The widest of the present size, the title and the measured contents counts for each
            // column. The cast is needed because QTableView declares sizeHintForColumn protected
            // while the base class has it public; the call is virtual, so the table's own version
            // still runs.
            columns += std::max({stretches ? 0 : header->sectionSize(c), header->sectionSizeHint(c),
                                 static_cast<QAbstractItemView*>(table_)->sizeHintForColumn(c)});
        }
        // The larger of the card's set minimum and what its layout asks for, so the card is not
        // placed beside the list with less than either.
        const int beside = columns + splitter_->handleWidth()
                           + std::max(details_->minimumWidth(), details_->minimumSizeHint().width());
        const Qt::Orientation wanted = splitter_->width() >= beside ? Qt::Horizontal : Qt::Vertical;
        if (splitter_->orientation() != wanted) {
            splitter_->setOrientation(wanted);
        }
    }

    QSplitter* splitter_;
    QTableView* table_;
    QWidget* details_;
    bool reflow_pending_ = false;
};
}  // namespace

// Works in three stages whose order matters: the widgets go into recordings_ui, the stored values
// go into the widgets, and only then are the signals connected. A connection made earlier would
// write settings while the boxes are being filled. The returned scroll area owns the page but has
// no parent itself, so the caller has to place it.
QWidget* TarvexWindow::_build_recordings_page()
{
    RecordingsTabWidgets& w = recordings_ui;
    auto* page = new QWidget();
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, scaled_px(8), 0, 0);
    layout->setSpacing(scaled_px(10));

    QLabel* note = plain_label(QStringLiteral("Recordings are stored only on this computer. Follow applicable recording "
                                              "and consent laws in your location."),
                               page, QStringLiteral("PageSubtitle"));
    note->setWordWrap(true);
    layout->addWidget(note);
    w.recording_status = make_recordings_status_line(page);
    layout->addWidget(w.recording_status);

    auto* toolbar = new QHBoxLayout();
    w.recording_search = new QLineEdit(page);
    w.recording_search->setPlaceholderText(QStringLiteral("Search callsign, channel, or notes\u2026"));
    toolbar->addWidget(w.recording_search, 1);
    w.recording_direction = new QComboBox(page);
    w.recording_direction->addItem(QStringLiteral("All Directions"), QString());
    // The item's data is the direction code, apart from the text shown. "RX" is the same code that
    // _record_received_packet gives to the store when it starts a recording.
    w.recording_direction->addItem(QStringLiteral("Received"), QStringLiteral("RX"));
    w.recording_direction->addItem(QStringLiteral("Transmitted"), QStringLiteral("TX"));
    toolbar->addWidget(w.recording_direction);
    w.recording_refresh_button = new QPushButton(QStringLiteral("Refresh"), page);
    toolbar->addWidget(w.recording_refresh_button);
    layout->addLayout(toolbar);

    auto* splitter = new QSplitter(Qt::Horizontal, page);
    // A pane never folds away: a collapsed card would hide its controls.
    splitter->setChildrenCollapsible(false);
    QFrame* list_card = build_list_card(w, splitter);
    QFrame* details_card = build_details_card(w, splitter, settings->value(keys::AUDIO_HISTORY_PLAY_TO_EXTERNAL_PTT, false).toBool());
    splitter->addWidget(list_card);
    splitter->addWidget(details_card);
    // Only the list has a stretch factor, so extra room goes to the table and the details card
    // keeps its size.
    splitter->setStretchFactor(0, 1);
    // Not stored, because the splitter is its parent and deletes it. It is created after the table
    // has its model and both panes are in place, since it watches the table's header and measures
    // the card.
    new SplitterReflow(splitter, w.recordings_table, details_card);
    {
        QTableView* table = w.recordings_table;
        // Polishing applies the style first; otherwise the header, row and frame sizes read below
        // could be those of the unstyled table.
        table->ensurePolished();
        // The header, seven rows and the frame on both sides: with a header of 28, rows of 30 and
        // a frame of 1, that is 28 + 210 + 2 = 240.
        table->setMinimumHeight(table->horizontalHeader()->sizeHint().height()
                                + kTableRowsShown * table->verticalHeader()->defaultSectionSize()
                                + 2 * table->frameWidth());
    }
    layout->addWidget(splitter, 1);
    layout->addWidget(build_settings_card(w, page, recording_store->root()));

    // Initial values before any signal is connected: an unmatched stored retention or
    // limit shows the first item and stays stored until the user picks one.
    bool save_audio = true;
    // Without the common key, the switch is on only if receiving and transmitting were both saved;
    // a missing one counts as on. Received on and transmitted off therefore gives off for both.
    if (settings->contains(keys::AUDIO_HISTORY_SAVE_AUDIO)) {
        save_audio = settings->value(keys::AUDIO_HISTORY_SAVE_AUDIO).toBool();
    } else {
        save_audio = settings->value(keys::AUDIO_HISTORY_SAVE_RECEIVED, true).toBool()
                     && settings->value(keys::AUDIO_HISTORY_SAVE_TRANSMITTED, true).toBool();
    }
    w.record_audio_check->setChecked(save_audio);
    // Called directly because the check box is not connected yet. It writes all three keys, so the
    // next build of the page finds the common key and takes the first branch.
    _set_recording_enabled(save_audio);
    select_item_value(w.recording_retention,
                      settings->value(keys::AUDIO_HISTORY_RETENTION_DAYS, keys::AUDIO_HISTORY_RETENTION_DAYS_DEFAULT).toInt());
    select_item_value(w.recording_storage_limit,
                      settings->value(keys::AUDIO_HISTORY_MAXIMUM_MB, keys::AUDIO_HISTORY_MAXIMUM_MB_DEFAULT).toInt());

    // A keystroke filters what is loaded; the housekeeping tick brings what changed.
    connect(w.recording_search, &QLineEdit::textChanged, this, &TarvexWindow::_filter_recordings_table);
    connect(w.recording_direction, &QComboBox::currentIndexChanged, this, &TarvexWindow::_filter_recordings_table);
    connect(w.recording_refresh_button, &QPushButton::clicked, this, &TarvexWindow::_reload_recordings_table);
    connect(w.recordings_table, &QWidget::customContextMenuRequested, this, &TarvexWindow::_recordings_context_menu);
    // A view gets its selection model when its model is set, which build_list_card has done.
    // Giving the table another model later would create a new selection model and leave this
    // connection on the old one.
    connect(w.recordings_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TarvexWindow::_recording_selection_changed);
    // The lambda drops the index that the signal carries: the current selection is played, just as
    // with the two play buttons.
    connect(w.recordings_table, &QAbstractItemView::doubleClicked, this, [this]() { _play_selected_recording(); });
    connect(w.recording_select_all_button, &QPushButton::clicked, w.recordings_table, &QTableView::selectAll);
    connect(w.recording_play_selected_button, &QPushButton::clicked, this, &TarvexWindow::_play_selected_recording);
    connect(w.recording_play_button, &QPushButton::clicked, this, &TarvexWindow::_play_selected_recording);
    connect(w.recording_copy_button, &QPushButton::clicked, this, &TarvexWindow::_copy_selected_recordings);
    connect(w.recording_merge_button, &QPushButton::clicked, this, &TarvexWindow::_merge_selected_recordings);
    connect(w.recording_delete_button, &QPushButton::clicked, this, &TarvexWindow::_delete_selected_recordings);
    // The steps are in milliseconds and match the "10s" on the buttons; _seek_recording_by stops
    // them at the start and the end of the file.
    connect(w.recording_back_button, &QPushButton::clicked, this, [this]() { _seek_recording_by(-10000); });
    connect(w.recording_forward_button, &QPushButton::clicked, this, [this]() { _seek_recording_by(10000); });
    // The lambda keeps the signal's checked flag from being passed on as clear_source, so the
    // default argument applies.
    connect(w.recording_stop_button, &QPushButton::clicked, this, [this]() { _stop_recording_playback(); });
    connect(w.recording_speed, &QComboBox::currentIndexChanged, this, &TarvexWindow::_recording_speed_changed);
    // sliderMoved comes only from the user's drag. With valueChanged, each position that the
    // player reports would move the slider and come back to the player as a seek.
    connect(w.recording_seek, &QSlider::sliderMoved, this, &TarvexWindow::_recording_seek_moved);
    connect(w.recording_external_ptt_check, &QCheckBox::toggled, this,
            &TarvexWindow::_set_recording_external_ptt_enabled);
    connect(w.recording_save_notes_button, &QPushButton::clicked, this, &TarvexWindow::_save_recording_notes);
    connect(w.recording_open_location_button, &QPushButton::clicked, this, &TarvexWindow::_open_recording_location);
    connect(w.record_audio_check, &QCheckBox::toggled, this, &TarvexWindow::_set_recording_enabled);
    // Only the setting is stored here. The housekeeping reads it at its next cleanup, so a shorter
    // period does not delete anything at the moment of choosing.
    connect(w.recording_retention, &QComboBox::currentIndexChanged, this, [this]() {
        settings->setValue(keys::AUDIO_HISTORY_RETENTION_DAYS, recordings_ui.recording_retention->currentData().toInt());
    });
    // As with the retention, this stores the number behind the chosen text, and the next cleanup
    // applies it.
    connect(w.recording_storage_limit, &QComboBox::currentIndexChanged, this, [this]() {
        settings->setValue(keys::AUDIO_HISTORY_MAXIMUM_MB, recordings_ui.recording_storage_limit->currentData().toInt());
    });
    connect(w.recording_change_folder_button, &QPushButton::clicked, this, &TarvexWindow::_change_recording_folder);

    _update_recordings_status();
    // The first fill is left to a scheduled call with no delay, so building the page does not
    // include loading the table.
    _schedule_single_shot(QStringLiteral("first_recordings_refresh"), 0, [this]() { _refresh_recordings_table(); });
    // A short window scrolls the tab down, never sideways, rather than squeezing the table.
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(page);
    // This has to follow setWidget, which switches the widget's own background filling on. With it
    // off for both the page and the viewport, the window's background shows between the cards.
    page->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

}  // namespace tarvex
