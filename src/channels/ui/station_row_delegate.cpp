/*
 * Paints list rows that stand for a station or a linked channel, answers tool tips for their
 * cells, and shows pop-up previews of the pictures in the station list and the channel table.
 * Painting and tool tips both derive their cell rectangles from the row rectangle through the same
 * geometry helpers, so a tip appears over what was drawn. Row content comes from model roles,
 * while the tx, rx and queued states are asked of the window. Animation is driven from outside:
 * set_phase() stores the ripple position, then update_rippling_rows() asks for repaints of the
 * rows that move. The two preview classes are event filters that build their pop-up on first use,
 * refill it when the hovered item changes and hide it when the pointer leaves.
 */
#include "channels/ui/station_row_delegate.h"

#include "channels/dashboard_rows.h"
#include "channels/item_roles.h"
#include "channels/station_row_geometry.h"
#include "channels/ui/avatar_pictures.h"
#include "session/identity.h"
#include "session/record_fields.h"
#include "session/server_records.h"
#include "session/ui/brand.h"
#include "session/ui_scale.h"
#include "window/ui/tarvex_window.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {
const QColor kIdleGrey(0x8b, 0x95, 0xa1);
const QColor kText(0x0f, 0x17, 0x2a);

// An unknown code yields an empty path, which draw_flag() takes as nothing to draw.
QString flag_asset(const QString& code)
{
    const QString file = flag_file_name(code);
    return file.isEmpty() ? QString() : asset_path(QStringLiteral("country_flags/") + file);
}

// A flag or globe at the cell's width and three quarters of it, centred in the cell.
void draw_flag(QPainter* painter, const QRect& cell, const QString& path)
{
    if (path.isEmpty() || cell.isEmpty()) {
        return;
    }
    // nearbyint rounds halves to the even number in the default rounding mode: a cell 26 wide
    // gives 19.5 and so 20, while one 30 wide gives 22.5 and so 22.
    const QSize size(cell.width(), std::max(1, static_cast<int>(std::nearbyint(cell.width() * 0.75))));
    const QPixmap picture = AvatarPictureCache::asset(path, size, painter->device()->devicePixelRatioF());
    if (picture.isNull()) {
        return;
    }
    const QRect target(QPoint(cell.left() + (cell.width() - size.width()) / 2,
                              cell.top() + (cell.height() - size.height()) / 2),
                       size);
    painter->drawPixmap(target, picture);
}

// The row's icon: a QIcon, or a picture a linked-channel row carries.
void draw_decoration(QPainter* painter, const QRect& target, const QVariant& decoration)
{
    // Only QIcon and QPixmap values are drawn. Any other type, including an invalid variant from a
    // row without a decoration, leaves the cell as it is.
    if (target.isEmpty()) {
        return;
    }
    if (decoration.typeId() == QMetaType::QIcon) {
        qvariant_cast<QIcon>(decoration).paint(painter, target);
    } else if (decoration.typeId() == QMetaType::QPixmap) {
        const QPixmap picture = qvariant_cast<QPixmap>(decoration);
        if (!picture.isNull()) {
            // The smoothing hint is confined to this picture by save and restore, so the caller's
            // later drawing keeps its own hints.
            painter->save();
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawPixmap(target, picture);
            painter->restore();
        }
    }
}

