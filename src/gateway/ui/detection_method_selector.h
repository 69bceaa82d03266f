#pragma once
// Chooser of the receive detection method: four self-painted cards in a 2 x 2 grid,
// exactly one chosen, answering and signalling like a combo box.

#include <QAbstractButton>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

class QButtonGroup;

namespace tarvex {

class DetectionMethodSelector;

class DetectionMethodCard : public QAbstractButton {
    Q_OBJECT
public:
    // icon_kind: "manual", "vox", "cat"; any other kind paints the serial icon.
    DetectionMethodCard(const QString& title, const QString& subtitle, const QString& icon_kind,
                        QWidget* parent = nullptr);

    QSize sizeHint() const override;

    QString title;
    QString subtitle;
    QString icon_kind;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _draw_icon(QPainter& painter, const QRectF& square, const QColor& colour) const;

    QPixmap picture_;  // the kind's picture file; null: painted
    bool hovered_ = false;
};

class DetectionMethodSelector : public QWidget {
    Q_OBJECT
public:
    struct Option {
        QString title;
        QString subtitle;
        QString icon_kind;
        QString value;
    };
    // In card order; the index is the card's id in the button group.
    static const QList<Option>& OPTIONS();

    explicit DetectionMethodSelector(QWidget* parent = nullptr);

    int currentIndex() const;
    void setCurrentIndex(int index);
    // The stored value of the chosen card; "Manual" when none is chosen.
    QString currentText() const;
    QString currentData() const { return currentText(); }
    void setCurrentText(const QString& value);
    // The card whose title or table value matches (trimmed, case-folded; every "serial
    // cos..." is the Serial COS card); -1 when none.
    int findText(const QString& value) const;
    int findData(const QVariant& value) const { return findText(value.toString()); }
    int count() const { return static_cast<int>(cards_.size()); }

    // The value reported for a card; the owner may replace an entry (the Serial COS line).
    QString itemData(int index) const;
    void setItemData(int index, const QString& value);

    void focusCurrent();
    // Arrow keys of a card: moves the choice with wrap-around over the 2 x 2 grid.
    void moveSelection(DetectionMethodCard* card, int key);

    QList<DetectionMethodCard*> cards() const { return cards_; }

signals:
    void selectionChanged(const QString& text);
    void currentTextChanged(const QString& text);
    void currentIndexChanged(int index);

private:
    void _card_clicked(int index);
    void _emit_changes(int index);

    QButtonGroup* group_ = nullptr;
    QList<DetectionMethodCard*> cards_;
    QStringList values_;
};

}  // namespace tarvex
