#pragma once
// Widgets whose text may be longer than the room a layout can give them (names from the
// server, texts built around them). They keep text() whole, wrap it onto the lines they may
// use, end the last line in "…" when more would follow, and then carry the whole text as
// their tooltip unless another tooltip was set. They carry the property "elides", so the
// text-fit checks know they shorten on purpose.

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace tarvex {

// `text` on at most `max_lines` lines of `width` pixels: broken at word boundaries, inside a
// word only when the word alone is wider than a line; `elided` when the last line had to end
// in "…".
struct WrappedText {
    QStringList lines;
    bool elided = false;
};
WrappedText wrap_text(const QString& text, const QFont& font, int width, int max_lines);

// The narrowest width at which `text` shows whole on at most two lines.
int two_line_width(const QString& text, const QFontMetrics& metrics);

// Keeps the tooltip of an eliding widget: the whole text while it is shortened, nothing
// otherwise, and never replaces a tooltip that its owner set (an error text, say).
class ElisionTooltip {
public:
    void update(QWidget* widget, bool elided, const QString& whole_text);

private:
    QString set_;  // the tooltip this keeper set last
};

// A label showing its text on up to `max_lines` lines. Its height follows its width, so a
// layout makes room for the lines; squeezed lower than that, it shows the lines that fit.
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(const QString& text, int max_lines = 1, QWidget* parent = nullptr);

    // A text of at most `characters` characters (a callsign) is never shortened: the label's
    // minimum width is then its whole text.
    void keep_whole_up_to(int characters);

    // Whether the text, at the label's present width, is shown shortened.
    bool elided() const;
    // The text as painted now: its lines joined by line breaks, the last one maybe ending in "…".
    QString shown_text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return max_lines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    WrappedText shown(int width, int max_lines) const;
    // What the label shows at its present size: no more lines than its height holds.
    WrappedText shown_now() const;
    int horizontal_extra() const;
    int vertical_extra() const;
    // The height of the text on one line, fallback fonts included.
    int one_line_height() const;

    int max_lines_;
    int whole_up_to_ = 0;
    ElisionTooltip tooltip_;
};

// A push or tool button that shows its text on a second line, when its height has room for
// two, before it shortens it with "…". It can shrink to a few characters, or to the width at
// which each text given to set_whole_texts (the program's own) shows whole.
template <class Button>
class ElidingButton : public Button {
public:
    explicit ElidingButton(QWidget* parent = nullptr);

    bool elided() const;
    void set_whole_texts(const QStringList& texts);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int text_room() const;
    int line_count_room(int height) const;
    WrappedText shown() const;

    QStringList whole_texts_;
    ElisionTooltip tooltip_;
};

using ElidingPushButton = ElidingButton<QPushButton>;
using ElidingToolButton = ElidingButton<QToolButton>;

extern template class ElidingButton<QPushButton>;
extern template class ElidingButton<QToolButton>;

// Whether `widget` is one of the widgets above and shows its text shortened.
bool shows_elided(const QWidget* widget);

}  // namespace tarvex