QPen round_pen(const QColor& colour, double width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A speaker arc of the ellipse starting at `left`, centred on y, from -45 to +45 degrees.
void draw_arc(QPainter* painter, double left, double y, double width, double height)
{
    // Qt counts angles in sixteenths of a degree from three o'clock, counter-clockwise, so this
    // starts at -720 and spans 1440, giving the quarter that opens to the right.
    painter->drawArc(QRectF(left, y - height / 2.0, width, height), -45 * 16, 90 * 16);
}

QString plain_tool_tip(const QString& text)
{
    // A tool tip that looks like markup is shown as rich text: escape what came from outside.
    return Qt::mightBeRichText(text) ? QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped()
                                           + QStringLiteral("</p>")
                                     : text;
}

// Builds the empty frame shared by both previews. The pop-up is a child of the watched view's
// top-level window, which therefore owns and deletes it; the caller adds labels to the returned
// layout.
QWidget* make_popup(QWidget* watched, const QString& style, int margins, QVBoxLayout** layout)
{
    auto* popup = new QWidget(watched->window(), Qt::ToolTip | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    // The station card's style sheet selects the frame by this name, so the two strings have to
    // change together.
    popup->setObjectName(QStringLiteral("StationProfileHoverCard"));
    // Showing the pop-up must not take the focus, because the preview filters hide it again when
    // the list gets a FocusOut.
    popup->setAttribute(Qt::WA_ShowWithoutActivating);
    popup->setAttribute(Qt::WA_TranslucentBackground, false);
    popup->setAutoFillBackground(true);
    QPalette palette = popup->palette();
    palette.setColor(QPalette::Window, QColor(QStringLiteral("#ffffff")));
    popup->setPalette(palette);
    popup->setStyleSheet(style);
    *layout = new QVBoxLayout(popup);
    (*layout)->setContentsMargins(margins, margins, margins, margins);
    return popup;
}

// Usable area of the screen that holds the viewport's top-right corner. If that corner is off
// every screen, the primary screen serves instead, and with no screen at all the viewport's own
// global rectangle is returned.
QRect available_area(QWidget* viewport)
{
    const QPoint corner = viewport->mapToGlobal(viewport->rect().topRight());
    QScreen* screen = QGuiApplication::screenAt(corner);
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen ? screen->availableGeometry() : QRect(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
}
}  // namespace

// The list becomes the QObject parent and so owns the delegate, while the window is held by
// reference and has to outlive it. The fonts set here serve both for drawing and for measuring;
// using others in either place would make elision and tool tips disagree with the painted text.
StationProfileDelegate::StationProfileDelegate(TarvexWindow& window, QAbstractItemView* list)
    : QStyledItemDelegate(list), window_(window)
{
    callsign_font_ = QFont(QStringLiteral("Segoe UI"), 10, QFont::Bold);
    name_font_ = QFont(QStringLiteral("Segoe UI"), 10, QFont::Normal);
    badge_font_ = QFont(QStringLiteral("Segoe UI"), 9, QFont::Bold);
}

void StationProfileDelegate::set_phase(double phase)
{
    phase_ = std::fmod(phase, 1.0);
    if (phase_ < 0.0) {
        phase_ += 1.0;
    }
}

// Every row gets the same size whatever its index holds, so a change of data never alters the row
// height.
QSize StationProfileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(scaled_px(340), scaled_px(38));
}

// Draws the whole row itself without calling the base class: background, separator, then the kind
// of row the model reports. The outer save and restore let the two row painters change pens,
// brushes and fonts freely.
void StationProfileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    painter->fillRect(row, (option.state & QStyle::State_Selected) ? QColor(0xdb, 0xea, 0xfe) : QColor(Qt::white));
    // This one-pixel separator goes down before the activity tint. A station's translucent tint
    // covers it, whereas a linked row's tint is inset and leaves it clear.
    painter->fillRect(QRect(row.left(), row.bottom(), row.width(), 1), QColor(0xee, 0xf2, 0xf7));
    if (index.data(LINKED_CHANNEL_ROLE).toBool()) {
        paint_linked(painter, row, index);
    } else {
        paint_station(painter, row, index);
    }
    painter->restore();
}

// Decides which rows need repainting as the phase advances. It has to agree with the talking test
// in paint_station() and paint_linked(), or a ripple would stand still; a queued row is tinted but
// does not move.
bool StationProfileDelegate::ripples(const QModelIndex& index) const
{
    if (index.data(LINKED_CHANNEL_ROLE).toBool()) {
        return LinkedChannelRecord(index.data(LINKED_CHANNEL_DATA_ROLE).toMap()).speaker_active();
    }
    const QString state = window_._station_activity_state(index.data(Qt::DisplayRole).toString());
    return state == QLatin1String("tx") || state == QLatin1String("rx");
}

// Walks down from the row at the top of the viewport and stops at the first one that starts below
// it, so the cost follows the number of rows on screen rather than the size of the model.
void StationProfileDelegate::update_rippling_rows(QAbstractItemView* list) const
{
    QWidget* viewport = list->viewport();
    QAbstractItemModel* model = list->model();
    const QRect shown = viewport->rect();
    const QModelIndex first = list->indexAt(QPoint(shown.center().x(), shown.top()));
    if (!model || !first.isValid()) {
        viewport->update();  // no row at the top to start from (spacing, an empty list)
        return;
    }
    for (int row = first.row(); row < model->rowCount(first.parent()); ++row) {
        const QModelIndex index = model->index(row, first.column(), first.parent());
        const QRect rect = list->visualRect(index);
        if (rect.isEmpty()) {
            continue;  // hidden
        }
        if (rect.top() > shown.bottom()) {
            break;
        }
        if (ripples(index)) {
            // The rings can grow past the row's own edges, so the neighbours' areas are repainted
            // too. A row 38 high at y 76 marks y 38 to 151, three row heights.
            viewport->update(rect.adjusted(0, -rect.height(), 0, rect.height()));
        }
    }
}

// Draws RINGS circles evenly spread over one cycle, each growing and fading as its own p runs from
// 0 to 1. At p = 0 a ring lies on the avatar's edge with alpha 210; at p = 0.5 it has alpha 105
// and has covered half of its spread.
void StationProfileDelegate::paint_ripple(QPainter* painter, const QRect& avatar, const QColor& colour) const
{
    const double r = avatar.width() / 2.0;
    const QPointF centre = QRectF(avatar).center();
    painter->setBrush(Qt::NoBrush);
    for (int n = 0; n < RINGS; ++n) {
        const double p = std::fmod(phase_ + n / static_cast<double>(RINGS), 1.0);
        QColor ring = colour;
        ring.setAlpha(static_cast<int>(210 * (1.0 - p)));
        // The pen thins with the fade but stops at 0.8, so an old ring disappears through its
        // alpha rather than its width.
        painter->setPen(QPen(ring, std::max(0.8, RING_WIDTH * (1.0 - p))));
        const double radius = r + p * r * RING_SPREAD;
        painter->drawEllipse(centre, radius, radius);
    }
}

