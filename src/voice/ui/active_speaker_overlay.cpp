/*
 * Shows the current speaker and the waiting queue in a small hand-painted window that stays on
 * top. set_state() takes in each queue state, passes its names to the station profiles, then sizes
 * and shows the window or starts the hide delay. After that delay the window fades, and the last
 * speaker's row is kept until the fade ends. A timer moves one phase that drives both the marching
 * border and the activity icon. Painting also records the divider and link boxes, so the mouse
 * handlers test against what was last drawn.
 */
#include "voice/ui/active_speaker_overlay.h"

#include "channels/channel_settings.h"
#include "channels/dashboard_rows.h"
#include "session/identity.h"
#include "session/record_fields.h"
#include "session/ui/brand.h"
#include "voice/voice_settings.h"
#include "window/ui/tarvex_window.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {
constexpr int ANIMATION_INTERVAL_MS = 45;
constexpr int FADE_MS = 500;

QColor with_alpha(const QColor& colour, int alpha)
{
    QColor c = colour;
    c.setAlpha(alpha);
    return c;
}

// Gives a null pixmap for a missing or unreadable file, which the painting code tests for. The
// pixels are made for the screen's ratio: 18 x 18 at ratio 2 is drawn on 36 x 36 pixels and still
// counts as 18 x 18 when painted.
QPixmap render_svg(const QString& path, const QSize& size, qreal ratio)
{
    if (!QFileInfo::exists(path)) {
        return {};
    }
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        return {};
    }
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, and the drawing need not cover all of it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

// Strokes the dashes of a dash pattern (on, off in pen widths, offset in pen widths)
// along a closed polygon, one short polyline each. Much cheaper than a dashed stroke of
// the whole curved outline, whose rasterisation spans the whole panel for every pen.
void stroke_dashes(QPainter& p, const QPolygonF& ring, const std::vector<double>& lengths, const QPen& pen,
                   double on, double off, double offset)
{
    // `lengths` holds the running length at each point of `ring`, starting with 0, so both must
    // have the same number of elements. Its last value is the whole way round.
    if (ring.size() < 2 || lengths.empty() || lengths.back() <= 0) {
        return;
    }
    const double width = pen.widthF();
    const double dash = on * width;
    const double period = (on + off) * width;
    const double perimeter = lengths.back();
    // Finds the point at a distance along the ring and the index of the corner that ends its
    // segment. With lengths {0, 10, 25}, distance 16 gives corner 2 and t = 6 / 15 = 0.4. The
    // clamp keeps both corners in range when the distance is the full perimeter, where upper_bound
    // returns the end.
    const auto point_at = [&](double distance) {
        const auto it = std::upper_bound(lengths.begin(), lengths.end(), distance);
        const int i = std::clamp(static_cast<int>(it - lengths.begin()), 1, static_cast<int>(ring.size()) - 1);
        const double segment = lengths[i] - lengths[i - 1];
        const double t = segment > 0 ? (distance - lengths[i - 1]) / segment : 0.0;
        return std::make_pair(ring[i - 1] + (ring[i] - ring[i - 1]) * t, i);
    };
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPolygonF line;
    // Begins at or before 0, so that a dash lying across the ring's start is drawn in part. A pen
    // of width 5 with on 2.1, off 5.2 and offset 9 has a period of 36.5 and starts at -8.5; its
    // 10.5 long dash then shows from 0 to 2.
    for (double start = -std::fmod(offset * width, period); start < perimeter; start += period) {
        const double a = std::max(0.0, start);
        const double b = std::min(perimeter, start + dash);
        // The first dash may lie wholly before the ring's start.
        if (b <= a) {
            continue;
        }
        const auto [from, first] = point_at(a);
        const auto [to, last] = point_at(b);
        line.clear();
        line << from;
        // Adds the corners passed on the way, so the dash bends with the outline. With both ends
        // on one segment, first equals last and the dash is a single straight line.
        for (int k = first; k < last; ++k) {
            line << ring[k];
        }
        line << to;
        p.drawPolyline(line);
    }
}

// The default source of screens. The available geometry leaves out the space taken by task bars
// and panels.
QList<OverlayScreen> qt_screens()
{
    QList<OverlayScreen> list;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        list << OverlayScreen{screen->name(), screen->availableGeometry(), screen == primary};
    }
    return list;
}
}  // namespace

