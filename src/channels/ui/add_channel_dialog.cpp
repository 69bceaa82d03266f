#include "channels/ui/add_channel_dialog.h"

#include "channels/channel_settings.h"
#include "channels/ui/avatar_pictures.h"
#include "channels/ui/station_row_delegate.h"
#include "session/constants.h"
#include "session/profile_photo.h"
#include "session/ui/brand.h"
#include "session/ui/screen_fit.h"
#include "session/ui_scale.h"
#include "window/ui/prompts.h"

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {
constexpr int kIconSide = 30;
// A turn of pictures ends once it has run this long (a frame holds about 16 ms).
constexpr qint64 kPictureSliceNs = 4'000'000;
// Pictures asked of the worker and not yet back.
constexpr int kArtworkInFlight = 6;
// The hover preview's largest picture (scaled): the full picture is kept at that size,
// which is what the preview would scale it to.
constexpr int kPreviewWidth = 210;
constexpr int kPreviewHeight = 160;

constexpr int kSizedColumns[] = {BROWSER_ID_COLUMN, BROWSER_COUNT_COLUMN, BROWSER_LANGUAGE_COLUMN,
                                 BROWSER_OWNER_COLUMN};
}  // namespace

AddChannelDialog::AddChannelDialog(const QVariantList& offered, QSettings* settings, Prompts* prompts, QWidget* parent,
                                   ChannelBrowserPictures pictures, const ChannelBrowserRows* earlier_rows)
    : QDialog(parent),
      channels(offered),
      settings_(settings),
      prompts_(prompts),
      picture_source_(std::move(pictures))
{
    setWindowTitle(QStringLiteral("Add a Channel"));
    setModal(true);
    setMinimumSize(scaled_px(820), scaled_px(430));
    resize(scaled_px(920), scaled_px(500));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(scaled_px(20), scaled_px(18), scaled_px(20), scaled_px(18));
    layout->setSpacing(scaled_px(10));

    auto* title = new QLabel(QStringLiteral("Find an Existing Channel"), this);
    title->setObjectName(QStringLiteral("PageTitle"));
    layout->addWidget(title);
    auto* subtitle =
        new QLabel(QStringLiteral("Search by ID#, channel name, location, type, owner, or enter an invite code."), this);
    subtitle->setObjectName(QStringLiteral("PageSubtitle"));
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);

    search_field = new QLineEdit(this);
    search_field->setPlaceholderText(QStringLiteral("Search by ID#, channel details, or enter invite code..."));
    layout->addWidget(search_field);

    results_model = earlier_rows ? new ChannelBrowserModel(offered, *earlier_rows, this)
                                 : new ChannelBrowserModel(offered, this);
    results_model->set_location_icon([this](const ChannelBrowserCells& cells) { return location_icon(cells); });
    results_table = new QTableView(this);
    results_table->setModel(results_model);
    results_table->verticalHeader()->setVisible(false);
    results_table->verticalHeader()->setDefaultSectionSize(scaled_px(40));
    results_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    results_table->setSelectionMode(QAbstractItemView::SingleSelection);
    results_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The dialog orders the rows itself: the system channels stay on top.
    results_table->setSortingEnabled(false);
    results_table->setIconSize(QSize(scaled_px(kIconSide), scaled_px(kIconSide)));
    QHeaderView* header = results_table->horizontalHeader();
    header->setMinimumSectionSize(scaled_px(70));
    header->setFixedHeight(scaled_px(40));
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // The columns sized to their contents are sized by fit_sized_columns.
    for (int column : kSizedColumns) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
    }
    header->setSectionResizeMode(BROWSER_CHANNEL_COLUMN, QHeaderView::Stretch);
    header->setSectionResizeMode(BROWSER_LOCATION_COLUMN, QHeaderView::Stretch);
    sort_column_ = read_sort_column(settings_, keys::SEARCH_CHANNELS_SORT_COLUMN, BROWSER_DEFAULT_SORT_COLUMN,
                                    BROWSER_COLUMN_COUNT - 1);
    sort_descending_ = settings_ && settings_->value(keys::SEARCH_CHANNELS_SORT_DESCENDING, false).toBool();
    header->setSortIndicator(sort_column_, sort_descending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
    connect(header, &QHeaderView::sectionClicked, this, &AddChannelDialog::_change_sort);
    connect(results_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        results_table->setCurrentIndex(index);
        _accept_selected();
    });
    avatar_preview = new ChannelAvatarHoverPreview(results_table);
    layout->addWidget(results_table, 1);

    button_box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    add_button = button_box->button(QDialogButtonBox::Ok);
    add_button->setText(QStringLiteral("Add / Open Channel"));
    close_button = button_box->button(QDialogButtonBox::Cancel);
    close_button->setText(QStringLiteral("Close"));
    connect(button_box, &QDialogButtonBox::accepted, this, &AddChannelDialog::_accept_selected);
    connect(button_box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(button_box);

    if (picture_source_.decode_artwork) {
        maker_ = std::make_unique<ChannelBrowserPictureMaker>(
            thumbnail_pixels(), QSize(scaled_px(kPreviewWidth), scaled_px(kPreviewHeight)),
            std::max(1.0, devicePixelRatioF()));
        connect(maker_.get(), &ChannelBrowserPictureMaker::made, this, &AddChannelDialog::_artwork_made);
    }
    picture_timer_ = new QTimer(this);
    picture_timer_->setInterval(0);
    connect(picture_timer_, &QTimer::timeout, this, &AddChannelDialog::_make_pictures_slice);

    connect(search_field, &QLineEdit::textChanged, this, &AddChannelDialog::_filter_channels);
    // Wider than a small screen at scale 2: it shrinks to the screen and its contents scroll.
    fit_dialog_to_screen(this, DialogSizing::Resizable);
    search_field->setFocus();
    _filter_channels(QString());
}

