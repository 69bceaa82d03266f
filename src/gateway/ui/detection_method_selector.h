#pragma once
// Chooser of the receive detection method ("Manual", "VOX", "CAT Busy",
// "Serial COS - CTS"), answering like a combo box.

#include <QString>
#include <QWidget>

namespace tarvex {

class DetectionMethodSelector : public QWidget {
    Q_OBJECT
public:
    explicit DetectionMethodSelector(QWidget* parent = nullptr);

    // The stored value of the chosen method; "Manual" when none is chosen.
    QString currentData() const;
    QString currentText() const { return currentData(); }
    void setCurrentData(const QString& value);

signals:
    void currentTextChanged(const QString& text);

private:
    QString value_;
};

}  // namespace tarvex