// The one source of a station row's rectangles for painting, eliding and tool tips. The length
// test counts the whole trimmed callsign, but the width measured is that of the base without its
// letter; above ten characters a 0 is passed instead of a width.
StationRowRects StationProfileDelegate::cells_of(const QRect& row, const QModelIndex& index) const
{
    // A callsign of up to 10 characters with its badge shows whole; a longer one elides.
    const QString callsign = index.data(STATION_CALLSIGN_ROLE).toString().trimmed();
    const QString base = station_identity_parts(callsign).first;
    return station_row_rects(row, callsign.size() <= 10 ? QFontMetrics(callsign_font_).horizontalAdvance(base) + 1 : 0);
}

// Gives the exact callsign text that paint_station() draws, elided to the cell computed from the
// same row and index.
QString StationProfileDelegate::painted_callsign(const QRect& row, const QModelIndex& index) const
{
    const QString base = station_identity_parts(index.data(STATION_CALLSIGN_ROLE)).first;
    return QFontMetrics(callsign_font_).elidedText(base, Qt::ElideRight, cells_of(row, index).callsign.width());
}

// Paints in layers, and the order matters: tint first, then the avatar, the ripple over it, and
// later the presence badge over both. The remaining cells follow, each setting the pen and brush
// it needs.
void StationProfileDelegate::paint_station(QPainter* painter, const QRect& row, const QModelIndex& index) const
{
    const StationRowRects cells = cells_of(row, index);
    // Activity is looked up by the row's display text, while the callsign drawn further down comes
    // from its own role.
    const QString state = window_._station_activity_state(index.data(Qt::DisplayRole).toString());
    QColor activity = kIdleGrey;
    if (state == QLatin1String("tx")) {
        // The tints are translucent, so the selection colour painted earlier still shows through
        // them.
        painter->fillRect(row, QColor(220, 38, 38, 72));
        activity = QColor(0xdc, 0x26, 0x26);
    } else if (state == QLatin1String("rx")) {
        painter->fillRect(row, QColor(34, 197, 94, 72));
        activity = QColor(0x22, 0xc5, 0x5e);
    } else if (state == QLatin1String("queued")) {
        painter->fillRect(row, QColor(234, 179, 8, 78));
        activity = QColor(0xea, 0xb3, 0x08);
    }
    // Queued is left out on purpose of this flag's uses: such a row has a yellow tint, but no
    // ripple and a grey speaker.
    const bool talking = state == QLatin1String("tx") || state == QLatin1String("rx");

    draw_decoration(painter, cells.avatar, index.data(Qt::DecorationRole));
    if (talking) {
        paint_ripple(painter, cells.avatar, activity);
    }

    // Channel role: the owner's crown picture or the admin's shield.
    const QString role = index.data(STATION_CHANNEL_ROLE).toString();
    if (role == QLatin1String("owner") || role == QLatin1String("admin")) {
        // The icon is a square limited by the smaller side of the cell: with 24 as the scaled
        // limit, a cell of 30 by 20 gives a side of 20.
        const int side = std::min({scaled_px(24), cells.channel_role.width(), cells.channel_role.height()});
        const QRect square(cells.channel_role.center() - QPoint(side / 2, side / 2), QSize(side, side));
        if (role == QLatin1String("owner")) {
            const QPixmap crown = AvatarPictureCache::asset(asset_path(QStringLiteral("icons/channel_owner_crown.png")),
                                                            square.size(), painter->device()->devicePixelRatioF());
            if (!crown.isNull()) {
                painter->drawPixmap(square, crown);
            }
        } else {
            const QPointF c = QRectF(square).center();
            const double s = side;
            QPainterPath shield;
            // Points are fractions of the side, measured from the centre, so the shield scales
            // with the cell. The control point at 0.44 only pulls the lower curve down; the curve
            // itself ends at 0.31, which is about 7.4 pixels below the centre for a side of 24.
            shield.moveTo(c + QPointF(0, -0.42 * s));
            shield.lineTo(c + QPointF(0.36 * s, -0.23 * s));
            shield.lineTo(c + QPointF(0.29 * s, 0.18 * s));
            shield.quadTo(c + QPointF(0, 0.44 * s), c + QPointF(-0.29 * s, 0.18 * s));
            shield.lineTo(c + QPointF(-0.36 * s, -0.23 * s));
            shield.closeSubpath();
            painter->setPen(QPen(QColor(0x1d, 0x4e, 0xd8), std::max(1, scaled_px(1))));
            painter->setBrush(QColor(0x3b, 0x82, 0xf6));
            painter->drawPath(shield);
            painter->setPen(round_pen(QColor(Qt::white), std::max(1, scaled_px(2))));
            painter->setBrush(Qt::NoBrush);
            const QPointF tick[] = {c + QPointF(-0.12 * s, 0), c + QPointF(-0.03 * s, 0.10 * s),
                                    c + QPointF(0.15 * s, -0.12 * s)};
            painter->drawPolyline(tick, 3);
        }
    }

    // Speaker.
    {
        const bool muted = index.data(STATION_TRANSMIT_MUTED_ROLE).toBool();
        const double x = cells.speaker.left();
        const double y = QRectF(cells.speaker).center().y();
        const double w = cells.speaker.width();
        const double h = cells.speaker.height();
        // Mute wins over activity here: a muted station that is talking keeps a grey speaker with
        // a red stroke, although its row tint and ripple still show.
        const QColor colour = talking && !muted ? activity : kIdleGrey;
        // Outline in fractions of the cell: a small box on the left, from 0.04 to 0.23 of the
        // width, that flares into the cone ending at 0.46.
        const QPointF body[] = {{x + 0.04 * w, y - 0.17 * h}, {x + 0.23 * w, y - 0.17 * h},
                                {x + 0.46 * w, y - 0.34 * h}, {x + 0.46 * w, y + 0.34 * h},
                                {x + 0.23 * w, y + 0.17 * h}, {x + 0.04 * w, y + 0.17 * h}};
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawPolygon(body, 6);
        painter->setBrush(Qt::NoBrush);
        const double pen_width = std::max(1, scaled_px(2));
        if (muted) {
            painter->setPen(round_pen(QColor(0xef, 0x44, 0x44), pen_width));
            painter->drawLine(QPointF(x + 0.08 * w, y + 0.34 * h), QPointF(x + 0.92 * w, y - 0.34 * h));
        } else if (talking) {
            // Width and height of each arc's ellipse as fractions of the cell. All start at 0.34
            // of the width, so their right edges land at 0.62, 0.82 and 1.00, each one outside the
            // last.
            static constexpr double ratios[3][2] = {{0.28, 0.42}, {0.48, 0.66}, {0.66, 0.88}};
            for (int n = 0; n < 3; ++n) {
                // The arcs are a third of a cycle apart, so brightness travels across them. At
                // phase 0 their alphas are about 255, 200 and 145, and none drops below 90, which
                // keeps the whole symbol visible.
                const double q = std::fmod(phase_ + n / 3.0, 1.0);
                QColor arc = activity;
                arc.setAlpha(static_cast<int>(90 + 165 * (1.0 - q)));
                painter->setPen(round_pen(arc, pen_width));
                draw_arc(painter, x + 0.34 * w, y, w * ratios[n][0], h * ratios[n][1]);
            }
        } else {
            painter->setPen(round_pen(colour, pen_width));
            draw_arc(painter, x + 0.34 * w, y, w * 0.34, h * 0.5);
            draw_arc(painter, x + 0.34 * w, y, w * 0.6, h * 0.82);
        }
    }

    // Presence badge at the avatar's bottom-right corner, clear of the initials.
    {
        const QRect badge = station_presence_badge_rect(cells.avatar);
        // Only the exact text "busy" gives the amber badge with a bar; any other status, an empty
        // one included, is drawn green.
        const bool busy = index.data(STATION_STATUS_ROLE).toString() == QLatin1String("busy");
        painter->setPen(QPen(QColor(Qt::white), scaled_px(2)));
        painter->setBrush(busy ? QColor(0xf5, 0x9e, 0x0b) : QColor(0x22, 0xc5, 0x5e));
        painter->drawEllipse(badge);
        if (busy) {
            painter->setPen(QPen(QColor(Qt::white), std::max(1, scaled_px(2))));
            const double y = QRectF(badge).center().y();
            // A badge 15 wide has an inset of 4. QRect::right() is the last pixel inside, hence
            // the + 1 below, and the bar comes out 7 long and centred.
            const int inset = std::max(1, badge.width() * 4 / 15);
            painter->drawLine(QPointF(badge.left() + inset, y), QPointF(badge.right() + 1 - inset, y));
        }
    }

    // Callsign, role badge and display name.
    const auto [base, letter] = station_identity_parts(index.data(STATION_CALLSIGN_ROLE));
    painter->setFont(callsign_font_);
    painter->setPen(kText);
    painter->drawText(cells.callsign, Qt::AlignLeft | Qt::AlignVCenter, painted_callsign(row, index));
    // Only L and R get a badge; with any other letter, or none, the badge cell stays unpainted.
    if (letter == QLatin1String("L") || letter == QLatin1String("R")) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0x25, 0x63, 0xeb));
        painter->drawRoundedRect(cells.badge, scaled_px(5), scaled_px(5));
        painter->setFont(badge_font_);
        painter->setPen(QColor(Qt::white));
        painter->drawText(cells.badge, Qt::AlignCenter, QLatin1Char('-') + letter);
    }
    // The name is cut to 35 characters first and then elided to the cell, so the cell's width can
    // shorten it further but never bring back more.
    const QString name = first_characters(index.data(STATION_NAME_ROLE).toString(), 35);
    if (!name.isEmpty() && cells.name.width() > 0) {
        painter->setFont(name_font_);
        painter->setPen(kText);
        painter->drawText(cells.name, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(name, Qt::ElideRight, cells.name.width()));
    }

    const QString code = index.data(STATION_COUNTRY_CODE_ROLE).toString();
    if (!code.isEmpty()) {
        draw_flag(painter, cells.flag, flag_asset(code));
    }
}

