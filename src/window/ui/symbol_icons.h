#pragma once
// Small line icons painted by code where a page would otherwise show a symbol character:
// most desktop fonts lack those symbols, and a fallback font draws them in a foreign style
// or not at all. Drawn in the style of the profile popup's line icons (rounded strokes, a
// pen of 7.5 % of the side).
//
// Kinds: card and header icons of the gateway page ("com-port", "baud-rate",
// "external-ptt-method", "command-format", "ptt-on", "ptt-off", "tx-timeout", "hang-time",
// "refresh", "manual-test", "rx-detection", "rx-status"), status marks ("info", "dot",
// "timer", "ptt-test", "on-air") and button marks ("cancel", "save"). Any other kind paints
// nothing.

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QAbstractButton;
class QPainter;

namespace tarvex {

// Whether `kind` is one of the kinds above.
bool is_symbol_icon_kind(const QString& kind);

void paint_symbol_icon(QPainter& painter, const QRectF& rect, const QString& kind, const QColor& colour);

// A square picture `side` logical pixels wide, sharp on the application's densest screen.
QPixmap symbol_pixmap(const QString& kind, const QColor& colour, int side);

// The kind as the icon of a button, `side` logical pixels; the kind is kept in the button's
// property "symbolIcon".
void set_symbol_icon(QAbstractButton* button, const QString& kind, const QColor& colour, int side);

// A plain-text label with a painted icon before its first line, in the label's own text
// colour. The icon sits in a room the label adds to its left margin, so every line of the
// text starts at the same place.
class IconLabel : public QLabel {
    Q_OBJECT

public:
    explicit IconLabel(const QString& kind, const QString& text, QWidget* parent = nullptr);

    QString icon_kind() const { return kind_; }
    void set_icon_kind(const QString& kind);
    // The icon and the text at once, as a status line changes both.
    void set_status(const QString& kind, const QString& text);

    // The square the icon is painted in, in the label's coordinates.
    QRect icon_rect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int icon_side() const;
    void reserve_room();

    QString kind_;
    int reserved_ = 0;
};

}  // namespace tarvex
