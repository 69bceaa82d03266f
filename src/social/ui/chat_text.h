#pragma once
// A chat message's text, laid out as plain text (it comes from other stations) and wrapped
// to the width it is given: at word boundaries and, where one word is wider than the line,
// anywhere inside it. Its height follows the width, so a row grows with its text and lays
// out again when the panel is resized. Selectable with the mouse and copied with the copy
// shortcut or the context menu, as a selectable label is.

#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <array>
#include <memory>

#include <QTextLayout>

class QMenu;

namespace tarvex {

// The runs of emoji in `text`, each set in the colour emoji font (the text's `font` after it).
QList<QTextLayout::FormatRange> emoji_font_ranges(const QString& text, const QFont& font);

class ChatText : public QWidget {
    Q_OBJECT
public:
    explicit ChatText(const QString& text = QString(), QWidget* parent = nullptr);
    ~ChatText() override;

    QString text() const { return text_; }
    void setText(const QString& text);
    QString selectedText() const;
    bool hasSelectedText() const { return anchor_ != cursor_; }
    // The text's own entries, "Copy" (the selection, or `whole` when nothing is selected;
    // the whole text when `whole` is null) and "Select All", added to a menu: its own context
    // menu, or that of the row it stands in.
    void add_copy_actions(QMenu* menu, const QString& whole = QString());

    // The first line is centred in a band this high (the avatar beside it), so it stands
    // level with the one-line labels next to it; a text of one line is centred in it.
    void set_first_line_band(int height);

    // The lines as laid out at the current width, in widget coordinates, with their text.
    struct Line {
        QRectF rect;
        QString text;
    };
    QList<Line> lines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Lays the text out for a line width; returns the height of its lines and sets the
    // first line's height.
    qreal lay_out(QTextLayout& layout, int width, qreal* first_line_height) const;
    // The layout for the current width, made again when the width, text or font changed.
    const QTextLayout& current_layout() const;
    // Where the first line starts: centred in the band when the band is taller.
    qreal top_offset(qreal first_line_height) const;
    int height_for(qreal lines_height, qreal first_line_height) const;
    int position_at(const QPointF& point) const;
    void invalidate();
    void copy_selection() const;
    void select_all();

    QString text_;
    int band_ = 0;
    int anchor_ = 0;
    int cursor_ = 0;
    bool selecting_ = false;
    mutable std::unique_ptr<QTextLayout> layout_;
    mutable int layout_width_ = -1;
    mutable qreal first_line_height_ = 0;
    struct Measured {
        int width = -1;
        int height = 0;
    };
    mutable std::array<Measured, 4> measured_{};
    mutable std::size_t next_measured_ = 0;
    mutable int unwrapped_height_ = -1;
    mutable int hint_width_ = -1;
};

}  // namespace tarvex
