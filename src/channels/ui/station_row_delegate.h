#pragma once
// Painting of station and linked-channel rows, and the large pictures shown while the
// pointer rests on a row's avatar or on a channel's picture.

#include "channels/station_row_geometry.h"

#include <QFont>
#include <QObject>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QLabel;
class QTableView;

namespace tarvex {

class TarvexWindow;

class StationProfileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int RINGS = 3;
    static constexpr double RING_SPREAD = 1.55;
    static constexpr double RING_WIDTH = 2.0;

    StationProfileDelegate(TarvexWindow& window, QAbstractItemView* list);

    // The talker ripple phase, kept modulo 1.0.
    void set_phase(double phase);
    double phase() const { return phase_; }
    // Whether the row draws the ripple: a station that talks, or a linked channel whose
    // speaker is active.
    bool ripples(const QModelIndex& index) const;
    // Repaints, of `list`'s rows on screen, those that ripple, with the rows beside them
    // (the rings spread past the row): a phase step changes nothing else.
    void update_rippling_rows(QAbstractItemView* list) const;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The callsign (without its "-L"/"-R" badge) as a station row of `row` draws it: whole,
    // its cell widened to it when it needs more than the usual room.
    QString painted_callsign(const QRect& row, const QModelIndex& index) const;

    // A linked-channel row's detail: the talker while one talks, else "(<connected>/<capacity>)".
    static QString linked_row_detail(const QVariantMap& linked_channel);

private:
    void paint_station(QPainter* painter, const QRect& row, const QModelIndex& index) const;
    void paint_linked(QPainter* painter, const QRect& row, const QModelIndex& index) const;
    void paint_ripple(QPainter* painter, const QRect& avatar, const QColor& colour) const;
    StationRowRects cells_of(const QRect& row, const QModelIndex& index) const;

    TarvexWindow& window_;
    double phase_ = 0.0;
    QFont callsign_font_;
    QFont name_font_;
    QFont badge_font_;
};


class StationAvatarHoverPreview : public QObject {
    Q_OBJECT
public:
    explicit StationAvatarHoverPreview(QAbstractItemView* list);

    QWidget* popup() const;
    QLabel* image_label() const { return image_; }
    QLabel* details_label() const { return details_; }
    int shown_row() const { return shown_row_; }
    void hide_card();

    // The card's details for a row: one block per line, values escaped.
    static QString details_html(const QModelIndex& index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ensure_popup();
    void pointer_moved(const QPoint& pos);

    QAbstractItemView* list_;
    // Kept from the start: the filter also sees events while the view is being
    // destroyed, when asking it for its viewport is no longer safe.
    QWidget* viewport_ = nullptr;
    QWidget* popup_ = nullptr;
    QLabel* image_ = nullptr;
    QLabel* details_ = nullptr;
    int shown_row_ = -1;
};

class ChannelAvatarHoverPreview : public QObject {
    Q_OBJECT
public:
    explicit ChannelAvatarHoverPreview(QTableView* table);

    QWidget* popup() const { return popup_; }
    QLabel* image_label() const { return image_; }
    void hide_preview();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ensure_popup();
    void pointer_moved(const QPoint& pos);

    QTableView* table_;
    QWidget* viewport_ = nullptr;  // as above
    QWidget* popup_ = nullptr;
    QLabel* image_ = nullptr;
    QString shown_key_;
};

}  // namespace tarvex
