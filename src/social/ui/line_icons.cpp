/*
 * Turns a kind, a colour text and a size into a QIcon: a hash is asked first, then the kind's SVG
 * asset, and last a transparent pixmap is painted. Either result goes into the hash, so the file
 * check and the painting run once per key until the hash is emptied. The hash has no lock and
 * QPixmap belongs to the GUI thread, so callers stay on that thread.
 */
#include "social/ui/line_icons.h"

#include "session/ui/brand.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <algorithm>

namespace tarvex {

namespace {

QHash<QString, QIcon>& icon_cache()
{
    static QHash<QString, QIcon> icons;
    return icons;
}

// True while the clearing routine is queued for the running application object; without it each
// cache miss would queue the routine again.
bool cache_release_registered = false;

// Pictures must not outlive the application object that made them.
void release_icon_cache()
{
    icon_cache().clear();
    // Qt runs a post routine once per registration, so a later application object needs its own.
    cache_release_registered = false;
}

QString profile_icon_file(const QString& kind)
{
    static const QHash<QString, QString> files = {
        {QStringLiteral("status"), QStringLiteral("status-available.svg")},
        {QStringLiteral("busy"), QStringLiteral("status-busy.svg")},
        {QStringLiteral("users"), QStringLiteral("busy-mode.svg")},
        {QStringLiteral("logout"), QStringLiteral("logout.svg")},
    };
    const QString file = files.value(kind);
    // Without the empty test an unknown kind would give the folder's own path, which
    // QFileInfo::exists accepts.
    return file.isEmpty() ? QString() : asset_path(QStringLiteral("icons/profile/") + file);
}

// The disc of the status kinds, filled in the colour.
void paint_disc(QPainter& painter, const QPointF& centre, double w, double h, const QColor& colour)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(centre, 0.3 * w, 0.3 * h);
    painter.setBrush(Qt::NoBrush);
}

}  // namespace

void paint_line_icon(QPainter& painter, const QRectF& rect, const QString& kind, const QString& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A 24 pixel rect leaves 2.88 on each side, a box of 18.24, and a pen 1.8 wide; the 1.25
    // minimum takes over below about 16.7 pixels.
    const QRectF box = rect.adjusted(rect.width() * 0.12, rect.height() * 0.12, -rect.width() * 0.12,
                                     -rect.height() * 0.12);
    const double cx = box.center().x();
    const double cy = box.center().y();
    const double w = box.width();
    const double h = box.height();
    const double pen_width = std::max(1.25, rect.width() * 0.075);
    const QColor ink(colour);
    QPen pen(ink, pen_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    if (kind == QLatin1String("status") || kind == QLatin1String("busy")) {
        paint_disc(painter, QPointF(cx, cy), w, h, ink);
        QPen white(QColor(QStringLiteral("#ffffff")));
        white.setWidthF(pen_width);
        painter.setPen(white);
        if (kind == QLatin1String("status")) {
            const QPointF tick[] = {{cx - 0.12 * w, cy}, {cx - 0.02 * w, cy + 0.12 * h}, {cx + 0.18 * w, cy - 0.14 * h}};
            painter.drawPolyline(tick, 3);
        } else {
            painter.drawLine(QPointF(cx - 0.14 * w, cy), QPointF(cx + 0.14 * w, cy));
        }
    } else if (kind == QLatin1String("users")) {
        painter.drawEllipse(QRectF(cx - 0.1 * w, box.top(), 0.2 * w, 0.2 * w));
        // Angles are sixteenths of a degree from three o'clock, so 180 * 16 draws the upper half.
        painter.drawArc(QRectF(cx - 0.3 * w, cy - 0.02 * h, 0.6 * w, 0.55 * h), 0, 180 * 16);
    } else if (kind == QLatin1String("logout")) {
        painter.drawLine(box.topLeft(), box.bottomLeft());
        painter.drawLine(box.topLeft(), QPointF(cx, box.top()));
        painter.drawLine(box.bottomLeft(), QPointF(cx, box.bottom()));
        painter.drawLine(QPointF(cx - 0.08 * w, cy), QPointF(box.right(), cy));
        const QPointF head[] = {
            {box.right() - 0.18 * w, cy - 0.16 * h}, {box.right(), cy}, {box.right() - 0.18 * w, cy + 0.16 * h}};
        painter.drawPolyline(head, 3);
    }
    painter.restore();
}

QIcon line_icon(const QString& kind, const QString& colour, int size)
{
    QHash<QString, QIcon>& cache = icon_cache();
    // The line breaks keep the parts apart: "#315b8" at 624 and "#315b86" at 24 would otherwise
    // share a key.
    const QString key = kind + QLatin1Char('\n') + colour + QLatin1Char('\n') + QString::number(size);
    const auto found = cache.constFind(key);
    if (found != cache.constEnd()) {
        return *found;
    }
    QIcon icon;
    const QString file = profile_icon_file(kind);
    if (!file.isEmpty() && QFileInfo::exists(file)) {
        // The file brings its own colours; colour and size only tell the cache entries apart.
        icon = QIcon(file);
    } else {
        // A pixmap without pixels cannot be painted on, so sizes of zero or less become 1.
        const int side = std::max(1, size);
        QPixmap picture(side, side);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        paint_line_icon(painter, QRectF(0, 0, side, side), kind, colour);
        painter.end();
        icon = QIcon(picture);
    }
    if (!cache_release_registered && QCoreApplication::instance()) {
        qAddPostRoutine(release_icon_cache);
        cache_release_registered = true;
    }
    cache.insert(key, icon);
    return icon;
}

}  // namespace tarvex
