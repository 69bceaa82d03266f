#pragma once
// PNG bytes of a picture, for tests that feed photos and artwork.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace tarvex::test {

inline QByteArray png_bytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One colour all over.
inline QByteArray png_bytes(const QSize& size, const QColor& colour, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(size, format);
    image.fill(colour);
    return png_bytes(image);
}

}  // namespace tarvex::test
