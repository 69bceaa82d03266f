/*
 * Paints a segmented level bar, an animated ripple icon and a still microphone picture, using
 * QPainter alone. Both widgets follow one path: a change (a new level, or a tick of the shared
 * timer) takes a copy of the window behind the widget if the held one is out of date, then asks
 * for a repaint. paintEvent then either draws see-through, or draws a finished picture over that
 * copy, depending on WA_OpaquePaintEvent, which take and drop keep in step with the copy. Moves,
 * resizes and style changes drop the copy, and the next change takes a new one.
 */
#include "voice/ui/level_meter.h"

#include "session/constants.h"
#include "session/ui_scale.h"
#include "window/ui/seen_on_screen.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {
const QColor UNLIT_SEGMENT(QStringLiteral("#E5E7EB"));
const QColor GREEN_SEGMENT(QStringLiteral("#22C55E"));
constexpr int RIPPLE_TICK_MS = 45;
constexpr double RIPPLE_STEP = 0.05;
constexpr int RIPPLE_FRAMES = 20;  // 1 / RIPPLE_STEP: the phases a cycle passes through

// One timer for every animated ripple icon: icons on screen together are repainted in
// the same turn, one paint of the window rather than one each.
class RippleTicker : public QObject {
public:
    // Made with the first animated icon; goes with the application.
    static RippleTicker* instance(bool make)
    {
        // A QPointer turns null when the application deletes the ticker, so an icon destroyed
        // after that gets null here instead of a dangling pointer.
        static QPointer<RippleTicker> ticker;
        if (!ticker && make && QCoreApplication::instance()) {
            ticker = new RippleTicker(QCoreApplication::instance());
        }
        return ticker;
    }

    void add(RippleAudioIcon* icon)
    {
        // An icon listed twice would advance two steps per timeout.
        if (!icons_.contains(icon)) {
            icons_.append(icon);
        }
        if (!timer_.isActive()) {
            timer_.start();
        }
    }
    void remove(RippleAudioIcon* icon)
    {
        icons_.removeAll(icon);
        if (icons_.isEmpty()) {
            // With no icon left the timer rests; the next add starts it again.
            timer_.stop();
        }
    }

private:
    explicit RippleTicker(QObject* parent) : QObject(parent)
    {
        timer_.setInterval(RIPPLE_TICK_MS);
        connect(&timer_, &QTimer::timeout, this, [this]() {
            // A tick may stop an icon (it went off screen): over a copy.
            for (RippleAudioIcon* icon : QList<RippleAudioIcon*>(icons_)) {
                icon->_tick();
            }
        });
    }

    QTimer timer_;
    QList<RippleAudioIcon*> icons_;
};

// The drawing at one phase, on a transparent square.
void paint_ripple_icon(QPainter& painter, const QSize& size, bool mic, const QColor& colour, double phase)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // The shapes are drawn in a 20 x 20 box, scaled to the shorter side and centred. For 40 x 30
    // the scale is 1.5, so the box covers x 5 to 35 and y 0 to 30.
    const double scale = std::min(size.width(), size.height()) / 20.0;
    painter.translate(size.width() / 2.0, size.height() / 2.0);
    painter.scale(scale, scale);
    painter.translate(-10.0, -10.0);

    QColor ripple = colour;
    // The ring fades as it grows: phase 0 gives alpha 95 and radius 6, phase 0.95 gives alpha 4
    // and radius 8.85. With half the pen's width it still ends inside the box's half side of 10.
    ripple.setAlpha(static_cast<int>(95 * (1.0 - phase)));
    painter.setPen(QPen(ripple, 1.3));
    painter.setBrush(Qt::NoBrush);
    const double radius = 6.0 + 3.0 * phase;
    painter.drawEllipse(QPointF(10.0, 10.0), radius, radius);

    painter.setPen(QPen(colour, 1.8));
    // Qt counts arc angles in 1/16 degree, counter-clockwise from the positive x axis.
    if (mic) {
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(7, 3, 6, 10), 3, 3);
        painter.setBrush(Qt::NoBrush);
        // Starts at the left and sweeps 180 degrees counter-clockwise, which is the lower half:
        // the cradle under the capsule.
        painter.drawArc(QRectF(5, 6, 10, 9), 180 * 16, 180 * 16);
        painter.drawLine(QPointF(10, 15), QPointF(10, 18));
    } else {
        painter.setBrush(colour);
        const QPointF cone[] = {{3, 8}, {7, 8}, {12, 4}, {12, 16}, {7, 12}, {3, 12}};
        painter.drawPolygon(cone, 6);
        painter.setBrush(Qt::NoBrush);
        // From 55 degrees below the x axis to 55 above it: a sound wave open towards the cone.
        painter.drawArc(QRectF(10, 5, 7, 10), -55 * 16, 110 * 16);
    }
}

