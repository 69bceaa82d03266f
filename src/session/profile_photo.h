#pragma once
// Decoding of downloaded profile photos and of the other pictures that come from
// outside (channel artwork, stored photo files), each with a bound on its size.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tarvex {

// The largest picture side accepted from outside; a header that declares more is
// refused before anything is allocated.
inline constexpr int MAX_PICTURE_SIDE = 4096;

// The picture of a PNG download, or a null image when it cannot be read or its header
// declares a side over MAX_PICTURE_SIDE.
QImage decode_profile_photo(const QByteArray& png_data);
// The same for bytes of any image format Qt reads (channel artwork).
QImage decode_bounded_image(const QByteArray& data);
// The same for a file; a missing or unreadable file gives a null image.
QImage load_bounded_image(const QString& path);

// `image` in the format a pixmap on this desktop holds it (RGB32 when every pixel is
// opaque, premultiplied ARGB32 otherwise) at `ratio`, made where it is decoded: the UI
// thread then wraps it in a QPixmap (with Qt::NoOpaqueDetection) without converting,
// scanning or copying its pixels.
QImage pixmap_ready_image(QImage image, double ratio = 1.0);
// Whether `image` is in one of those formats.
bool is_pixmap_ready(const QImage& image);

}  // namespace tarvex
