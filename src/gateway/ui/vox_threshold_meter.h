#pragma once
// Level meter of the VOX input with its activation and release thresholds.

#include <QWidget>

namespace tarvex {

class VoxThresholdMeter : public QWidget {
    Q_OBJECT
public:
    explicit VoxThresholdMeter(QWidget* parent = nullptr);

    // Clamps activation to -57..0 dB and release to -60 .. activation - 3 dB, stores
    // both and always emits thresholds_changed.
    void set_thresholds(double activation_db, double release_db);

    double minimum_db = -60.0;
    double maximum_db = 0.0;
    double current_db = -60.0;
    double activation_db = -55.0;
    double release_db = -58.0;
    QString state = QStringLiteral("idle");

signals:
    void thresholds_changed(double activation_db, double release_db);
};

}  // namespace tarvex