// The drawing at each of a cycle's phases, made once per kind, colour, size and pixel
// ratio: a frame is then one copy instead of antialiased paths 22 times a second.
QPixmap ripple_frame(bool mic, const QColor& colour, const QSize& size, qreal ratio, int frame)
{
    // QPixmapCache is shared by the whole application, hence the prefix. Whatever changes the
    // pixels must be part of the key, or one icon would be given another's picture.
    const QString key = QStringLiteral("tarvex-ripple|%1|%2|%3x%4|%5|%6")
                            .arg(mic)
                            .arg(colour.rgba())
                            .arg(size.width())
                            .arg(size.height())
                            .arg(ratio)
                            .arg(frame);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) {
        return pixmap;
    }
    // Sized in device pixels: 20 x 20 at a ratio of 1.5 makes 30 x 30. The ratio is set before
    // painting so that the painter still works in logical units.
    pixmap = QPixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the cache.
        QPainter painter(&pixmap);
        paint_ripple_icon(painter, size, mic, colour, frame / double(RIPPLE_FRAMES));
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

bool on_screen(const QWidget& widget)
{
    // isVisible stays true for a minimised or covered window, so it cannot answer this alone. The
    // window handle is null until the native window exists.
    if (!widget.isVisible() || !window_seen(widget)) {
        return false;
    }
    const QWindow* window = widget.window()->windowHandle();
    return window && window->isExposed();
}
}  // namespace

int level_meter_lit_segments(int level)
{
    const int clamped = std::clamp(level, 0, 100);
    // nearbyint rounds halves to even in the default rounding mode: level 25 gives 3.5 and lights
    // 4, level 75 gives 10.5 and lights 10.
    return static_cast<int>(std::nearbyint(clamped / 100.0 * LEVEL_METER_SEGMENTS));
}

QColor level_meter_segment_colour(int index)
{
    // The segment's upper edge in percent decides. Index 8 ends at 64.3 and is green, 9 at 71.4 is
    // the first orange one, 12 at 92.9 the first red one.
    const double threshold = (index + 1) / double(LEVEL_METER_SEGMENTS) * 100.0;
    if (threshold >= 90.0) {
        return QColor(PTT_TRANSMITTING_RED);
    }
    if (threshold >= 70.0) {
        return QColor(PTT_CHANNEL_BUSY_ORANGE);
    }
    return GREEN_SEGMENT;
}

AudioLevelMeter::AudioLevelMeter(const QString& accessible_name, QWidget* parent) : QWidget(parent)
{
    setAccessibleName(accessible_name);
    setMinimumWidth(scaled_px(105));
    setMinimumHeight(scaled_px(14));
    setMaximumHeight(scaled_px(16));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AudioLevelMeter::set_level(int level)
{
    // Clamped before the comparison, so 120 after 100 counts as unchanged.
    level = std::clamp(level, 0, 100);
    if (level != level_) {
        level_ = level;
        setAccessibleDescription(QStringLiteral("%1 percent").arg(level_));
        // Taken before update() so that the coming paint can already use it. Off screen the level
        // is only stored, and no window picture is grabbed.
        if (on_screen(*this) && !backdrop_.current(*this)) {
            backdrop_.take(*this);
        }
        update();
    }
}

namespace {
void paint_meter(QPainter& painter, const QSize& size, int lit)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double gap = std::max(1, scaled_px(2));
    // At a width of 105 with a gap of 2, a segment is (105 - 26) / 14 = 5.6 wide. The floor of 2
    // keeps segments visible in a very narrow meter, where the last ones may run past the edge.
    const double segment_width =
        std::max(2.0, (size.width() - (LEVEL_METER_SEGMENTS - 1) * gap) / LEVEL_METER_SEGMENTS);
    const double height = std::max(2, size.height() - 2);
    const double radius = scaled_px(2);
    for (int i = 0; i < LEVEL_METER_SEGMENTS; ++i) {
        painter.setBrush(i < lit ? level_meter_segment_colour(i) : UNLIT_SEGMENT);
        painter.drawRoundedRect(QRectF(i * (segment_width + gap), 1.0, segment_width, height), radius, radius);
    }
}
}  // namespace