// Paints a linked channel from the map held in its data role. It uses the same symbols as a
// station row, but in its own layout, which also depends on whether someone is speaking.
void StationProfileDelegate::paint_linked(QPainter* painter, const QRect& row, const QModelIndex& index) const
{
    const LinkedChannelRecord record(index.data(LINKED_CHANNEL_DATA_ROLE).toMap());
    const bool talking = record.speaker_active();
    // Talking takes precedence, so the window is asked about the queue only for a silent channel
    // and a row never gets both tints.
    const bool queued = !talking && window_._linked_channel_is_queued(record.channel_id());
    const QRect tinted = row.adjusted(0, 1, 0, -1);
    if (talking) {
        painter->fillRect(tinted, QColor(34, 197, 94, 78));
    } else if (queued) {
        painter->fillRect(tinted, QColor(234, 179, 8, 78));
    }
    const LinkedRowRects cells = linked_row_rects(row, talking);
    draw_decoration(painter, cells.avatar, index.data(Qt::DecorationRole));
    if (talking) {
        paint_ripple(painter, cells.avatar, QColor(0x22, 0xc5, 0x5e));
    }

    painter->setFont(callsign_font_);
    painter->setPen(kText);
    painter->drawText(cells.name, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(record.name(), Qt::ElideRight, std::max(0, cells.name.width())));

    const QString detail = linked_row_detail(record.record());
    painter->setFont(badge_font_);
    painter->setPen(talking ? QColor(0x16, 0xa3, 0x4a) : QColor(0x25, 0x63, 0xeb));
    painter->drawText(cells.detail, Qt::AlignRight | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(detail, Qt::ElideRight, cells.detail.width()));

    {
        // Both axes are scaled by the cell's width, so the symbol keeps its shape even in a cell
        // that is not square. Unlike a station's speaker, its arcs are not animated; only the
        // colour changes.
        const double s = cells.speaker.width();
        const double x = cells.speaker.left() + 0.08 * s;
        const double y = QRectF(cells.speaker).center().y();
        const QColor colour = talking ? QColor(0x22, 0xc5, 0x5e) : kIdleGrey;
        const QPointF body[] = {{x, y - 0.16 * s},          {x + 0.18 * s, y - 0.16 * s}, {x + 0.4 * s, y - 0.32 * s},
                                {x + 0.4 * s, y + 0.32 * s}, {x + 0.18 * s, y + 0.16 * s}, {x, y + 0.16 * s}};
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawPolygon(body, 6);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(round_pen(colour, std::max(1, scaled_px(2))));
        draw_arc(painter, x + 0.3 * s, y, 0.36 * s, 0.36 * s);
        draw_arc(painter, x + 0.3 * s, y, 0.62 * s, 0.62 * s);
    }

    // A worldwide scope, in any letter case, takes the globe even if the record also has a country
    // code.
    const QString flag = record.location_scope().compare(QLatin1String("worldwide"), Qt::CaseInsensitive) == 0
                             ? asset_path(QStringLiteral("icons/worldwide.svg"))
                             : flag_asset(record.country_code());
    draw_flag(painter, cells.flag, flag);
    const QString chain = asset_path(QStringLiteral("icons/gateway/chain_icon.svg"));
    const QPixmap chain_picture =
        AvatarPictureCache::asset(chain, cells.chain.size(), painter->device()->devicePixelRatioF());
    if (!chain_picture.isNull()) {
        // The pixmap may hold more pixels than it covers on screen: 40 pixels at a device ratio of
        // 2 occupy 20 units. Centring has to use the logical size, or the icon would be drawn too
        // large and off centre.
        const QSize size = chain_picture.deviceIndependentSize().toSize();
        painter->drawPixmap(QRect(cells.chain.center() - QPoint(size.width() / 2, size.height() / 2), size),
                            chain_picture);
    }
}