void AddChannelDialog::fit_sized_columns()
{
    // Qt's own sizing to contents measures every row, and does so on each layout while
    // the table is hidden; the cell of a column's widest text is its widest cell (one
    // font, one padding), so only that one is measured. Each text's width is measured
    // once per font for the program's run, so refills and later visits measure nothing.
    static QHash<QString, QHash<QString, int>> widths_by_font;
    results_table->ensurePolished();
    QHeaderView* header = results_table->horizontalHeader();
    const QFont font = results_table->font();
    QHash<QString, int>& widths = widths_by_font[font.key()];
    const QFontMetrics metrics(font);
    const int grid = results_table->showGrid() ? 1 : 0;
    const auto width = [&widths, &metrics](const QString& text) {
        auto found = widths.constFind(text);
        if (found == widths.constEnd()) {
            found = widths.insert(text, metrics.horizontalAdvance(text));
        }
        return *found;
    };
    for (int column : kSizedColumns) {
        const int widest_row = results_model->widest_row(column, width);
        int size = header->sectionSizeHint(column);
        if (widest_row >= 0) {
            size = std::max(size,
                            results_table->sizeHintForIndex(results_model->index(widest_row, column)).width()
                                + grid);
        }
        header->resizeSection(column, std::clamp(size, header->minimumSectionSize(), header->maximumSectionSize()));
    }
}

void AddChannelDialog::showEvent(QShowEvent* event)
{
    // Shown under the window's style sheet, which may change the font it measured with.
    fit_sized_columns();
    QDialog::showEvent(event);
}

AddChannelDialog::~AddChannelDialog() = default;

bool AddChannelDialog::pictures_pending() const
{
    return picture_timer_->isActive() || !artwork_asked_.isEmpty();
}

int AddChannelDialog::thumbnail_pixels() const
{
    const int side = scaled_px(kIconSide);
    return std::max(side, static_cast<int>(std::nearbyint(side * std::max(1.0, devicePixelRatioF()))));
}

void AddChannelDialog::ask_artwork(int table_row, QList<ChannelBrowserPictureMaker::Job>& jobs)
{
    const int row = results_model->channel_row(table_row);
    if (row < 0 || (results_model->has_icon(row) && results_model->has_source(row)) || artwork_asked_.contains(row)) {
        return;
    }
    artwork_asked_.insert(row);
    jobs.append({row, results_model->rows().at(row).record});
}