void AudioLevelMeter::paintEvent(QPaintEvent*)
{
    // take() grabs the whole window, which calls this too; painting nothing leaves only what lies
    // behind.
    if (backdrop_.taking()) {
        return;
    }
    // Ranges from 0 to 14 and serves as the index of the composed picture, hence one more slot
    // than there are segments.
    const int lit = level_meter_lit_segments(level_);
    QPainter painter(this);
    if (!testAttribute(Qt::WA_OpaquePaintEvent)) {
        paint_meter(painter, size(), lit);
        return;
    }
    // Over the copy: each count of lit segments is put together with it once.
    painter.drawPixmap(0, 0, backdrop_.composed(lit, LEVEL_METER_SEGMENTS + 1, [&](QPainter& over) {
        paint_meter(over, size(), lit);
    }));
    if (!backdrop_.current(*this)) {  // the window moved it (a resize): taken again
        // Put off until the paint is over, since drop changes a widget attribute and asks for
        // another repaint. With this as context the call is cancelled if the meter is destroyed
        // first.
        QTimer::singleShot(0, this, [this]() { backdrop_.drop(*this); });
    }
}

bool WindowBackdrop::current(const QWidget& owner) const
{
    // The origin is compared as well because a widget gets no moveEvent when its parent moves
    // within the window.
    return held() && picture_.deviceIndependentSize() == QSizeF(owner.size())
           && picture_.devicePixelRatio() == owner.devicePixelRatioF()
           && origin_ == owner.mapTo(owner.window(), QPoint());
}

void WindowBackdrop::take(QWidget& owner)
{
    QWidget* top = owner.window();
    const QPoint origin = owner.mapTo(top, QPoint());
    // Qt does not paint behind an opaque child, so the attribute must be off during the grab or
    // the copy would lack the background.
    owner.setAttribute(Qt::WA_OpaquePaintEvent, false);
    taking_ = true;  // the window's picture there without the widget
    picture_ = top->grab(QRect(origin, owner.size()));
    taking_ = false;
    origin_ = origin;
    // These pictures contain the old background.
    composed_.clear();
    // Opaque only if the grab gave a picture; otherwise the widget goes on painting see-through.
    owner.setAttribute(Qt::WA_OpaquePaintEvent, held());
}

void WindowBackdrop::drop(QWidget& owner)
{
    // Without a copy there is nothing to undo, so event handlers may call this freely without
    // causing repaints.
    if (held()) {
        picture_ = QPixmap();
        composed_.clear();
        owner.setAttribute(Qt::WA_OpaquePaintEvent, false);
        owner.update();
    }
}

const QPixmap& WindowBackdrop::composed(int index, int count, const std::function<void(QPainter&)>& paint_over)
{
    // The index must lie in 0 to count - 1. After take or drop the list is empty, so the first
    // call fills it with null pixmaps that are painted on demand.
    if (composed_.size() != count) {
        composed_ = QList<QPixmap>(count);
    }
    QPixmap& picture = composed_[index];
    if (picture.isNull()) {
        // Shares the backdrop's data until the painter opens, which detaches it, so picture_
        // itself stays unpainted. The returned reference lasts until the list is cleared or
        // resized.
        picture = picture_;
        QPainter over(&picture);
        paint_over(over);
    }
    return picture;
}

bool WindowBackdrop::drops_on(QEvent::Type type)
{
    switch (type) {
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::ParentChange:
    case QEvent::EnabledChange: return true;
    default: return false;
    }
}

void AudioLevelMeter::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    backdrop_.drop(*this);
}

void AudioLevelMeter::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    backdrop_.drop(*this);
}

void AudioLevelMeter::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    backdrop_.drop(*this);
}

void AudioLevelMeter::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (WindowBackdrop::drops_on(event->type())) {
        backdrop_.drop(*this);
    }
}

