/*
 * Works out where a picture lies behind a square crop frame and renders the framed part as a
 * square image. The placement is computed in one function for any target side, so painting at
 * frame size and cropping at output size follow the same geometry. The crop then maps the visible
 * part back to source pixels, scales only that piece and paints it. Nothing is kept between calls.
 */
#include "social/avatar_crop.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tarvex {

QRect avatar_crop_square(const QSize& widget_size, int margin)
{
    const int w = std::max(0, widget_size.width());
    const int h = std::max(0, widget_size.height());
    // A 300 x 200 widget with margin 22 gives side 178 at (61, 11).
    const int side = std::max(1, std::min(w, h) - margin);
    // Both differences are at least 0 once the side fits; floor division otherwise.
    const auto floor_half = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
    // Plain integer division rounds towards zero: for a widget of width 0 and side 1, -1 / 2 would
    // give 0 where the floor is -1.
    return QRect(floor_half(w - side), floor_half(h - side), side, side);
}

QRectF avatar_crop_picture_rect(const QSize& picture_size, int frame_side, double zoom,
                                const QPoint& offset, double target_side)
{
    if (picture_size.isEmpty() || frame_side <= 0 || target_side <= 0) {
        return {};
    }
    const double side = frame_side;
    // The larger ratio makes the picture cover the frame: 400 x 200 in a frame of 100 takes 0.5,
    // not 0.25, and is drawn 200 x 100. For a target side of 50 that becomes 100 x 50 at x = -25.
    const double base = std::max(side / picture_size.width(), side / picture_size.height());
    const double factor = target_side / side;
    // A zoom below 1 counts as 1, otherwise the picture would no longer cover the frame.
    const double scale = base * std::max(1.0, zoom) * factor;
    const double width = picture_size.width() * scale;
    const double height = picture_size.height() * scale;
    return QRectF((target_side - width) / 2.0 + offset.x() * factor,
                  (target_side - height) / 2.0 + offset.y() * factor, width, height);
}

QImage crop_avatar_image(const QImage& picture, int frame_side, double zoom, const QPoint& offset,
                         int size, bool circular)
{
    if (picture.isNull() || size <= 0) {
        return {};
    }
    QImage result(size, size, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    const QRectF drawn = avatar_crop_picture_rect(picture.size(), frame_side, zoom, offset, size);
    const QRectF visible = drawn.intersected(QRectF(0, 0, size, size));
    // A picture moved wholly out of the frame gives a transparent square of the asked size; only a
    // null picture or a bad size gives a null image.
    if (drawn.isEmpty() || visible.isEmpty()) {
        return result;
    }
    // The source pixels behind the visible part, widened to whole pixels.
    const double scale = drawn.width() / picture.width();
    const QRectF source((visible.x() - drawn.x()) / scale, (visible.y() - drawn.y()) / scale,
                        visible.width() / scale, visible.height() / scale);
    // Rounding outwards can reach past the picture's edge, hence the second intersection.
    const QRect source_px = source.toAlignedRect().intersected(picture.rect());
    if (source_px.isEmpty()) {
        return result;
    }
    // Placed from the whole-pixel source, so the widening does not shift the picture; what
    // overhangs the result is cut off by the painter.
    const QRectF target(drawn.x() + source_px.x() * scale, drawn.y() + source_px.y() * scale,
                        source_px.width() * scale, source_px.height() * scale);
    const QSize target_px(std::max(1, int(std::lround(target.width()))),
                          std::max(1, int(std::lround(target.height()))));
    const QImage part = picture.copy(source_px).scaled(target_px, Qt::IgnoreAspectRatio,
                                                       Qt::SmoothTransformation);

    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (circular) {
        QPainterPath circle;
        circle.addEllipse(QRectF(0, 0, size, size));
        painter.setClipPath(circle);
    }
    painter.drawImage(target, part);
    // Ends painting before the image is returned, as a painter should not be active on an image
    // that is handed on.
    painter.end();
    return result;
}

}  // namespace tarvex
