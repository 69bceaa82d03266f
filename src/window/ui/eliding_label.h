#pragma once
// A label kept on one line: text that does not fit its width ends in "…" and the whole
// text becomes the tooltip (escaped: the text may come from outside). text() stays whole.

#include <QLabel>

namespace tarvex {

class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(const QString& text = QString(), QWidget* parent = nullptr);

    // The text as painted: the whole text, or its start and "…" when the width is short.
    QString shown_text() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void update_tool_tip();
};

}  // namespace tarvex
