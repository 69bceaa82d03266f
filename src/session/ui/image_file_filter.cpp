/*
 * Builds a file dialog filter from the suffixes whose lower-case form is among the readable
 * formats, keeping their order and spelling: "PNG" is looked up as "png" but listed as "*.PNG".
 */
#include "session/ui/image_file_filter.h"

#include <QImageReader>

namespace tarvex {

QString image_file_filter(const QStringList& suffixes)
{
    return image_file_filter(suffixes, QImageReader::supportedImageFormats());
}

QString image_file_filter(const QStringList& suffixes, const QByteArrayList& readable_formats)
{
    QStringList patterns;
    for (const QString& suffix : suffixes) {
        if (readable_formats.contains(suffix.toLower().toLatin1())) {
            patterns << QStringLiteral("*.") + suffix;
        }
    }
    return QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
}

}  // namespace tarvex