ActiveSpeakerOverlay::ActiveSpeakerOverlay(TarvexWindow& window)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      window_(window),
      metrics_(OverlayMetrics::scaled()),
      screen_provider_(qt_screens)
{
    setObjectName(QStringLiteral("ActiveSpeakerOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Keeps the keyboard focus where the user is working when the overlay appears.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Without tracking, moves arrive only while a button is held, and the link tooltips and the
    // resize cursor would not work.
    setMouseTracking(true);

    QSettings& s = *window_.settings;
    queue_expanded_ = s.value(keys::OVERLAY_QUEUE_EXPANDED, true).toBool();
    show_queue_ = s.value(keys::SHOW_PTT_QUEUE, true).toBool();
    was_enabled_ = s.value(keys::ACTIVE_SPEAKER_OVERLAY, true).toBool();
    overlay_width_ = overlay_initial_width(s.value(keys::OVERLAY_WIDTH, metrics_.default_width).toInt(), screens(),
                                           metrics_);
    // The queue flags and the width above have to be set first: _target_height() reads them.
    resize(overlay_width_, _target_height());

    chain_icon_ = render_svg(asset_path(QStringLiteral("icons/gateway/chain_icon.svg")), QSize(18, 18),
                             devicePixelRatioF());

    animation_timer_ = new QTimer(this);
    animation_timer_->setObjectName(QStringLiteral("overlay_animation_timer"));
    animation_timer_->setInterval(ANIMATION_INTERVAL_MS);
    connect(animation_timer_, &QTimer::timeout, this, &ActiveSpeakerOverlay::_tick_animation);
    hide_timer_ = new QTimer(this);
    hide_timer_->setObjectName(QStringLiteral("overlay_hide_timer"));
    hide_timer_->setSingleShot(true);
    connect(hide_timer_, &QTimer::timeout, this, &ActiveSpeakerOverlay::_hide_delay_elapsed);
    fade_ = new QPropertyAnimation(this, "windowOpacity", this);
    fade_->setDuration(FADE_MS);
    fade_->setStartValue(1.0);
    fade_->setEndValue(0.0);
    fade_->setEasingCurve(QEasingCurve::Linear);
    // Emitted when the fade reaches its end, not when _stop_hide() breaks it off.
    connect(fade_, &QPropertyAnimation::finished, this, &ActiveSpeakerOverlay::_fade_finished);
    hide();
}

ActiveSpeakerOverlay::~ActiveSpeakerOverlay() = default;

void ActiveSpeakerOverlay::set_screen_provider(ScreenProvider provider)
{
    // An empty function brings the real screens back, so screens() can call the provider without a
    // test.
    screen_provider_ = provider ? std::move(provider) : ScreenProvider(qt_screens);
}

QList<OverlayScreen> ActiveSpeakerOverlay::screens() const
{
    return screen_provider_();
}

bool ActiveSpeakerOverlay::_enabled() const
{
    return window_.settings->value(keys::ACTIVE_SPEAKER_OVERLAY, true).toBool();
}

OverlayQueueView ActiveSpeakerOverlay::_queue_view() const
{
    return {static_cast<int>(waiting_.size()), show_queue_, queue_expanded_, width(), active_row_.has_value()};
}

int ActiveSpeakerOverlay::_target_height() const
{
    OverlayQueueView view = _queue_view();
    // The widget may still have its old width here, as the height is asked for just before the
    // resize to overlay_width_.
    view.width = overlay_width_;
    return overlay_target_height(view, metrics_);
}

// Calls off both stages of hiding, the delay and the fade. A fade broken off does not run
// _fade_finished(), so the active row survives, and the opacity stays where the fade had brought
// it; set_state() puts it back to 1.0 before it shows the window.
void ActiveSpeakerOverlay::_stop_hide()
{
    hide_timer_->stop();
    fade_->stop();
}

void ActiveSpeakerOverlay::clear_state()
{
    animation_timer_->stop();
    _stop_hide();
    active_row_.reset();
    waiting_.clear();
    last_state_active_ = false;
    state_.clear();
    hide();
    // Only after hide(), or a half faded window would flash up at full strength.
    setWindowOpacity(1.0);
}

void ActiveSpeakerOverlay::_update_profile_cache(const QVariantMap& entry)
{
    const QString station = text_field(entry, QStringLiteral("station")).trimmed();
    if (station.isEmpty()) {
        return;
    }
    // Only the fields the entry carries: the station lists know more than a queue entry.
    QVariantMap fields{{QStringLiteral("callsign"), station}};
    // Tests for the key, not for a text: a name sent as empty is passed on as empty, while a
    // missing one leaves the field out.
    if (entry.contains(QStringLiteral("display_name"))) {
        fields.insert(QStringLiteral("display_name"), text_field(entry, QStringLiteral("display_name")));
    }
    if (entry.contains(QStringLiteral("country"))) {
        const QString country = text_field(entry, QStringLiteral("country"));
        fields.insert(QStringLiteral("country"), country);
        // Worked out along with the country, so the two cannot disagree in the merged fields.
        fields.insert(QStringLiteral("country_code"), TarvexWindow::_profile_country_code(country));
    }
    window_.channels.merge_station_profile(station, fields);
}

// Takes over a whole queue state. The order matters: the rows are stored first, because both the
// profile update and the window's height are taken from them, and the window has its new size
// before it is shown.
void ActiveSpeakerOverlay::set_state(const QVariantMap& state)
{
    state_ = state;
    _viewing_channel_id = text_field(state, QStringLiteral("channel_id"));

    const QString active_station = text_field(state, QStringLiteral("active_station"));
    const bool has_active = !active_station.trimmed().isEmpty();
    // Without a speaker active_row_ is left alone, so the last speaker stays readable through the
    // hide delay and the fade.
    if (has_active) {
        QVariantMap row = as_record(state.value(QStringLiteral("active_profile")));
        // Inserted after the profile is copied, so the state's own station and channel win over
        // fields of the same name in the profile.
        row.insert(QStringLiteral("station"), active_station);
        row.insert(QStringLiteral("source_channel_id"), text_field(state, QStringLiteral("active_source_channel_id")));
        row.insert(QStringLiteral("source_channel_name"),
                   text_field(state, QStringLiteral("active_source_channel_name")));
        active_row_ = row;
    }
    waiting_ = record_items(state.value(QStringLiteral("waiting")));

    if (has_active) {
        _update_profile_cache(*active_row_);
    }
    for (const QVariant& entry : std::as_const(waiting_)) {
        _update_profile_cache(entry.toMap());
    }

    _sync_size_and_position();

    // A queue with nobody talking counts as activity too and keeps the window up.
    const bool activity = has_active || !waiting_.isEmpty();
    last_state_active_ = activity;
    was_enabled_ = _enabled();
    if (!was_enabled_) {
        _stop_hide();
        hide();
    } else if (activity) {
        _stop_hide();
        setWindowOpacity(1.0);
        show();
        raise();
        // Starting a running QTimer begins its interval anew, so states arriving in quick
        // succession would hold the animation back.
        if (has_active && !animation_timer_->isActive()) {
            animation_timer_->start();
        }
    } else {
        animation_timer_->stop();
        // Each idle state starts the delay again from its full length. A negative stored value
        // counts as 0, which begins the fade on the next turn of the event loop.
        hide_timer_->start(std::max(0, window_.settings->value(keys::OVERLAY_HIDE_DELAY_MS,
                                                               keys::OVERLAY_HIDE_DELAY_DEFAULT_MS).toInt()));
    }
    update();
}

void ActiveSpeakerOverlay::apply_settings()
{
    show_queue_ = window_.settings->value(keys::SHOW_PTT_QUEUE, true).toBool();
    const bool enabled = _enabled();
    // Has to be worked out before was_enabled_ is overwritten on the next line.
    const bool switched_on = enabled && !was_enabled_;
    was_enabled_ = enabled;
    if (!enabled) {
        _stop_hide();
        hide();
        return;
    }
    // With no rows there is nothing to show; the next state with activity brings the window up.
    if (!active_row_ && waiting_.isEmpty()) {
        return;
    }
    _sync_size_and_position();
    show();
    raise();
    update();
    // A lingering row shown again gets its hide delay back, or it would stay until the
    // next queue state.
    if (switched_on && active_row_ && waiting_.isEmpty() && !last_state_active_) {
        hide_timer_->start(std::max(0, window_.settings->value(keys::OVERLAY_HIDE_DELAY_MS,
                                                               keys::OVERLAY_HIDE_DELAY_DEFAULT_MS).toInt()));
    }
}

void ActiveSpeakerOverlay::_hide_delay_elapsed()
{
    // A waiting entry keeps the window up even if the delay has run out.
    if (!waiting_.isEmpty()) {
        return;
    }
    fade_->stop();
    // Starts from the present opacity, so a fade begun over an unfinished one does not jump back:
    // at 0.4 it runs from 0.4 to 0 in the same 500 ms.
    fade_->setStartValue(windowOpacity());
    fade_->setEndValue(0.0);
    fade_->start();
}

// Hides before the opacity goes back to 1.0 for the next showing, so the reset is not seen. The
// lingering row is dropped only now, since it had to stay painted during the fade.
void ActiveSpeakerOverlay::_fade_finished()
{
    hide();
    setWindowOpacity(1.0);
    active_row_.reset();
    update();
}

// Needs both tests: the name alone would also match the own row lingering after the over, and the
// talker alone would also match other stations' rows while the own station talks.
bool ActiveSpeakerOverlay::_is_own_over(const QString& callsign) const
{
    return window_.ptt.talker().kind == FloorTalker::Kind::Own
           && callsign.compare(window_._current_station_name(), Qt::CaseInsensitive) == 0;
}

// Red while the own station talks, green for a station being heard. The own station's
// row lingering after its over is neither: it was never received, and nobody talks now.
QColor ActiveSpeakerOverlay::_accent_for(const QString& callsign) const
{
    // Tested before the plain name comparison, which is also true during an own over and would
    // give the grey instead.
    if (_is_own_over(callsign)) {
        return QColor(QStringLiteral("#dc2626"));
    }
    if (callsign.compare(window_._current_station_name(), Qt::CaseInsensitive) == 0) {
        return QColor(QStringLiteral("#64748b"));
    }
    return QColor(QStringLiteral("#16a34a"));
}

void ActiveSpeakerOverlay::_tick_animation()
{
    // At one tick every 45 ms, a step of 0.05 takes 20 ticks or 0.9 s for a full cycle, and 0.032
    // takes about 31 ticks or 1.4 s.
    const double step = window_.ptt.talker().kind == FloorTalker::Kind::Own ? 0.05 : 0.032;
    // Keeps the phase from 0 up to but not including 1: 0.98 + 0.05 goes on at 0.03.
    phase_ = std::fmod(phase_ + step, 1.0);
    update();
}

void ActiveSpeakerOverlay::_sync_size_and_position()
{
    // Read before the resize, because the window keeps its bottom edge and grows upwards. At y 800
    // with height 60 the bottom is 860; a new height of 100 moves it to y 760.
    const int old_bottom = y() + height();
    const int target = _target_height();
    resize(overlay_width_, target);
    // While the user drags or resizes, only the height follows the rows; moving the window here
    // would pull it away from the pointer.
    if (dragging_ || resize_edge_ != OverlayEdge::None) {
        return;
    }
    // The first call places the window from the settings, as there is no earlier position whose
    // bottom edge could be kept.
    if (!position_restored_) {
        QSettings& s = *window_.settings;
        // The stored default (-1, -1) would pass the visibility test at the top-left
        // corner: a first run goes to the default corner instead.
        std::optional<QPoint> saved;
        if (s.contains(keys::OVERLAY_X) && s.contains(keys::OVERLAY_Y)) {
            saved = QPoint(s.value(keys::OVERLAY_X, -1).toInt(), s.value(keys::OVERLAY_Y, -1).toInt());
        }
        move(overlay_first_position(screens(), s.value(keys::OVERLAY_SCREEN_NAME).toString(), saved, size(),
                                    metrics_));
        position_restored_ = true;
        return;
    }
    move(x(), old_bottom - target);
    // Growing upwards may have pushed the top off the screen.
    _ensure_visible();
}

void ActiveSpeakerOverlay::_ensure_visible()
{
    const QPoint inside = overlay_moved_inside(screens(), frameGeometry(),
                                               window_.settings->value(keys::OVERLAY_SCREEN_NAME).toString());
    if (inside != pos()) {
        move(inside);
    }
}

void ActiveSpeakerOverlay::_save_geometry()
{
    const QList<OverlayScreen> list = screens();
    // A window lying across two screens belongs to the one under its centre. If no screen holds
    // the centre, the primary one is named, and without any screen the stored name is empty.
    std::optional<OverlayScreen> screen = overlay_screen_at(list, frameGeometry().center());
    if (!screen) {
        screen = overlay_primary_screen(list);
    }
    QSettings& s = *window_.settings;
    s.setValue(keys::OVERLAY_X, x());
    s.setValue(keys::OVERLAY_Y, y());
    s.setValue(keys::OVERLAY_WIDTH, overlay_width_);
    s.setValue(keys::OVERLAY_SCREEN_NAME, screen ? screen->name : QString());
    // Writes the settings out now instead of at Qt's next automatic save.
    s.sync();
}

void ActiveSpeakerOverlay::reset_position()
{
    const std::optional<OverlayScreen> primary = overlay_primary_screen(screens());
    overlay_width_ = metrics_.default_width;
    const int target = _target_height();
    resize(overlay_width_, target);
    move(overlay_default_position(overlay_area(primary), overlay_width_, target, metrics_));
    // Otherwise the first _sync_size_and_position() afterwards would take its restoring path and
    // place the window again.
    position_restored_ = true;
    _save_geometry();
    update();
}

void ActiveSpeakerOverlay::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    // Tested before the edges and the drag, so a press on the divider's label only folds or
    // unfolds the queue. An empty rectangle means that no divider was painted.
    if (!divider_rect_.isEmpty() && divider_rect_.contains(at)) {
        queue_expanded_ = !queue_expanded_;
        window_.settings->setValue(keys::OVERLAY_QUEUE_EXPANDED, queue_expanded_);
        window_.settings->sync();
        _sync_size_and_position();
        // Folding moves the top edge while the bottom stays, so the stored y has to follow.
        _save_geometry();
        update();
        return;
    }
    // Kept in screen coordinates: positions relative to the widget would shift as it moves under
    // the pointer.
    press_global_ = event->globalPosition().toPoint();
    press_geometry_ = geometry();
    // With a grab of 8 and a width of 300, x from 0 to 7 takes the left edge and 292 to 299 the
    // right one; anything between drags the window.
    if (at.x() < metrics_.edge_grab) {
        resize_edge_ = OverlayEdge::Left;
    } else if (at.x() >= width() - metrics_.edge_grab) {
        resize_edge_ = OverlayEdge::Right;
    } else {
        dragging_ = true;
    }
}

void ActiveSpeakerOverlay::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    if (dragging_) {
        // Measured from the press each time, so no error adds up over many moves. Pressed at (500,
        // 300) with the window at (400, 280), a pointer at (520, 310) puts it at (420, 290).
        move(press_geometry_.topLeft() + (global - press_global_));
        return;
    }
    if (resize_edge_ != OverlayEdge::None) {
        // The widest allowed width is asked for again on every move, with the pointer's present
        // position.
        const QRect next = overlay_resized(resize_edge_, press_geometry_, global.x() - press_global_.x(),
                                           overlay_max_width(screens(), global, metrics_), metrics_);
        setGeometry(next);
        // Kept in step during the resize, because a queue state arriving meanwhile resizes the
        // window to overlay_width_.
        overlay_width_ = next.width();
        update();
        return;
    }
    const QPoint at = event->position().toPoint();
    QString tip;
    // The boxes come from the last paint; the first one under the pointer gives the tip.
    for (const auto& [rect, text] : std::as_const(link_regions_)) {
        if (rect.contains(at)) {
            tip = text;
            break;
        }
    }
    setToolTip(tip);
    // Clearing the widget's tooltip text does not take down a tip already on screen.
    if (tip.isEmpty()) {
        QToolTip::hideText();
    }
    if (at.x() < metrics_.edge_grab || at.x() >= width() - metrics_.edge_grab) {
        setCursor(Qt::SizeHorCursor);
    } else {
        unsetCursor();
    }
}

void ActiveSpeakerOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || (!dragging_ && resize_edge_ == OverlayEdge::None)) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    dragging_ = false;
    resize_edge_ = OverlayEdge::None;
    overlay_width_ = width();
    // Before saving, so the stored position is the corrected one.
    _ensure_visible();
    _save_geometry();
}

// Both entries hand over to the window instead of changing the overlay here. The caller owns the
// menu.
QMenu* ActiveSpeakerOverlay::_build_context_menu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QAction* settings_action = menu->addAction(QStringLiteral("Overlay Settings"));
    connect(settings_action, &QAction::triggered, this, [this]() { window_._open_overlay_settings(); });
    menu->addSeparator();
    QAction* hide_action = menu->addAction(QStringLiteral("Hide Overlay"));
    connect(hide_action, &QAction::triggered, this, [this]() { window_._tray_overlay_toggled(false); });
    return menu;
}

void ActiveSpeakerOverlay::contextMenuEvent(QContextMenuEvent* event)
{
    // exec() returns once the menu has closed, and the pointer then deletes it; with the parent
    // alone, each right click would leave another menu behind until the overlay goes.
    std::unique_ptr<QMenu> menu(_build_context_menu(this));
    menu->exec(event->globalPos());
}

QPixmap ActiveSpeakerOverlay::_flag_pixmap(const QString& code)
{
    // One cache entry serves a code in any letter case.
    const QString key = code.toUpper();
    const auto found = flags_.constFind(key);
    if (found != flags_.constEnd()) {
        return *found;
    }
    const QString file = flag_file_name(key);
    QPixmap flag;
    if (!file.isEmpty()) {
        flag = render_svg(asset_path(QStringLiteral("country_flags/") + file), QSize(19, 14), devicePixelRatioF());
    }
    // A null pixmap is stored too, so a code without a flag is looked up once and not on every
    // paint.
    flags_.insert(key, flag);
    return flag;
}

