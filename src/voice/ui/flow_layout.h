#pragma once
// A row of controls that wraps onto further lines when the width runs short, so a narrow
// window shows every control whole instead of squeezing them below their text's width.
// Each line's spare width goes to its horizontally expanding items (a label that elides
// starts a line at its minimum width); a line without one is aligned left or right.

#include <QLayout>
#include <QList>

namespace tarvex {

class FlowLayout : public QLayout {
    Q_OBJECT
public:
    explicit FlowLayout(QWidget* parent = nullptr);
    ~FlowLayout() override;

    // Lines without an expanding item end at the right edge when set.
    void set_align_right(bool right) { align_right_ = right; invalidate(); }
    // A group kept together on one line, such as a caption and its box.
    void add_layout(QLayout* layout);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Lays the items out in `rect` (only measuring unless `apply`); returns the height used.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    bool align_right_ = false;
};

}  // namespace tarvex
