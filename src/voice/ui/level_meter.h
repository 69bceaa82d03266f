#pragma once
// Level meter of the microphone or of received audio, 0 to 100.

#include <QIcon>
#include <QWidget>

namespace tarvex {

class AudioLevelMeter : public QWidget {
    Q_OBJECT
public:
    explicit AudioLevelMeter(const QString& accessible_name, QWidget* parent = nullptr);

    void set_level(int level);
    int level() const { return level_; }

private:
    int level_ = 0;
};

}  // namespace tarvex