QPixmap ActiveSpeakerOverlay::_avatar_pixmap(const QString& callsign, const QVariantMap& profile)
{
    // A new stored photo path makes a new key, so a downloaded photo replaces the drawn one.
    const QString key =
        callsign + QLatin1Char('\n') + window_._profile_photo_path(callsign);
    const auto found = avatars_.constFind(key);
    if (found != avatars_.constEnd()) {
        return *found;
    }
    QPixmap picture = window_._overlay_station_profile(callsign).value(QStringLiteral("avatar_pixmap")).value<QPixmap>();
    // Without a photo in the profile, the window's icon for the user stands in.
    if (picture.isNull()) {
        picture = window_._avatar_icon_for_user(callsign).pixmap(OVERLAY_AVATAR_SIZE);
    }
    if (!picture.isNull()) {
        const qreal ratio = devicePixelRatioF();
        // Scaled to device pixels and then marked with the ratio, which keeps it sharp on dense
        // screens. The aspect ratio is kept, so a picture twice as wide as high fills only half
        // the height, and _paint_row() centres it.
        picture = picture.scaled(QSize(OVERLAY_AVATAR_SIZE, OVERLAY_AVATAR_SIZE) * ratio, Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
        picture.setDevicePixelRatio(ratio);
    }
    avatars_.insert(key, picture);
    return picture;
}

void ActiveSpeakerOverlay::_paint_activity_icon(QPainter& p, double cx, double cy, const QColor& colour,
                                                bool microphone) const
{
    p.save();
    // Moving to the centre, scaling and moving back shrinks the icon around (cx, cy), so the
    // shapes below can use full-size distances from that point.
    p.translate(cx, cy);
    p.scale(0.8, 0.8);
    p.translate(-cx, -cy);
    // The ring grows and fades with the phase: radius 10 and alpha 95 at 0, radius 12.5 and alpha
    // 47 at 0.5, nearly invisible close to 15. The scale above shows these radii at four fifths.
    const double radius = 10 + 5 * phase_;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(with_alpha(colour, static_cast<int>(95 * (1 - phase_))), 1.4));
    p.drawEllipse(QPointF(cx, cy), radius, radius);
    p.setPen(QPen(colour, 2.0));
    if (microphone) {
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(cx - 3, cy - 7, 6, 11), 3, 3);
        p.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock: from 180
        // over 180 is the lower half, the cradle under the microphone.
        p.drawArc(QRectF(cx - 7, cy - 5, 14, 13), 180 * 16, 180 * 16);
        p.drawLine(QPointF(cx, cy + 7), QPointF(cx, cy + 10));
    } else {
        p.setBrush(colour);
        const QPointF points[] = {{cx - 7, cy - 3}, {cx - 3, cy - 3}, {cx + 2, cy - 7},
                                  {cx + 2, cy + 7}, {cx - 3, cy + 3}, {cx - 7, cy + 3}};
        p.drawPolygon(points, 6);
        p.setBrush(Qt::NoBrush);
        // From 55 degrees below to 55 above three o'clock, a sound wave leaving the loudspeaker to
        // the right.
        p.drawArc(QRectF(cx - 1, cy - 7, 13, 14), -55 * 16, 110 * 16);
    }
    p.restore();
}

