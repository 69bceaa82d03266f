/*
 * Paints four selectable cards and keeps one of them chosen. An exclusive button group holds the
 * choice, and a card's position in the options table serves as its group id, its grid cell and its
 * index into the reported values. Clicks reach the selector through the group, while arrow keys go
 * from the focused card to the selector, which moves both choice and focus. Both routes, and
 * changes made by code, end in one method that sends the three change signals. A card draws itself
 * from its checked, hovered and focused state, so each change of these has to trigger a repaint.
 */
#include "gateway/ui/detection_method_selector.h"

#include "session/ui/brand.h"
#include "session/ui_scale.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace tarvex {

namespace {
// Kinds without a picture, "serial" among them, give an empty name; picture_ then stays null and
// _draw_icon falls back to drawing lines.
QString picture_file(const QString& kind)
{
    if (kind == QLatin1String("manual")) return QStringLiteral("manual-ptt.png");
    if (kind == QLatin1String("vox")) return QStringLiteral("vox.png");
    if (kind == QLatin1String("cat")) return QStringLiteral("cat.png");
    return {};
}
}  // namespace

DetectionMethodCard::DetectionMethodCard(const QString& title_text, const QString& subtitle_text,
                                         const QString& kind, QWidget* parent)
    : QAbstractButton(parent), title(title_text), subtitle(subtitle_text), icon_kind(kind)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(std::max(66, scaled_px(72)));
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    const QString file = picture_file(icon_kind);
    if (!file.isEmpty()) {
        picture_.load(asset_path(QStringLiteral("icons/gateway/") + file));
    }
}

QSize DetectionMethodCard::sizeHint() const
{
    return {scaled_px(180), std::max(74, scaled_px(82))};
}

void DetectionMethodCard::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DetectionMethodCard::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Focus changes the border's colour and width in paintEvent, so gaining or losing it needs a
// repaint.
void DetectionMethodCard::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    update();
}

void DetectionMethodCard::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    update();
}

void DetectionMethodCard::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The arrows are handled only when the direct parent is the selector. A card placed
        // elsewhere falls through to the base class and keeps the normal button behaviour.
        if (auto* selector = qobject_cast<DetectionMethodSelector*>(parentWidget())) {
            selector->moveSelection(this, event->key());
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QAbstractButton::keyPressEvent(event);
}

void DetectionMethodCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool chosen = isChecked();
    const bool focused = hasFocus();
    // The chosen state wins over hover, and hover over plain. Focus alone changes the border but
    // not the background.
    const QColor background(chosen ? "#2f6de1" : hovered_ ? "#f8fbff" : "#ffffff");
    const QColor border(chosen ? "#1f5fd4" : (hovered_ || focused) ? "#8fb5ea" : "#cbd8e8");
    const QColor foreground(chosen ? "#ffffff" : "#17324d");
    const QColor subtitle_colour(chosen ? "#e7f0ff" : "#667f96");

    // The pen is centred on the outline, so an inset of 1 keeps the outer half of a border 2
    // pixels wide inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = scaled_px(11);
    painter.setPen(QPen(border, (chosen || focused) ? scaled_px(2) : 1));
    painter.setBrush(background);
    painter.drawRoundedRect(frame, radius, radius);

    _draw_icon(painter, QRectF(scaled_px(11), scaled_px(14), scaled_px(26), scaled_px(26)), foreground);

    // pointSizeF() is -1 for a font sized in pixels, hence the fallback to the application font
    // and then to 9. A base of 9 gives a title of 9 and a subtitle of 8 points; the lower limits
    // are 8 and 7.
    double base = font().pointSizeF();
    if (base <= 0) base = QApplication::font().pointSizeF();
    if (base <= 0) base = 9.0;
    const double text_x = scaled_px(45);
    QFont title_font(font().family());
    title_font.setBold(true);
    title_font.setPointSizeF(std::max(8.0, base));
    painter.setFont(title_font);
    painter.setPen(foreground);
    painter.drawText(QRectF(text_x, scaled_px(10), width() - text_x - scaled_px(25), scaled_px(22)),
                     Qt::AlignLeft | Qt::AlignVCenter, title);
    QFont subtitle_font(font().family());
    subtitle_font.setBold(false);
    subtitle_font.setPointSizeF(std::max(7.0, base - 1.0));
    painter.setFont(subtitle_font);
    painter.setPen(subtitle_colour);
    // The subtitle takes what is left below its top edge, less a bottom margin. With unscaled
    // numbers, a card 82 high leaves 82 - 32 - 7 = 43, and a low card still gets 25.
    const double subtitle_height = std::max<double>(scaled_px(25), height() - scaled_px(32) - scaled_px(7));
    painter.drawText(QRectF(text_x, scaled_px(32), width() - text_x - scaled_px(8), subtitle_height),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, subtitle);

    if (chosen) {
        const QRectF badge(width() - scaled_px(22), scaled_px(7), scaled_px(14), scaled_px(14));
        QPen pen(Qt::white, std::max(1, scaled_px(2)), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(QColor(255, 255, 255, 35));
        painter.drawEllipse(badge);
        painter.setBrush(Qt::NoBrush);
        const QPointF points[3] = {
            {badge.left() + scaled_px(4), badge.center().y()},
            {badge.center().x() - scaled_px(1), badge.bottom() - scaled_px(4)},
            {badge.right() - scaled_px(3), badge.top() + scaled_px(4)},
        };
        painter.drawPolyline(points, 3);
    }
}

