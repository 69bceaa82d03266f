#pragma once
// A sidebar navigation button: its picture from assets/Logo, or a painted stand-in
// (headset, gears, or the button's symbol drawn as a shape) that follows the checked state.

#include <QPixmap>
#include <QPushButton>
#include <QString>

class QPainter;

namespace tarvex {

class NavButton : public QPushButton {
    Q_OBJECT
public:
    NavButton(const QString& label, const QString& symbol, QWidget* parent = nullptr);

    const QString& label() const { return label_; }
    const QString& symbol() const { return symbol_; }

    // The picture file of a label under assets/Logo; empty for an unknown label.
    static QString icon_file_name(const QString& label);
    // The icon picture for a state, as set on the button.
    QPixmap render_icon(bool checked) const;

    static void _draw_audio_headset_icon(QPainter& painter, int size, bool checked);
    static void _draw_settings_sync_icon(QPainter& painter, int size, bool checked);
    // Draws the sidebar symbols (◫, ◉, ⌁) as shapes; false for any other symbol.
    static bool _draw_symbol_icon(QPainter& painter, int size, const QString& symbol, const QColor& color);
    static void _draw_gear(QPainter& painter, double cx, double cy, double radius, double tooth_width,
                           double tooth_length, const QColor& fill, const QColor& outline);
    static void _draw_arc_arrow(QPainter& painter, double cx, double cy, double radius, double start_degrees,
                                double span_degrees, const QColor& color);

private:
    void refresh_icon();

    QString label_;
    QString symbol_;
};

}  // namespace tarvex