void ActiveSpeakerOverlay::_paint_row(QPainter& p, const QRect& rect, const QVariantMap& entry, int number,
                                      bool active)
{
    const QString station = text_field(entry, QStringLiteral("station"));
    const QString callsign = station.trimmed().toUpper();
    // From the name as sent: the trimming above drops blanks that would tell it apart.
    const QString label = shown_station_identity_text(station);
    const QVariantMap profile = window_._overlay_station_profile(callsign, false);

    // A display name in the entry is used even when empty; the stored profile answers only when
    // the key is missing.
    QString name = entry.contains(QStringLiteral("display_name")) ? text_field(entry, QStringLiteral("display_name"))
                                                                  : text_field(profile, QStringLiteral("display_name"));
    name = name.trimmed();
    const QString source_name = text_field(entry, QStringLiteral("source_channel_name"));
    // For the speaker, the name of the source channel takes the place of the person's name.
    if (active && !source_name.isEmpty()) {
        name = QStringLiteral("\u2022  ") + source_name;
    }
    const QString source_id = text_field(entry, QStringLiteral("source_channel_id"));
    // Linked means the over comes from another channel than the one being viewed; an entry without
    // a channel id is not marked.
    const bool linked = !source_id.isEmpty() && source_id != _viewing_channel_id;
    const bool local_tx = active && _is_own_over(callsign);
    const QColor accent = _accent_for(callsign);
    if (active) {
        p.setPen(Qt::NoPen);
        p.setBrush(with_alpha(accent, 24));
        p.drawRoundedRect(rect, 8, 8);
    }
    QString code = text_field(profile, QStringLiteral("country_code"));
    // The stored profile comes first; the entry's own country is only the fallback.
    if (code.isEmpty()) {
        code = TarvexWindow::_profile_country_code(text_field(entry, QStringLiteral("country")));
    }

    const QFont regular = font();
    QFont bold = regular;
    bold.setBold(true);
    const QFontMetrics regular_metrics(regular);
    const QFontMetrics bold_metrics(bold);
    // The callsign is measured in the bold it is drawn in: measured in the regular
    // weight, a badge callsign ("W1AW -L") lost its last letters to the elision.
    const OverlayRowColumns c = overlay_row_columns(rect.left(), rect.width(), bold_metrics.horizontalAdvance(label),
                                                    name.isEmpty() ? -1 : regular_metrics.horizontalAdvance(name),
                                                    linked);
    const int mid = rect.top() + rect.height() / 2;

    if (active) {
        _paint_activity_icon(p, c.group_left + 10, mid, accent, local_tx);
    } else {
        p.setPen(QColor(QStringLiteral("#475569")));
        p.setFont(regular);
        p.drawText(QRect(c.number_left, rect.top(), 24, rect.height()), Qt::AlignCenter, QString::number(number));
    }

    const QPixmap avatar = _avatar_pixmap(callsign, profile);
    if (!avatar.isNull()) {
        // The pixmap holds more pixels than it covers at ratios above 1, so centring has to use
        // its logical size.
        const QSize shown = avatar.deviceIndependentSize().toSize();
        p.drawPixmap(QPoint(c.avatar_left + (OVERLAY_AVATAR_SIZE - shown.width()) / 2, mid - shown.height() / 2),
                     avatar);
    }

    const QPixmap flag = code.isEmpty() ? QPixmap() : _flag_pixmap(code);
    if (!flag.isNull()) {
        // The flags are rendered 14 high, so 7 above the middle centres them.
        p.drawPixmap(QPoint(c.flag_left + 5, mid - 7), flag);
    } else {
        p.setPen(QColor(QStringLiteral("#64748b")));
        p.setFont(regular);
        p.drawText(QRect(c.flag_left, rect.top(), OVERLAY_FLAG_COLUMN, rect.height()), Qt::AlignCenter,
                   code.isEmpty() ? QStringLiteral("--") : code.toUpper());
    }

    if (linked) {
        const QRect box(c.link_left + 1, mid - 9, 18, 18);
        if (!chain_icon_.isNull()) {
            p.drawPixmap(box.topLeft(), chain_icon_);
        }
        // Falls back to the channel's id when it has no name, so the tip is never blank.
        const QString via = entry.contains(QStringLiteral("source_channel_name")) && !source_name.isEmpty()
                                ? source_name
                                : source_id;
        // A tooltip is rich text when it looks like it: escaped and marked so it shows as written.
        link_regions_ << std::make_pair(box, QStringLiteral("<qt>") + (QStringLiteral("via ") + via).toHtmlEscaped()
                                                 + QStringLiteral("</qt>"));
    }

    p.setFont(bold);
    p.setPen(QColor(QStringLiteral("#0f172a")));
    p.drawText(QRect(c.callsign_left, rect.top(), c.callsign_width, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
               bold_metrics.elidedText(label, Qt::ElideRight, c.callsign_width));
    // Without a width for the name, only the callsign is drawn.
    if (c.name_width > 0) {
        p.setFont(regular);
        p.setPen(QColor(QStringLiteral("#334155")));
        p.drawText(QRect(c.name_left, rect.top(), c.name_width, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   regular_metrics.elidedText(name, Qt::ElideRight, c.name_width));
    }
}

void ActiveSpeakerOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    // The widest border pen is 5, so 2.5 of it falls outside the outline; the inset of 3 keeps
    // that inside the window.
    const QRectF panel = QRectF(rect()).adjusted(3, 3, -3, -3);
    QPainterPath outline;
    outline.addRoundedRect(panel, 12, 12);
    p.fillPath(outline, QColor(255, 255, 255, 244));

    const bool active = active_row_.has_value();
    // active_row_ may be read only when `active` holds, which the condition makes sure of.
    const QColor border = active ? _accent_for(text_field(*active_row_, QStringLiteral("station")).trimmed())
                                 : QColor(QStringLiteral("#94a3b8"));
    if (active) {
        struct Stroke {
            double width;
            int alpha;
            double offset;
        };
        // Flattening the outline and measuring it is needed only when the size changes, while the
        // phase changes on every tick. The lengths start with 0 and get one value per further
        // point, the form stroke_dashes() expects.
        if (ring_size_ != size()) {
            ring_size_ = size();
            ring_ = outline.toFillPolygon();
            ring_lengths_.assign(1, 0.0);
            for (int i = 1; i < ring_.size(); ++i) {
                ring_lengths_.push_back(ring_lengths_.back() + QLineF(ring_[i - 1], ring_[i]).length());
            }
        }
        const double march = std::fmod(phase_ * 18, 18);
        // From the widest and faintest to the narrow opaque one on top, which gives a glow. The
        // march counts in pen widths, so over one cycle the dashes shift by up to 90 for the width
        // of 5 but 39.6 for 2.2.
        for (const Stroke& stroke : {Stroke{5.0, 28, 0.0}, Stroke{3.4, 72, 4.5}, Stroke{2.2, 255, 9.0}}) {
            const QPen pen(with_alpha(border, stroke.alpha), stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            stroke_dashes(p, ring_, ring_lengths_, pen, 2.1, 5.2, march + stroke.offset);
        }
    } else {
        p.strokePath(outline, QPen(with_alpha(border, 120), 1.5));
    }

    // Both are collected anew by this paint; a box left from the last one would react where
    // nothing is drawn any more.
    link_regions_.clear();
    divider_rect_ = QRect();
    const QFontMetrics regular_metrics(font());
    const QList<OverlayRow> rows = overlay_rows(waiting_, show_queue_, queue_expanded_, active, width(), metrics_);
    for (const OverlayRow& row : rows) {
        switch (row.kind) {
        case OverlayRow::Overflow:
            p.setFont(font());
            p.setPen(QColor(QStringLiteral("#64748b")));
            p.drawText(row.rect, Qt::AlignCenter, row.text);
            break;
        case OverlayRow::Waiting:
            _paint_row(p, row.rect, waiting_.at(row.entry_index).toMap(), row.number, false);
            break;
        case OverlayRow::Divider: {
            const int mid = row.rect.top() + row.rect.height() / 2;
            p.setPen(QPen(QColor(QStringLiteral("#cbd5e1")), 1));
            p.drawLine(row.rect.left(), mid, row.rect.right(), mid);
            // The leading triangle is drawn, not typed: its glyph would come from whatever
            // fallback font the desktop has, at that font's width, or not at all.
            const QChar mark = row.text.isEmpty() ? QChar() : row.text.front();
            const bool has_mark = mark == QChar(0x25BC) || mark == QChar(0x25B2);
            const QString rest = has_mark ? row.text.mid(1) : row.text;
            const int mark_width = has_mark ? std::max(6, regular_metrics.capHeight()) : 0;
            // The 16 is a margin of 8 on each side: with a cap height of 9 and a text 60 wide, the
            // box is 85 wide.
            const int label_width = mark_width + regular_metrics.horizontalAdvance(rest) + 16;
            const QRect box(row.rect.left() + (row.rect.width() - label_width) / 2, row.rect.top(), label_width,
                            row.rect.height());
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 244));
            // Covers the line drawn before, so it does not run through the label.
            p.drawRect(box);
            const QColor ink(QStringLiteral("#475569"));
            const QRect text_box = box.adjusted(8 + mark_width, 0, -8, 0);
            if (has_mark) {
                const double h = mark_width * 0.75;
                const double left = box.left() + 8;
                const double mid_y = box.top() + box.height() / 2.0;
                QPolygonF triangle;
                // The first mark points down, with its flat side on top; the other points up.
                if (mark == QChar(0x25BC)) {
                    triangle << QPointF(left, mid_y - h / 2) << QPointF(left + mark_width, mid_y - h / 2)
                             << QPointF(left + mark_width / 2.0, mid_y + h / 2);
                } else {
                    triangle << QPointF(left, mid_y + h / 2) << QPointF(left + mark_width, mid_y + h / 2)
                             << QPointF(left + mark_width / 2.0, mid_y - h / 2);
                }
                p.save();
                p.setRenderHint(QPainter::Antialiasing);
                p.setBrush(ink);
                p.drawPolygon(triangle);
                p.restore();
            }
            p.setFont(font());
            p.setPen(ink);
            p.drawText(text_box, Qt::AlignCenter, rest);
            // Only the label's box reacts to a press, not the line beside it.
            divider_rect_ = box;
            break;
        }
        case OverlayRow::Active:
            // The number is not shown: the active row has the activity icon in its place.
            _paint_row(p, row.rect, *active_row_, 0, true);
            break;
        }
    }
}

}  // namespace tarvex
