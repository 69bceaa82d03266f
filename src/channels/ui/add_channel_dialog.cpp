#include "channels/ui/add_channel_dialog.h"

#include "channels/channel_settings.h"
#include "channels/item_roles.h"
#include "channels/ui/avatar_pictures.h"
#include "channels/ui/station_row_delegate.h"
#include "session/constants.h"
#include "session/ui/brand.h"
#include "session/ui_scale.h"
#include "window/ui/plain_tooltip.h"
#include "window/ui/prompts.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace tarvex {

namespace {
constexpr int kIconSide = 30;

QString globe_path()
{
    return asset_path(QStringLiteral("icons/worldwide.svg"));
}

// Sized-to-contents columns measure every row again on each changed cell; a refill
// turns them off while it sets its cells and measures once when it turns them back on.
void set_column_modes(QHeaderView* header, bool sized)
{
    for (int column : {BROWSER_ID_COLUMN, BROWSER_COUNT_COLUMN, BROWSER_LANGUAGE_COLUMN, BROWSER_OWNER_COLUMN}) {
        header->setSectionResizeMode(column, sized ? QHeaderView::ResizeToContents : QHeaderView::Interactive);
    }
    header->setSectionResizeMode(BROWSER_CHANNEL_COLUMN, sized ? QHeaderView::Stretch : QHeaderView::Interactive);
    header->setSectionResizeMode(BROWSER_LOCATION_COLUMN, sized ? QHeaderView::Stretch : QHeaderView::Interactive);
}
}  // namespace

AddChannelDialog::AddChannelDialog(const QVariantList& offered, QSettings* settings, Prompts* prompts, QWidget* parent,
                                   ChannelBrowserPictures pictures)
    : QDialog(parent),
      channels(offered),
      settings_(settings),
      prompts_(prompts),
      picture_source_(std::move(pictures)),
      rows_(offered)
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

    results_table = new QTableWidget(0, BROWSER_COLUMN_COUNT, this);
    results_table->setHorizontalHeaderLabels(channel_browser_headers());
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
    set_column_modes(header, true);
    sort_column_ = read_sort_column(settings_, keys::SEARCH_CHANNELS_SORT_COLUMN, BROWSER_DEFAULT_SORT_COLUMN,
                                    BROWSER_COLUMN_COUNT - 1);
    sort_descending_ = settings_ && settings_->value(keys::SEARCH_CHANNELS_SORT_DESCENDING, false).toBool();
    header->setSortIndicator(sort_column_, sort_descending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
    connect(header, &QHeaderView::sectionClicked, this, &AddChannelDialog::_change_sort);
    connect(results_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        results_table->setCurrentCell(row, column);
        _accept_selected();
    });
    avatar_preview = new _ChannelAvatarHoverPreview(results_table);
    layout->addWidget(results_table, 1);

    button_box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    add_button = button_box->button(QDialogButtonBox::Ok);
    add_button->setText(QStringLiteral("Add / Open Channel"));
    close_button = button_box->button(QDialogButtonBox::Cancel);
    close_button->setText(QStringLiteral("Close"));
    connect(button_box, &QDialogButtonBox::accepted, this, &AddChannelDialog::_accept_selected);
    connect(button_box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(button_box);

    connect(search_field, &QLineEdit::textChanged, this, &AddChannelDialog::_filter_channels);
    search_field->setFocus();
    _filter_channels(QString());
}

const AddChannelDialog::RowPictures& AddChannelDialog::pictures_of(int row)
{
    auto found = pictures_.constFind(row);
    if (found != pictures_.constEnd()) {
        return *found;
    }
    RowPictures made;
    const QVariantMap& record = rows_.at(row).record;
    if (picture_source_.thumbnail) {
        const int side = scaled_px(kIconSide);
        const double ratio = std::max(1.0, devicePixelRatioF());
        const int pixels = std::max(side, static_cast<int>(std::nearbyint(side * ratio)));
        QPixmap thumbnail = picture_source_.thumbnail(record, pixels);
        if (!thumbnail.isNull()) {
            // Scaled once here, not by the icon on every paint.
            thumbnail = thumbnail.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            thumbnail.setDevicePixelRatio(ratio);
            made.icon = QIcon(thumbnail);
        }
    }
    if (picture_source_.source) {
        made.source = picture_source_.source(record);
    }
    return *pictures_.insert(row, made);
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
        found = location_icons_.insert(path, QIcon(path));
    }
    return *found;
}

void AddChannelDialog::_populate(const QList<int>& rows)
{
    const QList<int> order = rows_.ordered(rows, sort_column_, sort_descending_);
    QHeaderView* header = results_table->horizontalHeader();
    results_table->setUpdatesEnabled(false);
    set_column_modes(header, false);
    results_table->clearContents();
    results_table->setRowCount(static_cast<int>(order.size()));
    for (int row = 0; row < order.size(); ++row) {
        const ChannelBrowserRows::Entry& entry = rows_.at(order.at(row));
        const QVariant record(entry.record);
        for (int column = 0; column < BROWSER_COLUMN_COUNT; ++column) {
            const QString& text = entry.cells.texts.at(column);
            auto* item = new QTableWidgetItem(text);
            item->setToolTip(plain_tooltip(text));
            item->setData(Qt::UserRole, record);
            if (column == BROWSER_CHANNEL_COLUMN) {
                const RowPictures& pictures = pictures_of(order.at(row));
                item->setIcon(pictures.icon);
                if (!pictures.source.isNull()) {
                    item->setData(CHANNEL_AVATAR_MASTER_ROLE, pictures.source);
                }
            } else if (column == BROWSER_LOCATION_COLUMN) {
                item->setIcon(location_icon(entry.cells));
            }
            results_table->setItem(row, column, item);
        }
    }
    set_column_modes(header, true);
    results_table->setUpdatesEnabled(true);
    if (!order.isEmpty()) {
        results_table->setCurrentCell(0, BROWSER_CHANNEL_COLUMN);
        results_table->selectRow(0);
    }
}

void AddChannelDialog::_filter_channels(const QString& text)
{
    filtered_rows_ = rows_.filtered(text);
    filtered_channels.clear();
    filtered_channels.reserve(filtered_rows_.size());
    for (int row : filtered_rows_) {
        filtered_channels.append(rows_.at(row).record);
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
    const int row = results_table->currentRow();
    QTableWidgetItem* item = row >= 0 ? results_table->item(row, BROWSER_CHANNEL_COLUMN) : nullptr;
    if (!item) {
        if (prompts_) {
            prompts_->information(this, APP_NAME, QStringLiteral("Select a channel first."));
        }
        return;
    }
    selected_channel = item->data(Qt::UserRole).toMap();
    emit channel_selected(selected_channel);
}

}  // namespace tarvex