// A silent channel shows its counts, for example 3 connected of 10 as "(3/10)". A speaking one
// shows the station in capitals and the display name joined by a dot; an empty part is dropped
// along with its separator, and if both are empty the result is empty.
QString StationProfileDelegate::linked_row_detail(const QVariantMap& linked_channel)
{
    const LinkedChannelRecord record(linked_channel);
    if (!record.speaker_active()) {
        return QStringLiteral("(%1/%2)").arg(record.connected()).arg(record.capacity());
    }
    QStringList parts;
    if (!record.active_station().isEmpty()) {
        parts << record.active_station().toUpper();
    }
    if (!record.active_display_name().isEmpty()) {
        parts << record.active_display_name();
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

// Finds the cell under the pointer by computing the row's rectangles again, and shows a tip only
// where that cell has something to explain. Events other than tool tips go to the base class.
bool StationProfileDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    if (!event || event->type() != QEvent::ToolTip) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const QPoint pos = event->pos();
    QString text;
    QRect cell;
    if (index.data(LINKED_CHANNEL_ROLE).toBool()) {
        // The speaking flag has to be the one paint_linked() uses, since the layout shifts with it
        // and the chain icon would otherwise be looked for in the wrong place.
        const LinkedRowRects cells = linked_row_rects(option.rect, LinkedChannelRecord(
                                                                        index.data(LINKED_CHANNEL_DATA_ROLE).toMap())
                                                                        .speaker_active());
        if (cells.chain.contains(pos)) {
            text = QStringLiteral("Channel Link");
            cell = cells.chain;
        }
    } else {
        const StationRowRects cells = cells_of(option.rect, index);
        const QString role = index.data(STATION_CHANNEL_ROLE).toString();
        const QString country = index.data(STATION_COUNTRY_NAME_ROLE).toString();
        // The role is tested as well as the position, because the cell exists even when no crown
        // or shield is drawn in it.
        if (cells.channel_role.contains(pos) && (role == QLatin1String("owner") || role == QLatin1String("admin"))) {
            text = role == QLatin1String("owner") ? QStringLiteral("Channel Owner") : QStringLiteral("Channel Admin");
            cell = cells.channel_role;
        } else if (cells.flag.contains(pos) && !country.isEmpty()
                   && !index.data(STATION_COUNTRY_CODE_ROLE).toString().isEmpty()) {
            // Country, callsign and name come from the model, so they pass through
            // plain_tool_tip(); the fixed texts above do not need it.
            text = plain_tool_tip(country);
            cell = cells.flag;
        } else {
            // A callsign or name cut to fit its cell shows whole in a tool tip.
            const QString base = station_identity_parts(index.data(STATION_CALLSIGN_ROLE)).first;
            const QString whole_name = index.data(STATION_NAME_ROLE).toString();
            const QString name = first_characters(whole_name, 35);
            // Compares the full width of the text with its cell, in the font it is painted with,
            // so a callsign that fits gets no tip.
            if (cells.callsign.contains(pos) && QFontMetrics(callsign_font_).horizontalAdvance(base) > cells.callsign.width()) {
                text = plain_tool_tip(base);
                cell = cells.callsign;
            } else if (cells.name.contains(pos) && QFontMetrics(name_font_).horizontalAdvance(name) > cells.name.width()) {
                text = plain_tool_tip(whole_name);
                cell = cells.name;
            }
        }
    }
    // Empty text means that no cell matched. Hiding the tip here removes one left over from a
    // neighbouring cell.
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    // Passing the cell rectangle in viewport coordinates makes Qt close the tip once the pointer
    // leaves that cell.
    QToolTip::showText(event->globalPos(), text, view->viewport(), cell);
    return true;
}

// ---- Station hover card ----

StationAvatarHoverPreview::StationAvatarHoverPreview(QAbstractItemView* list) : QObject(list), list_(list), viewport_(list->viewport())
{
    // Without tracking, Qt sends mouse moves only while a button is held, and hovering would never
    // reach pointer_moved().
    list->setMouseTracking(true);
    list->viewport()->setMouseTracking(true);
    // Two filters are needed: the viewport receives the mouse events, while hiding and loss of
    // focus arrive at the list itself.
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
}

// Null until ensure_popup() has run for the first time; after that it may well be a hidden card.
QWidget* StationAvatarHoverPreview::popup() const
{
    return popup_;
}

// Builds the card once and keeps it between hovers, so hide_card() hides it without deleting
// anything. Its size figure of 132 is repeated in pointer_moved(), where the picture is scaled to
// fit this label.
void StationAvatarHoverPreview::ensure_popup()
{
    if (popup_) {
        return;
    }
    QVBoxLayout* layout = nullptr;
    popup_ = make_popup(list_,
                        QStringLiteral("QWidget#StationProfileHoverCard {  background: #ffffff;  border: 1px solid "
                                       "#cbd5e1;  border-radius: 8px;}QWidget#StationProfileHoverCard QLabel {  "
                                       "background: transparent; border: 0; color: #17324f;}"),
                        scaled_px(6), &layout);
    image_ = new QLabel(popup_);
    image_->setAlignment(Qt::AlignCenter);
    image_->setFixedSize(scaled_px(132), scaled_px(132));
    layout->addWidget(image_, 0, Qt::AlignHCenter);
    details_ = new QLabel(popup_);
    // The text is always read as markup, which is why details_html() has to escape the values it
    // inserts.
    details_->setTextFormat(Qt::RichText);
    details_->setTextInteractionFlags(Qt::NoTextInteraction);
    details_->setWordWrap(true);
    details_->setMinimumWidth(scaled_px(210));
    layout->addWidget(details_);
}

void StationAvatarHoverPreview::hide_card()
{
    if (popup_) {
        popup_->hide();
    }
    // No valid row is -1, so the next hover refills the card even on the same row and picks up
    // data that changed meanwhile.
    shown_row_ = -1;
}

// Builds the card's text from the index alone. An empty callsign is replaced by the row's display
// text, and the e-mail block is left out when blank, whereas other blank fields stay as a dash.
QString StationAvatarHoverPreview::details_html(const QModelIndex& index)
{
    QString callsign = index.data(STATION_CALLSIGN_ROLE).toString().toUpper();
    if (callsign.isEmpty()) {
        callsign = index.data(Qt::DisplayRole).toString();
    }
    // Only the label is escaped here. The value goes in as markup, so a caller must pass text that
    // is already escaped or meant as HTML.
    auto block = [](const QString& label, const QString& value_html) {
        return QStringLiteral("<div style=\"margin-bottom:5px\"><span style=\"color:#64748b\">") + label.toHtmlEscaped()
               + QStringLiteral("</span><br><b>") + value_html + QStringLiteral("</b></div>");
    };
    auto escaped = [](const QVariant& value) {
        const QString text = value.toString().trimmed();
        return text.isEmpty() ? QStringLiteral("\u2014") : text.toHtmlEscaped();
    };
    QString html = block(QStringLiteral("Amateur Callsign"),
                         callsign.trimmed().isEmpty() ? QStringLiteral("\u2014") : station_identity_html(callsign));
    html += block(QStringLiteral("Display Name"), escaped(index.data(STATION_NAME_ROLE)));
    html += block(QStringLiteral("City / State"), escaped(index.data(STATION_LOCATION_ROLE)));
    html += block(QStringLiteral("Country"), escaped(index.data(STATION_COUNTRY_NAME_ROLE)));
    if (!index.data(STATION_PUBLIC_EMAIL_ROLE).toString().trimmed().isEmpty()) {
        html += block(QStringLiteral("E-Mail"), escaped(index.data(STATION_PUBLIC_EMAIL_ROLE)));
    }
    return html;
}

// Runs on each mouse move over the viewport. It hides the card unless the pointer is on an avatar
// with a picture, refills it when the row changes, and places it again every time.
void StationAvatarHoverPreview::pointer_moved(const QPoint& pos)
{
    const QModelIndex index = list_->indexAt(pos);
    if (!index.isValid()) {
        hide_card();
        return;
    }
    const QRect avatar = station_avatar_rect(list_->visualRect(index));
    const QVariant decoration = index.data(Qt::DecorationRole);
    const QIcon icon = decoration.typeId() == QMetaType::QIcon ? qvariant_cast<QIcon>(decoration) : QIcon();
    // Picture sources in order of preference: the master picture, the largest size the icon
    // offers, then a pixmap decoration.
    QPixmap master = qvariant_cast<QPixmap>(index.data(STATION_AVATAR_MASTER_ROLE));
    if (!avatar.contains(pos) || (icon.isNull() && master.isNull() && decoration.typeId() != QMetaType::QPixmap)) {
        hide_card();
        return;
    }
    ensure_popup();
    if (index.row() != shown_row_) {
        QPixmap picture = master;
        if (picture.isNull() && !icon.isNull()) {
            const QList<QSize> sizes = icon.availableSizes();
            QSize largest;
            for (const QSize& size : sizes) {
                // An unset QSize is -1 by -1, whose product is 1, so any size of more than one
                // pixel replaces it. With no sizes listed it stays invalid and the fallback below
                // applies.
                if (size.width() * size.height() > largest.width() * largest.height()) {
                    largest = size;
                }
            }
            picture = icon.pixmap(largest.isValid() ? largest : QSize(scaled_px(132), scaled_px(132)), 1.0);
        }
        if (picture.isNull() && decoration.typeId() == QMetaType::QPixmap) {
            picture = qvariant_cast<QPixmap>(decoration);
        }
        if (picture.isNull()) {
            hide_card();
            return;
        }
        const double ratio = std::max(1.0, popup_->devicePixelRatioF());
        // Scales to real pixels and then tags the ratio, so the picture stays sharp: with 132
        // units at a ratio of 1.5 it is fitted into 198 pixels, yet still occupies at most 132 in
        // the label.
        const int side = std::max(1, static_cast<int>(std::nearbyint(scaled_px(132) * ratio)));
        QPixmap scaled = picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        image_->setPixmap(scaled);
        details_->setText(details_html(index));
        // The position computed below depends on the card's size, so the card has to be fitted to
        // its new content first.
        popup_->adjustSize();
        // Recorded only after the card has been filled, so a row whose picture failed is tried
        // again on the next move.
        shown_row_ = index.row();
    }
    QWidget* viewport = list_->viewport();
    const QRect viewport_global(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
    const int avatar_top = viewport->mapToGlobal(avatar.topLeft()).y();
    popup_->move(station_hover_card_position(viewport_global, popup_->size(), avatar_top, available_area(viewport),
                                             scaled_px(10)));
    // The card is moved before it is shown, so it does not flash at its previous place.
    if (popup_->isHidden()) {
        popup_->show();
    }
}

// Only watches and returns false throughout, so the list still handles its own clicks, scrolling
// and focus. A press or a wheel turn hides the card, since the row under the pointer may change
// without a mouse move.
bool StationAvatarHoverPreview::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == viewport_) {
        if (type == QEvent::MouseMove) {
            pointer_moved(static_cast<QMouseEvent*>(event)->position().toPoint());
        } else if (type == QEvent::Leave || type == QEvent::MouseButtonPress || type == QEvent::Wheel) {
            hide_card();
        }
    } else if (watched == list_) {
        if (type == QEvent::Hide || type == QEvent::FocusOut || type == QEvent::Leave) {
            hide_card();
        }
    }
    return false;
}

