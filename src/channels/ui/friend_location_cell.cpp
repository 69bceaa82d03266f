#include "channels/ui/friend_location_cell.h"

#include "session/ui_scale.h"
#include "window/ui/plain_tooltip.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace tarvex {

namespace {
QLabel* picture_label(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A text painted the way the table paints its own cells (the same inset from the sides,
// vertical centring and "…" when the column is narrow), so it lines up with the texts of
// the cells beside it; the whole text is the tooltip while it is cut.
class CellText : public QWidget {
public:
    CellText(const QString& text, const QAbstractItemView* table, QWidget* parent)
        : QWidget(parent), text_(text), table_(table)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    QSize sizeHint() const override
    {
        return QSize(fontMetrics().horizontalAdvance(text_) + 2 * inset(), fontMetrics().height());
    }
    QSize minimumSizeHint() const override { return QSize(0, fontMetrics().height()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStyleOptionViewItem option;
        option.initFrom(this);
        option.state &= ~QStyle::State_HasFocus;
        option.rect = rect();
        option.text = text_;
        option.features = QStyleOptionViewItem::HasDisplay;
        option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        option.textElideMode = Qt::ElideRight;
        // The table's colours: its style sheet's text colour is in its palette.
        option.palette = table_->palette();
        option.font = font();
        option.fontMetrics = fontMetrics();
        option.widget = table_;
        QPainter painter(this);
        table_->style()->drawControl(QStyle::CE_ItemViewItem, &option, &painter, table_);
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const bool cut = fontMetrics().horizontalAdvance(text_) > width() - 2 * inset();
        setToolTip(cut ? plain_tooltip(text_) : QString());
    }

private:
    int inset() const { return table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 1; }

    QString text_;
    const QAbstractItemView* table_;
};
}  // namespace

QWidget* make_friend_location_cell(const QString& location, const QString& flag, const QString& globe,
                                   const QAbstractItemView* table)
{
    auto* cell = new QWidget();
    cell->setAttribute(Qt::WA_TransparentForMouseEvents);
    cell->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* layout = new QHBoxLayout(cell);
    // The item delegate keeps its icons and texts this far in from the sides of a cell; the
    // text paints its own inset.
    const int inset = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    layout->setSpacing(scaled_px(5));
    auto* picture = picture_label(cell);
    if (!flag.isEmpty()) {
        layout->setContentsMargins(inset, 0, 0, 0);
        picture->setFixedSize(scaled_px(24), scaled_px(18));
        picture->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        picture->setPixmap(QIcon(flag).pixmap(scaled_px(24), scaled_px(18)));
        layout->addWidget(picture);
        layout->addWidget(new CellText(location, table, cell), 1);
    } else {
        layout->setContentsMargins(0, 0, inset, 0);
        // As high as the globe, which an 18 high label cut at the top and bottom.
        picture->setFixedSize(scaled_px(24), scaled_px(20));
        picture->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (!globe.isEmpty()) {
            picture->setPixmap(QIcon(globe).pixmap(scaled_px(20), scaled_px(20)));
        }
        layout->addWidget(new CellText(QStringLiteral("Worldwide"), table, cell), 1);
        layout->addWidget(picture);
    }
    return cell;
}

}  // namespace tarvex