void AddChannelDialog::_ask_artwork_slice()
{
    // A few pictures on the way at a time, so the rows in view when each is asked
    // come first, also after a scroll or a refill.
    const int count = results_model->rowCount();
    const int first = std::max(0, results_table->rowAt(0));
    int last = results_table->rowAt(results_table->viewport()->height() - 1);
    last = last < 0 ? std::min(count - 1, first + kArtworkInFlight) : last;
    QList<ChannelBrowserPictureMaker::Job> jobs;
    const auto room = [&]() { return artwork_asked_.size() + jobs.size() < kArtworkInFlight; };
    for (int table_row = first; table_row <= last && room(); ++table_row) {
        ask_artwork(table_row, jobs);
    }
    while (icon_cursor_ < count && room()) {
        ask_artwork(icon_cursor_++, jobs);
    }
    maker_->make(jobs);
    // Answers ask for more while rows are missing.
    picture_timer_->stop();
}

void AddChannelDialog::_artwork_made(int row, const QImage& thumbnail, const QImage& master)
{
    artwork_asked_.remove(row);
    if (!results_model->has_icon(row)) {
        if (thumbnail.isNull()) {
            results_model->set_icon(row, thumbnail_icon(row));  // drawn initials or the brand
        } else {
            // Made ready on the maker's thread: wrapped here, not converted or copied.
            QPixmap icon = QPixmap::fromImage(thumbnail, is_pixmap_ready(thumbnail) ? Qt::NoOpaqueDetection
                                                                                   : Qt::AutoColor);
            icon.setDevicePixelRatio(std::max(1.0, devicePixelRatioF()));
            results_model->set_icon(row, QIcon(icon));
        }
    }
    if (!results_model->has_source(row)) {
        if (master.isNull()) {
            results_model->set_source(row, picture_source_.source ? picture_source_.source(results_model->rows().at(row).record)
                                                                  : QPixmap());
        } else {
            results_model->set_source(
                row, QPixmap::fromImage(master, is_pixmap_ready(master) ? Qt::NoOpaqueDetection : Qt::AutoColor));
        }
    }
    if (!picture_timer_->isActive() && results_model->pictures_missing()) {
        picture_timer_->start();
    }
}

void AddChannelDialog::make_picture(int table_row, PictureKind kind)
{
    const int row = results_model->channel_row(table_row);
    if (row < 0) {
        return;
    }
    if (kind == PictureKind::Icon) {
        if (!results_model->has_icon(row)) {
            results_model->set_icon(row, thumbnail_icon(row));
        }
        return;
    }
    if (!results_model->has_source(row)) {
        results_model->set_source(
            row, picture_source_.source ? picture_source_.source(results_model->rows().at(row).record) : QPixmap());
    }
}

void AddChannelDialog::_make_pictures_slice()
{
    if (maker_) {
        _ask_artwork_slice();
        return;
    }
    // The row icons first, the rows in view before the others, as those are what the
    // user looks at; then the full pictures the hover preview shows.
    QElapsedTimer spent;
    spent.start();
    const int count = results_model->rowCount();
    const int first = std::max(0, results_table->rowAt(0));
    int last = results_table->rowAt(results_table->viewport()->height() - 1);
    last = last < 0 ? count - 1 : last;
    for (const PictureKind kind : {PictureKind::Icon, PictureKind::Source}) {
        int& cursor = kind == PictureKind::Icon ? icon_cursor_ : source_cursor_;
        if (cursor >= count) {
            continue;
        }
        for (int table_row = first; table_row <= last && spent.nsecsElapsed() < kPictureSliceNs; ++table_row) {
            make_picture(table_row, kind);
        }
        while (cursor < count && spent.nsecsElapsed() < kPictureSliceNs) {
            make_picture(cursor++, kind);
        }
        if (cursor < count) {
            return;
        }
    }
    picture_timer_->stop();
}

