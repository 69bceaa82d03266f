#pragma once
// Level meter of the VOX input (-60 .. 0 dBFS) with two draggable thresholds: activation
// above the bar, release below it, always at least 3 dB apart.

#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>

namespace tarvex {

class VoxThresholdMeter : public QWidget {
    Q_OBJECT
public:
    explicit VoxThresholdMeter(QWidget* parent = nullptr);

    // Shows a level clamped to the scale; a given state ("idle", "attack", "active",
    // "release", "blocked") chooses the bar's colour, none keeps the last one.
    void set_level(double db_value, const std::optional<QString>& state = std::nullopt);
    // Clamps activation to -57..0 dB and release to -60 .. activation - 3 dB, stores
    // both and always emits thresholds_changed.
    void set_thresholds(double activation_db, double release_db);

    // The track in widget coordinates; at least 100 (scaled) pixels wide.
    QRectF track_rect() const;
    double x_for_db(double db) const;
    double db_for_x(double x) const;
    // A marker's label ("ACTIVATE -55 dB") and the box it is centred in.
    static QString label_text(const QString& word, double db);
    QRectF label_rect(double db, const QString& word, bool above) const;
    // The bar colour of a state.
    static QColor bar_colour(const QString& state);

    double minimum_db = -60.0;
    double maximum_db = 0.0;
    double current_db = -60.0;
    double activation_db = -55.0;
    double release_db = -58.0;
    QString state = QStringLiteral("idle");

signals:
    void thresholds_changed(double activation_db, double release_db);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Marker { none, activation, release };
    double label_height() const;
    void fit_height_to_font();
    void _move_marker(double x);

    Marker drag_target_ = Marker::none;
};

}  // namespace tarvex