// Draws the picture if one was loaded, otherwise a line icon in the given colour, sized from the
// square. Painter state is saved and restored only around the line icon, since only that branch
// changes pen and brush.
void DetectionMethodCard::_draw_icon(QPainter& painter, const QRectF& square, const QColor& colour) const
{
    if (!picture_.isNull() && picture_file(icon_kind).size() > 0) {
        painter.drawPixmap(square, picture_, QRectF(picture_.rect()));
        return;
    }
    painter.save();
    painter.setPen(QPen(colour, std::max(1, scaled_px(2)), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const int w = static_cast<int>(square.width());
    const int h = static_cast<int>(square.height());
    const double cx = square.center().x();
    const double cy = square.center().y();
    if (icon_kind == QLatin1String("manual")) {
        painter.drawRoundedRect(QRectF(cx - w / 3, cy - h / 4, 2 * w / 3, h / 2), scaled_px(4), scaled_px(4));
        painter.drawEllipse(QPointF(cx, cy), std::max(2, w / 8), std::max(2, h / 8));
    } else if (icon_kind == QLatin1String("vox")) {
        // Five bars centred on cx. A square of 26 gives a step of 26 / 7 = 3, so the bars stand at
        // cx - 6 to cx + 6 with heights 6, 13, 19, 13 and 6.
        const int step = std::max(2, w / 7);
        const int heights[5] = {h / 4, h / 2, 3 * h / 4, h / 2, h / 4};
        for (int i = 0; i < 5; ++i) {
            const double x = cx - 2 * step + i * step;
            painter.drawLine(QPointF(x, cy - heights[i] / 2.0), QPointF(x, cy + heights[i] / 2.0));
        }
    } else if (icon_kind == QLatin1String("cat")) {
        painter.drawRoundedRect(QRectF(cx - w / 3, cy - h / 3, 2 * w / 3, h / 2), scaled_px(2), scaled_px(2));
        painter.drawLine(QPointF(cx - w / 5, cy + h / 3), QPointF(cx + w / 5, cy + h / 3));
        painter.drawLine(QPointF(cx, cy + h / 12), QPointF(cx, cy + h / 3));
    } else {
        painter.drawRoundedRect(QRectF(cx - w / 3, cy - h / 4, 2 * w / 3, h / 2), scaled_px(2), scaled_px(2));
        const int d = std::max(3, w / 6);
        const double pin = std::max(1, scaled_px(1));
        for (const double x : {cx - d, cx, cx + d}) {
            painter.drawEllipse(QPointF(x, cy - h / 8), pin, pin);
        }
        painter.drawLine(QPointF(cx, cy + h / 4), QPointF(cx, cy + h / 2));
    }
    painter.restore();
}

// The title is what the card shows and the value is what the selector reports, for example "CAT"
// against "CAT Busy". Reordering the entries changes the indexes that callers see.
const QList<DetectionMethodSelector::Option>& DetectionMethodSelector::OPTIONS()
{
    static const QList<Option> options = {
        {QStringLiteral("Manual"), QStringLiteral("Manual radio PTT"), QStringLiteral("manual"), QStringLiteral("Manual")},
        {QStringLiteral("VOX"), QStringLiteral("Audio-triggered RX"), QStringLiteral("vox"), QStringLiteral("VOX")},
        {QStringLiteral("CAT"), QStringLiteral("Radio RX status"), QStringLiteral("cat"), QStringLiteral("CAT Busy")},
        {QStringLiteral("Serial COS"), QStringLiteral("Hardware squelch input"), QStringLiteral("serial"),
         QStringLiteral("Serial COS - CTS")},
    };
    return options;
}

DetectionMethodSelector::DetectionMethodSelector(QWidget* parent) : QWidget(parent)
{
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(scaled_px(6));
    grid->setVerticalSpacing(scaled_px(6));
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    const QList<Option>& options = OPTIONS();
    for (int index = 0; index < options.size(); ++index) {
        const Option& option = options.at(index);
        auto* card = new DetectionMethodCard(option.title, option.subtitle, option.icon_kind, this);
        // The explicit id makes checkedId() equal the card's index; without one, Qt hands out
        // negative ids.
        group_->addButton(card, index);
        cards_.append(card);
        values_.append(option.value);
        grid->addWidget(card, index / 2, index % 2);
    }
    // idClicked comes from clicks and not from setChecked(), so a choice made by code is not
    // reported twice.
    connect(group_, &QButtonGroup::idClicked, this, &DetectionMethodSelector::_card_clicked);
    // No card is checked before this, so the change signals are sent here, but nobody outside can
    // be connected yet.
    setCurrentIndex(0);
}

int DetectionMethodSelector::currentIndex() const
{
    return group_->checkedId();
}

void DetectionMethodSelector::setCurrentIndex(int index)
{
    if (index < 0 || index >= cards_.size()) {
        return;
    }
    // Has to be read before setChecked(), because the group moves its checked id at once and the
    // comparison below would then find no change.
    const int previous = currentIndex();
    cards_.at(index)->setChecked(true);
    if (index != previous && !signalsBlocked()) {
        _emit_changes(index);
    }
}

QString DetectionMethodSelector::currentText() const
{
    const int index = currentIndex();
    return index >= 0 ? values_.at(index) : QStringLiteral("Manual");
}

void DetectionMethodSelector::setCurrentText(const QString& value)
{
    const int index = findText(value);
    if (index >= 0) {
        setCurrentIndex(index);
    }
}

// Searches the fixed table and not values_, so a replaced entry does not affect the lookup. " cat
// busy " gives 2, and "Serial COS - DSR" is first reduced to the table's own serial value and
// gives 3.
int DetectionMethodSelector::findText(const QString& value) const
{
    QString wanted = value.trimmed().toCaseFolded();
    if (wanted.startsWith(QLatin1String("serial cos"))) {
        wanted = QStringLiteral("serial cos - cts");
    }
    const QList<Option>& options = OPTIONS();
    for (int index = 0; index < options.size(); ++index) {
        if (options.at(index).title.toCaseFolded() == wanted || options.at(index).value.toCaseFolded() == wanted) {
            return index;
        }
    }
    return -1;
}

QString DetectionMethodSelector::itemData(int index) const
{
    return index >= 0 && index < values_.size() ? values_.at(index) : QString();
}

// Sends no signal, even for the chosen card; currentText() simply returns the new value from then
// on.
void DetectionMethodSelector::setItemData(int index, const QString& value)
{
    if (index >= 0 && index < values_.size()) {
        values_[index] = value;
    }
}

void DetectionMethodSelector::focusCurrent()
{
    const int index = currentIndex();
    if (index >= 0) {
        cards_.at(index)->setFocus(Qt::TabFocusReason);
    }
}

void DetectionMethodSelector::moveSelection(DetectionMethodCard* card, int key)
{
    const int index = static_cast<int>(cards_.indexOf(card));
    if (index < 0) {
        return;
    }
    constexpr int rows = 2;
    constexpr int columns = 2;
    int row = index / columns;
    int column = index % columns;
    switch (key) {
    // Adding columns - 1 steps back by one without a negative operand for %. From card 0, Left
    // gives (0 + 1) % 2 = 1, so card 1; Down from card 1 gives row 1, so card 3.
    case Qt::Key_Left: column = (column + columns - 1) % columns; break;
    case Qt::Key_Right: column = (column + 1) % columns; break;
    case Qt::Key_Up: row = (row + rows - 1) % rows; break;
    case Qt::Key_Down: row = (row + 1) % rows; break;
    default: return;
    }
    setCurrentIndex(std::min(row * columns + column, static_cast<int>(cards_.size()) - 1));
    // Focus has to follow the choice, since the next arrow key is counted from the card that
    // receives it.
    focusCurrent();
}

void DetectionMethodSelector::_card_clicked(int index)
{
    // A click always reports, also on the card that was already chosen.
    _emit_changes(index);
}

// The value is read once, so both text signals carry the same string even if a handler replaces
// the entry. The choice is already updated when the signals go out, and the index signal comes
// last.
void DetectionMethodSelector::_emit_changes(int index)
{
    const QString value = values_.at(index);
    emit selectionChanged(value);
    emit currentTextChanged(value);
    emit currentIndexChanged(index);
}

}  // namespace tarvex