QIcon AddChannelDialog::thumbnail_icon(int row)
{
    if (!picture_source_.thumbnail) {
        return {};
    }
    const double ratio = std::max(1.0, devicePixelRatioF());
    const int pixels = thumbnail_pixels();
    QPixmap thumbnail = picture_source_.thumbnail(results_model->rows().at(row).record, pixels);
    if (thumbnail.isNull()) {
        return {};
    }
    // Scaled once here, not by the icon on every paint.
    thumbnail = thumbnail.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    thumbnail.setDevicePixelRatio(ratio);
    return QIcon(thumbnail);
}

QIcon AddChannelDialog::location_icon(const ChannelBrowserCells& cells)
{
    QString path;
    if (cells.worldwide && AvatarPictureCache::asset_exists(globe_path())) {
        path = globe_path();
    } else if (!cells.flag_file.isEmpty()) {
        const QString flag = asset_path(QStringLiteral("country_flags/") + cells.flag_file);
        if (AvatarPictureCache::asset_exists(flag)) {
            path = flag;
        }
    }
    if (path.isEmpty()) {
        return QIcon();
    }
    auto found = location_icons_.find(path);
    if (found == location_icons_.end()) {
        // Rendered once per size for the program's life, not per visit at the first paint.
        const int side = scaled_px(kIconSide);
        found = location_icons_.insert(
            path, QIcon(AvatarPictureCache::asset(path, QSize(side, side), std::max(1.0, devicePixelRatioF()))));
    }
    return *found;
}

void AddChannelDialog::_populate(const QList<int>& rows)
{
    // Pictures made earlier in the visit show at once, the others come in slices.
    results_model->show_rows(results_model->rows().ordered(rows, sort_column_, sort_descending_));
    icon_cursor_ = 0;
    source_cursor_ = 0;
    if (results_model->pictures_missing()) {
        picture_timer_->start();
    } else {
        picture_timer_->stop();
    }
    // A hidden dialog is fitted when shown, under the style sheet it is shown with.
    if (isVisible()) {
        fit_sized_columns();
    }
    if (results_model->rowCount() > 0) {
        results_table->setCurrentIndex(results_model->index(0, BROWSER_CHANNEL_COLUMN));
        results_table->selectRow(0);
    }
}

void AddChannelDialog::_filter_channels(const QString& text)
{
    const ChannelBrowserRows& all = results_model->rows();
    filtered_rows_ = all.filtered(text);
    filtered_channels.clear();
    filtered_channels.reserve(filtered_rows_.size());
    for (int row : filtered_rows_) {
        filtered_channels.append(all.at(row).record);
    }
    _populate(filtered_rows_);
}

void AddChannelDialog::_change_sort(int column)
{
    if (column < 0 || column >= BROWSER_COLUMN_COUNT) {
        return;
    }
    // Judged on the dialog's own state: the header has already flipped its indicator.
    const bool descending = column == sort_column_ && !sort_descending_;
    sort_column_ = column;
    sort_descending_ = descending;
    const Qt::SortOrder order = descending ? Qt::DescendingOrder : Qt::AscendingOrder;
    results_table->horizontalHeader()->setSortIndicator(column, order);
    _save_sort_preference(column, order);
    _populate(filtered_rows_);
}

void AddChannelDialog::_save_sort_preference(int column, Qt::SortOrder order)
{
    if (!settings_) {
        return;
    }
    settings_->setValue(keys::SEARCH_CHANNELS_SORT_COLUMN, column);
    settings_->setValue(keys::SEARCH_CHANNELS_SORT_DESCENDING, order == Qt::DescendingOrder);
    settings_->sync();
}

void AddChannelDialog::_accept_selected()
{
    const QModelIndex current = results_table->currentIndex();
    if (!current.isValid()) {
        if (prompts_) {
            prompts_->information(this, APP_NAME, QStringLiteral("Select a channel first."));
        }
        return;
    }
    selected_channel = results_model->record(current.row());
    emit channel_selected(selected_channel);
}

}  // namespace tarvex
