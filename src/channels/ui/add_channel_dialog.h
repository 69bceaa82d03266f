#pragma once
// The channel browser "Add a Channel": the channels offered when it opened, filtered as
// the user types and ordered by the chosen column, with the system channels on top.
// Choosing one emits it and keeps the browser open, so several can be added in a visit.

#include "channels/channel_browser_model.h"
#include "channels/channel_browser_pictures.h"

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QVariantList>
#include <QVariantMap>
#include <QSet>
#include <functional>
#include <memory>

class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QSettings;
class QTableView;
class QTimer;

namespace tarvex {

class Prompts;
class ChannelAvatarHoverPreview;

// Where the browser gets a channel's pictures (the window's avatar rules); a browser
// without them shows no artwork.
struct ChannelBrowserPictures {
    std::function<QPixmap(const QVariantMap& channel, int size)> thumbnail;
    std::function<QPixmap(const QVariantMap& channel)> source;
    // The channels' Base64 artwork (`avatar_data`, `avatar_full_data`) is decoded and
    // scaled on a worker thread; the two above then serve only channels without it.
    bool decode_artwork = false;
};

class AddChannelDialog : public QDialog {
    Q_OBJECT
public:
    // Without a settings store the default sort applies and nothing is saved.
    // `earlier_rows`: an earlier visit's rows (results_model->rows()), whose prepared texts
    // are taken over for the channels that did not change.
    AddChannelDialog(const QVariantList& channels, QSettings* settings, Prompts* prompts, QWidget* parent = nullptr,
                     ChannelBrowserPictures pictures = {}, const ChannelBrowserRows* earlier_rows = nullptr);
    ~AddChannelDialog() override;

    // The channels of this visit, those the filter keeps (in list order) and the last chosen.
    QVariantList channels;
    QVariantList filtered_channels;
    QVariantMap selected_channel;

    QLineEdit* search_field = nullptr;
    QTableView* results_table = nullptr;
    ChannelBrowserModel* results_model = nullptr;  // the table's rows
    QDialogButtonBox* button_box = nullptr;
    QPushButton* add_button = nullptr;    // "Add / Open Channel"
    QPushButton* close_button = nullptr;  // "Close"
    ChannelAvatarHoverPreview* avatar_preview = nullptr;

    int sort_column() const { return sort_column_; }
    bool sort_descending() const { return sort_descending_; }
    // True while some shown row still waits for its channel pictures.
    bool pictures_pending() const;

    // Shows these channels of the visit (indices into `channels`) in the current order.
    void _populate(const QList<int>& rows);
    void _filter_channels(const QString& text);
    void _change_sort(int column);
    void _save_sort_preference(int column, Qt::SortOrder order);
    void _accept_selected();

signals:
    void channel_selected(const QVariantMap& record);

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class PictureKind { Icon, Source };
    // Makes one picture of a shown row, once per visit (later refills reuse it).
    void make_picture(int table_row, PictureKind kind);
    QIcon thumbnail_icon(int row);
    // The pictures are made a slice per turn of the event loop, so the dialog opens at
    // once and stays responsive while they come in.
    void _make_pictures_slice();
    // The same with the worker: asks it for the next pictures, rows in view first.
    void _ask_artwork_slice();
    void ask_artwork(int table_row, QList<ChannelBrowserPictureMaker::Job>& jobs);
    void _artwork_made(int row, const QImage& thumbnail, const QImage& master);
    int thumbnail_pixels() const;
    void fit_sized_columns();
    QIcon location_icon(const ChannelBrowserCells& cells);

    QSettings* settings_ = nullptr;
    Prompts* prompts_ = nullptr;
    ChannelBrowserPictures picture_source_;
    QList<int> filtered_rows_;
    int icon_cursor_ = 0;     // the next table row whose icon may be missing
    int source_cursor_ = 0;   // likewise for the full picture
    QTimer* picture_timer_ = nullptr;
    std::unique_ptr<ChannelBrowserPictureMaker> maker_;  // with decode_artwork
    QSet<int> artwork_asked_;                            // channel rows on the way
    int sort_column_ = BROWSER_DEFAULT_SORT_COLUMN;
    bool sort_descending_ = false;
    QHash<QString, QIcon> location_icons_;
};

}  // namespace tarvex
