#pragma once
// The painted voice controls: the segmented level meter of the microphone or of
// received audio (0 to 100), the rippling microphone or speaker pictogram, and the
// microphone picture of the PTT button. No picture files are used.

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QWidget>

class QTimer;

namespace tarvex {

inline constexpr int LEVEL_METER_SEGMENTS = 14;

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
    bool paints_over_copy() const { return !background_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool background_current() const;
    void take_background();
    void drop_background();

    int level_ = 0;
    QPixmap background_;
    QPoint background_origin_;  // where it was taken, in the window
    QList<QPixmap> composed_;   // each count of lit segments over the copy, made when first shown
    bool taking_background_ = false;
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
    // While animated it is opaque, drawing a copy of what lies under it: a frame then
    // repaints its own pixels only, not the card, page and window behind it.
    bool background_current() const;
    void take_background();
    void drop_background();

    QString kind_;
    QColor colour_;
    double phase_ = 0.0;
    bool animating_ = false;
    QPixmap background_;
    QPoint background_origin_;  // where it was taken, in the window
    QList<QPixmap> composed_;   // each frame over the copy, made when first shown
    bool taking_background_ = false;
};

// The PTT button's microphone: capsule, stem and base on a transparent square.
QPixmap microphone_button_pixmap(const QString& colour, int side);

}  // namespace tarvex