RippleAudioIcon::RippleAudioIcon(const QString& kind, const QString& colour, QWidget* parent)
    : QWidget(parent), kind_(kind), colour_(colour)
{
    setFixedSize(scaled_px(20), scaled_px(20));
    // Clicks go to the widget beneath the icon.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

RippleAudioIcon::~RippleAudioIcon()
{
    // The ticker keeps plain pointers, so the icon must leave its list before it is gone. The base
    // destructor can no longer reach this class's hideEvent.
    set_animating(false);
}

void RippleAudioIcon::set_animating(bool on)
{
    if (on == animating_) {
        return;
    }
    animating_ = on;
    // Passing `on` means that stopping never creates a ticker.
    if (RippleTicker* ticker = RippleTicker::instance(on)) {
        if (on) {
            ticker->add(this);
        } else {
            ticker->remove(this);
        }
    }
}

void RippleAudioIcon::_tick()
{
    // A cycle is 20 steps of 45 ms, 0.9 seconds. Repeated addition may end a hair below 1.0
    // instead of wrapping to 0; paintEvent's rounding and modulo turn both into frame 0.
    phase_ = std::fmod(phase_ + RIPPLE_STEP, 1.0);
    if (on_screen(*this)) {
        if (!backdrop_.current(*this)) {
            backdrop_.take(*this);
        }
        update();
    } else {
        set_animating(false);  // until it is painted again
        // A restored window may not paint what it painted before it was minimised.
        if (isVisible() && window()->isMinimized()) {
            SeenAgainWatch::once(window(), this, [this]() {
                // The icon may have been hidden while the window was minimised.
                if (isVisible()) {
                    set_animating(true);
                }
            });
        }
    }
}

void RippleAudioIcon::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // If the window is not yet exposed at the next tick, _tick stops the icon again and its first
    // paint on screen restarts it.
    set_animating(true);
}

void RippleAudioIcon::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    set_animating(false);
}

void RippleAudioIcon::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    backdrop_.drop(*this);
}

void RippleAudioIcon::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    backdrop_.drop(*this);
}

void RippleAudioIcon::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (WindowBackdrop::drops_on(event->type())) {
        backdrop_.drop(*this);
    }
}

void RippleAudioIcon::paintEvent(QPaintEvent*)
{
    if (backdrop_.taking()) {
        return;
    }
    // Painted again after it was off screen (the window restored, say): it goes on.
    if (!animating_ && on_screen(*this)) {
        // Only joins the ticker. The backdrop is taken in a later _tick, not from within this
        // paint.
        set_animating(true);
    }
    // The phase moves in steps of 1/20: the frame of the nearest step.
    const int frame = static_cast<int>(std::lround(phase_ * RIPPLE_FRAMES)) % RIPPLE_FRAMES;
    QPainter painter(this);
    if (!testAttribute(Qt::WA_OpaquePaintEvent)) {
        painter.drawPixmap(0, 0,
                           ripple_frame(kind_ == QLatin1String("mic"), colour_, size(), devicePixelRatioF(), frame));
        return;
    }
    // Over the copy: each frame is put together with it once, then drawn as one copy.
    painter.drawPixmap(0, 0, backdrop_.composed(frame, RIPPLE_FRAMES, [&](QPainter& over) {
        over.drawPixmap(0, 0, ripple_frame(kind_ == QLatin1String("mic"), colour_, size(), devicePixelRatioF(), frame));
    }));
    if (!backdrop_.current(*this)) {  // the window moved it (a resize): taken again
        QTimer::singleShot(0, this, [this]() { backdrop_.drop(*this); });
    }
}

QPixmap microphone_button_pixmap(const QString& colour, int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(colour));
    const int s = side;
    // The lower bounds keep small pictures legible. For side 40: capsule 14 x 20 at (13, 4), stem
    // 4 x 7 from y 23, base 20 x 2 at (9, 29).
    const int w = std::max(6, static_cast<int>(s * 0.36));
    const int h = std::max(9, static_cast<int>(s * 0.52));
    const int left = (s - w) / 2;
    const int top = std::max(1, static_cast<int>(s * 0.1));
    painter.drawRoundedRect(QRectF(left, top, w, h), w / 2.0, w / 2.0);
    const int stem_w = std::max(2, static_cast<int>(s * 0.1));
    const int stem_h = std::max(5, static_cast<int>(s * 0.18));
    // Stem and base each start one pixel inside the part above, so no gap shows between them.
    const int stem_top = top + h - 1;
    painter.drawRect(QRectF((s - stem_w) / 2, stem_top, stem_w, stem_h));
    const double base_radius = std::max(1.0, s * 0.03);
    painter.drawRoundedRect(QRectF(static_cast<int>(s * 0.24), stem_top + stem_h - 1, static_cast<int>(s * 0.52),
                                   std::max(2, static_cast<int>(s * 0.07))),
                            base_radius, base_radius);
    // Ended by hand because the painter is still in scope when the pixmap is returned.
    painter.end();
    return pixmap;
}

}  // namespace tarvex
