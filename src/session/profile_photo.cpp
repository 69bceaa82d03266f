#include "session/profile_photo.h"

#include <QBuffer>
#include <QImageReader>

namespace tarvex {

namespace {
QImage read_bounded(QImageReader& reader)
{
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.width() > MAX_PICTURE_SIDE || declared.height() > MAX_PICTURE_SIDE) {
        return QImage();
    }
    QImage image;
    if (!reader.read(&image)) {
        return QImage();
    }
    return image;
}

QImage decode_from(const QByteArray& data, const char* format)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return QImage();
    }
    QImageReader reader(&buffer, format);
    if (format) {
        reader.setDecideFormatFromContent(false);
    }
    return read_bounded(reader);
}
}  // namespace

QImage decode_profile_photo(const QByteArray& png_data)
{
    return decode_from(png_data, "png");
}

QImage decode_bounded_image(const QByteArray& data)
{
    if (data.isEmpty()) {
        return QImage();
    }
    return decode_from(data, nullptr);
}

QImage pixmap_ready_image(QImage image, double ratio)
{
    if (image.isNull()) {
        return image;
    }
    if (image.hasAlphaChannel()) {
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
        bool opaque = true;
        for (int y = 0; y < image.height() && opaque; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(line[x]) != 255) {
                    opaque = false;
                    break;
                }
            }
        }
        if (opaque) {
            image.reinterpretAsFormat(QImage::Format_RGB32);  // the same pixels
        }
    } else {
        image.convertTo(QImage::Format_RGB32);
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

bool is_pixmap_ready(const QImage& image)
{
    return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied;
}

QImage load_bounded_image(const QString& path)
{
    if (path.isEmpty()) {
        return QImage();
    }
    QImageReader reader(path);
    return read_bounded(reader);
}

}  // namespace tarvex
