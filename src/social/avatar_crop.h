#pragma once
// The geometry of the avatar crop frame, shared by the editor's painting and the
// cropped result so that the saved picture is exactly what the frame showed.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>

namespace tarvex {

// The frame's margin inside the crop widget, on the smaller side, in design pixels.
inline constexpr int AVATAR_CROP_MARGIN = 22;

// The crop square of a widget of `widget_size`: side min(W, H) - margin (at least 1),
// its top-left corner at ((W - S) / 2, (H - S) / 2) rounded down.
QRect avatar_crop_square(const QSize& widget_size, int margin);

// Where the picture lands in a square of side `target_side` that stands for the crop
// square of side `frame_side`: the picture covers the frame at zoom 1 and is centred,
// then moved by `offset` (widget pixels, scaled by target_side / frame_side). With
// target_side == frame_side this is the painted rectangle relative to the crop square.
QRectF avatar_crop_picture_rect(const QSize& picture_size, int frame_side, double zoom,
                                const QPoint& offset, double target_side);

// What the frame shows, at size x size pixels: transparent where the picture does not
// reach and, when circular, outside the inscribed circle. Only the part of the picture
// inside the frame is resampled, with area averaging when it shrinks.
QImage crop_avatar_image(const QImage& picture, int frame_side, double zoom, const QPoint& offset,
                         int size, bool circular);

}  // namespace tarvex