// ---- Channel artwork preview ----

ChannelAvatarHoverPreview::ChannelAvatarHoverPreview(QTableView* table) : QObject(table), table_(table), viewport_(table->viewport())
{
    // As for the station card, tracking is needed to get moves without a pressed button, and the
    // filters cover both the table and its viewport.
    table->setMouseTracking(true);
    table->viewport()->setMouseTracking(true);
    table->installEventFilter(this);
    table->viewport()->installEventFilter(this);
}

// Built once and then reused. The label gets no size here because pointer_moved() fits it to each
// picture.
void ChannelAvatarHoverPreview::ensure_popup()
{
    if (popup_) {
        return;
    }
    QVBoxLayout* layout = nullptr;
    popup_ = make_popup(table_,
                        QStringLiteral("QWidget{background:#ffffff;border:1px solid #cbd5e1;border-radius:8px;}"),
                        scaled_px(5), &layout);
    image_ = new QLabel(popup_);
    image_->setAlignment(Qt::AlignCenter);
    layout->addWidget(image_, 0, Qt::AlignCenter);
}

void ChannelAvatarHoverPreview::hide_preview()
{
    if (popup_) {
        popup_->hide();
    }
    // An empty key matches no built key, so the next hover fills the preview again.
    shown_key_.clear();
}

