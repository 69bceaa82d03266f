#pragma once
// A plain-text label for texts from outside (callsigns, channel names, folders): each line
// that does not fit its width is shortened with "…", and the whole text is then its tooltip.
// text() stays the whole text. Carries the property "elides" for the text-fit checks.

#include <QLabel>

namespace tarvex {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    // Hides QLabel::setText so the tooltip follows the text.
    void setText(const QString& text);
    // The lines as painted at the current width.
    QString shown_text() const;
    bool is_elided() const { return shown_text() != text(); }

    // An outside text claims no room of its own: the label takes the width it is given.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int text_width() const;
    void update_tooltip();
};

}  // namespace tarvex
