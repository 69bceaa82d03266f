#pragma once
// The playback row's buttons: their arrows and the play triangle are painted by code at
// the size the text needs, so they never depend on a font that happens to carry the glyph.

#include <QIcon>
#include <QToolButton>

namespace tarvex {

enum class TransportGlyph { SeekBack, Play, SeekForward };

// An icon that paints `glyph` at any size, greyed when disabled.
QIcon transport_icon(TransportGlyph glyph);

// A compact button: its width comes from its text and icon alone, its icon as tall as the
// text. `spoken` is the whole label (arrows included) for assistive tools and the tooltip.
class TransportButton : public QToolButton {
    Q_OBJECT
public:
    TransportButton(const QString& text, const QString& spoken, QWidget* parent = nullptr);
    TransportButton(TransportGlyph glyph, const QString& text, const QString& spoken, QWidget* parent = nullptr);

    // Shows an ongoing action (a recording playing): a tinted button with `active_text` in
    // place of its own; the spoken label stays the same.
    void set_active(bool active, const QString& active_text);
    bool active() const { return active_; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fit_icon_to_text();

    bool icon_after_text_ = false;
    bool active_ = false;
    QString idle_text_;
};

}  // namespace tarvex
