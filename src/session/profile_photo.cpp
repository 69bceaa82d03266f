#include "session/profile_photo.h"

#include <QBuffer>
#include <QImageReader>

namespace tarvex {

QImage decode_profile_photo(const QByteArray& png_data)
{
    QBuffer buffer;
    buffer.setData(png_data);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return QImage();
    }
    QImageReader reader(&buffer, "png");
    reader.setDecideFormatFromContent(false);
    QImage image;
    if (!reader.read(&image)) {
        return QImage();
    }
    return image;
}

}  // namespace tarvex
