#pragma once
// The always-on-top window that shows the active speaker and the PTT queue. It has no
// parent: the main window holds it and closes it at shutdown.

#include "voice/overlay_layout.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPolygonF>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QPainter;
class QPropertyAnimation;
class QTimer;

namespace tarvex {

class TarvexWindow;

class ActiveSpeakerOverlay : public QWidget {
    Q_OBJECT
public:
    using ScreenProvider = std::function<QList<OverlayScreen>()>;

    explicit ActiveSpeakerOverlay(TarvexWindow& window);
    ~ActiveSpeakerOverlay() override;

    // Forgets the rows, stops the timers and hides; the viewed channel stays.
    void clear_state();
    // Re-reads the overlay settings.
    void apply_settings();
    // Shows one channel's queue state (a PttQueueState record).
    void set_state(const QVariantMap& state);
    // Back to the default size at the bottom right of the primary screen; saved.
    void reset_position();
    // The channel whose state is shown; '' when none.
    QString viewing_channel_id() const { return _viewing_channel_id; }
    // The last state given to set_state.
    const QVariantMap& state() const { return state_; }

    // The screens placement works on; Qt's screens unless replaced (tests).
    void set_screen_provider(ScreenProvider provider);
    QList<OverlayScreen> screens() const;

    // Read by tests and the window.
    const std::optional<QVariantMap>& active_row() const { return active_row_; }
    const QVariantList& waiting() const { return waiting_; }
    bool queue_expanded() const { return queue_expanded_; }
    bool show_queue() const { return show_queue_; }
    double animation_phase() const { return phase_; }
    QRect divider_rect() const { return divider_rect_; }
    QList<std::pair<QRect, QString>> link_regions() const { return link_regions_; }
    QTimer* animation_timer() const { return animation_timer_; }
    QTimer* hide_timer() const { return hide_timer_; }
    QPropertyAnimation* fade() const { return fade_; }
    // The right-click menu: "Overlay Settings", a separator, "Hide Overlay".
    QMenu* _build_context_menu(QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool _enabled() const;
    OverlayQueueView _queue_view() const;
    int _target_height() const;
    void _sync_size_and_position();
    void _ensure_visible();
    void _save_geometry();
    void _hide_delay_elapsed();
    void _fade_finished();
    void _tick_animation();
    // Whether a row's station is the own one on the air now, and the colour of its row.
    bool _is_own_over(const QString& callsign) const;
    QColor _accent_for(const QString& callsign) const;
    void _stop_hide();
    void _update_profile_cache(const QVariantMap& entry);

    void _paint_row(QPainter& p, const QRect& rect, const QVariantMap& entry, int number, bool active);
    void _paint_activity_icon(QPainter& p, double cx, double cy, const QColor& colour, bool microphone) const;
    QPixmap _flag_pixmap(const QString& code);
    QPixmap _avatar_pixmap(const QString& callsign, const QVariantMap& profile);

    TarvexWindow& window_;
    OverlayMetrics metrics_;
    ScreenProvider screen_provider_;
    QString _viewing_channel_id;
    QVariantMap state_;

    std::optional<QVariantMap> active_row_;
    QVariantList waiting_;
    bool last_state_active_ = false;  // the last state brought a station or waiters
    bool was_enabled_ = true;
    bool queue_expanded_ = true;
    bool show_queue_ = true;
    int overlay_width_ = 0;
    bool position_restored_ = false;
    bool dragging_ = false;
    OverlayEdge resize_edge_ = OverlayEdge::None;
    QPoint press_global_;
    QRect press_geometry_;
    double phase_ = 0.0;
    QRect divider_rect_;
    QList<std::pair<QRect, QString>> link_regions_;

    // The panel's outline as a polygon with its running lengths, for the marching dashes.
    QSize ring_size_;
    QPolygonF ring_;
    std::vector<double> ring_lengths_;

    QPixmap chain_icon_;
    QHash<QString, QPixmap> flags_;    // per country code; null when none
    QHash<QString, QPixmap> avatars_;  // per callsign and stored photo path

    QTimer* animation_timer_ = nullptr;
    QTimer* hide_timer_ = nullptr;
    QPropertyAnimation* fade_ = nullptr;
};

}  // namespace tarvex