// Reacts only to the picture square in column 1. The picture is obtained before the pop-up is
// built, so a table without pictures never creates one.
void ChannelAvatarHoverPreview::pointer_moved(const QPoint& pos)
{
    const QModelIndex index = table_->indexAt(pos);
    if (!index.isValid() || index.column() != 1) {
        hide_preview();
        return;
    }
    const QRect square = channel_picture_rect(table_->visualRect(index));
    if (!square.contains(pos)) {
        hide_preview();
        return;
    }
    const QSize largest(scaled_px(210), scaled_px(160));
    QPixmap picture = qvariant_cast<QPixmap>(index.data(CHANNEL_AVATAR_MASTER_ROLE));
    if (picture.isNull()) {
        const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
        if (!icon.isNull()) {
            picture = icon.pixmap(largest, 1.0);
        }
    }
    if (picture.isNull()) {
        hide_preview();
        return;
    }
    ensure_popup();
    // The pixmap's cache key is part of the comparison, so a picture replaced while the pointer
    // rests on its row is refreshed at the next move, not only on a change of row.
    const QString key = QStringLiteral("%1:%2:%3").arg(index.row()).arg(index.column()).arg(picture.cacheKey());
    if (key != shown_key_) {
        // Fits the picture inside the limits and keeps its proportions: within 210 by 160, a 400
        // by 400 picture becomes 160 by 160, and a small one of 100 by 50 grows to 210 by 105.
        const QPixmap scaled = picture.scaled(largest, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        image_->setPixmap(scaled);
        // The label takes the picture's exact size before adjustSize(), so the frame shrinks or
        // grows with it and the height used for centring below is current.
        image_->setFixedSize(scaled.size());
        popup_->adjustSize();
        shown_key_ = key;
    }
    QWidget* viewport = table_->viewport();
    const QPoint corner = viewport->mapToGlobal(square.topRight());
    const int centre_y = viewport->mapToGlobal(square.center()).y();
    // The + 1 steps off the square's last pixel before the gap is added: a right edge at 139 with
    // a gap of 9 puts the preview at 149. Vertically it is centred on the square.
    popup_->move(corner.x() + 1 + scaled_px(9), centre_y - popup_->height() / 2);
    if (popup_->isHidden()) {
        popup_->show();
    }
}

// Passes each event on by returning false, and hides the preview on the events that may leave it
// beside the wrong row.
bool ChannelAvatarHoverPreview::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == viewport_) {
        if (type == QEvent::MouseMove) {
            pointer_moved(static_cast<QMouseEvent*>(event)->position().toPoint());
        } else if (type == QEvent::Leave || type == QEvent::MouseButtonPress || type == QEvent::Wheel) {
            hide_preview();
        }
    } else if (watched == table_) {
        if (type == QEvent::Hide || type == QEvent::FocusOut || type == QEvent::Leave) {
            hide_preview();
        }
    }
    return false;
}

}  // namespace tarvex
