#pragma once
// Buttons whose text ends in the menu marker "▾" (two spaces, then U+25BE). The marker is
// drawn as a triangle at the right of the button instead of typed: few desktop fonts hold the
// glyph, so a fallback font drew it at its own width, or nothing did. text() keeps the marker.

#include <QPushButton>
#include <QToolButton>

namespace tarvex {

// The marker's place and size in `contents`, for a font of `metrics`.
QRectF menu_marker_rect(const QRect& contents, const QFontMetrics& metrics);
// Fills the marker's downward triangle into `box`.
void paint_menu_marker(QPainter& painter, const QRectF& box, const QColor& color);
// `text` without a trailing marker (and the spaces before it); unchanged when it has none.
QString without_menu_marker(const QString& text);
bool has_menu_marker(const QString& text);
// The width the drawn marker takes after a text, its spaces included.
int drawn_menu_marker_width(const QFontMetrics& metrics);

class MenuMarkerPushButton : public QPushButton {
public:
    explicit MenuMarkerPushButton(const QString& text, QWidget* parent = nullptr) : QPushButton(text, parent) {}
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};


}  // namespace tarvex
