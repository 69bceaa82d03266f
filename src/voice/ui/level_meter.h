#pragma once
// The painted voice controls: the segmented level meter of the microphone or of
// received audio (0 to 100), the rippling microphone or speaker pictogram, and the
// microphone picture of the PTT button. No picture files are used.

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QWidget>
#include <functional>

class QTimer;

namespace tarvex {

inline constexpr int LEVEL_METER_SEGMENTS = 14;

// What the window shows under a small widget that paints over it, taken without the
// widget, and the pictures put together over it (one per index: a count of lit
// segments, a ripple frame), so that a new picture repaints the widget alone, not the
// card, page and window behind it. While it is held the widget is opaque.
class WindowBackdrop {
public:
    bool held() const { return !picture_.isNull(); }
    // Taken where the widget is now, at its size and pixel ratio.
    bool current(const QWidget& owner) const;
    void take(QWidget& owner);
    // Forgets it; the widget paints as a see-through one again.
    void drop(QWidget& owner);
    // The widget's paintEvent paints nothing while the window's picture is taken.
    bool taking() const { return taking_; }
    // The picture for index over the backdrop, painted by paint_over the first time.
    const QPixmap& composed(int index, int count, const std::function<void(QPainter&)>& paint_over);
    // The events after which it is taken again.
    static bool drops_on(QEvent::Type type);

private:
    QPixmap picture_;
    QPoint origin_;  // where it was taken, in the window
    QList<QPixmap> composed_;
    bool taking_ = false;
};

// Segments lit for a level: level / 100 x 14, halves to even.
int level_meter_lit_segments(int level);
// The colour of lit segment i (0 at the left).
QColor level_meter_segment_colour(int index);

class AudioLevelMeter : public QWidget {
    Q_OBJECT
public:
    explicit AudioLevelMeter(const QString& accessible_name, QWidget* parent = nullptr);

    // Clamped to 0..100; an unchanged level neither repaints nor redescribes.
    void set_level(int level);
    void setLevel(int level) { set_level(level); }
    int level() const { return level_; }

    // On screen it is opaque over a copy of what lies under it: a new level repaints the
    // meter's own pixels, not the card, page and window behind it.
    bool paints_over_copy() const { return backdrop_.held(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int level_ = 0;
    WindowBackdrop backdrop_;
};

class RippleAudioIcon : public QWidget {
    Q_OBJECT
public:
    // kind "mic" draws the microphone, anything else the speaker.
    RippleAudioIcon(const QString& kind, const QString& colour, QWidget* parent = nullptr);

    QString kind() const { return kind_; }
    QColor colour() const { return colour_; }
    ~RippleAudioIcon() override;
    double phase() const { return phase_; }
    // Animated while it is on screen: hidden (another page, the window hidden or
    // minimised) it stops, and goes on from where it was when it is painted again or
    // its window is restored.
    bool animating() const { return animating_; }
    void _tick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void set_animating(bool on);

    QString kind_;
    QColor colour_;
    double phase_ = 0.0;
    bool animating_ = false;
    // While animated it is opaque over a copy of what lies under it: a frame then
    // repaints its own pixels only, not the card, page and window behind it.
    WindowBackdrop backdrop_;
};

// The PTT button's microphone: capsule, stem and base on a transparent square.
QPixmap microphone_button_pixmap(const QString& colour, int side);

}  // namespace tarvex
