#pragma once
// Decoding of downloaded profile photos and of the other pictures that come from
// outside (channel artwork, stored photo files), each with a bound on what it may
// spend. The format is told by the bytes' signature and only raster formats are taken:
// nothing from outside reaches a decoder that can reference other files (SVG) or
// decide the format from the content.

#include <QByteArray>
#include <QFlags>
#include <QImage>
#include <QString>
#include <atomic>

namespace tarvex {

// The largest picture side accepted from outside; a header that declares more is
// refused before anything is allocated.
inline constexpr int MAX_PICTURE_SIDE = 4096;
// The most a decoded picture may take: 4096 x 4096 at 4 bytes a pixel. Checked from the
// declared size and pixel format before the decoder allocates; Qt's own allocation
// limit is process-wide (it also guards the photo editor's camera pictures), so it is
// left at its default as a backstop.
inline constexpr qint64 MAX_PICTURE_BYTES = qint64(MAX_PICTURE_SIDE) * MAX_PICTURE_SIDE * 4;
// The most a PNG's compressed extra chunks (texts, colour profile) may inflate to, in all.
inline constexpr qint64 MAX_PNG_EXTRA_INFLATED_BYTES = 4 * 1024 * 1024;
// A JPEG with more scans than this is refused: each scan is a pass over the whole
// picture, and a few hundred tiny ones kept a decoder busy for seconds. Encoders write
// about ten.
inline constexpr int MAX_JPEG_SCANS = 100;

enum class PictureFormat : unsigned {
    Png = 1,
    Jpeg = 2,
    WebP = 4,
    Bmp = 8,
};
Q_DECLARE_FLAGS(PictureFormats, PictureFormat)
Q_DECLARE_OPERATORS_FOR_FLAGS(PictureFormats)

// A channel's square picture is the PNG the editor makes.
inline constexpr PictureFormats CHANNEL_SQUARE_FORMATS = PictureFormat::Png;
// Its full picture is the file chosen in the editor, as read: the formats it offers.
inline constexpr PictureFormats CHANNEL_PICTURE_FORMATS =
    PictureFormats(PictureFormat::Png) | PictureFormat::Jpeg | PictureFormat::WebP;
// A stored photo file: a downloaded photo (PNG) or one the photo editor offers.
inline constexpr PictureFormats PHOTO_FILE_FORMATS = CHANNEL_PICTURE_FORMATS | PictureFormat::Bmp;

// The format the bytes begin as, of those above; empty when none.
PictureFormats picture_format_of(const QByteArray& data);

// The picture of a PNG download, or a null image when it cannot be read or would
// spend more than the bounds above.
QImage decode_profile_photo(const QByteArray& png_data);
// The same for bytes in one of the `accepted` formats. A set `cancelled` stops the
// decode at its next read, giving a null image.
QImage decode_bounded_image(const QByteArray& data, PictureFormats accepted = CHANNEL_PICTURE_FORMATS,
                            const std::atomic<bool>* cancelled = nullptr);
// The same for a photo file (PHOTO_FILE_FORMATS); a missing or unreadable file gives a
// null image.
QImage load_bounded_image(const QString& path);

// `image` in the format a pixmap on this desktop holds it (RGB32 when every pixel is
// opaque, premultiplied ARGB32 otherwise) at `ratio`, made where it is decoded: the UI
// thread then wraps it in a QPixmap (with Qt::NoOpaqueDetection) without converting,
// scanning or copying its pixels.
QImage pixmap_ready_image(QImage image, double ratio = 1.0);
// Whether `image` is in one of those formats.
bool is_pixmap_ready(const QImage& image);

}  // namespace tarvex
