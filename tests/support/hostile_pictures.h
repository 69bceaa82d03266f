#pragma once
// Pictures a hostile server or channel owner might send, made byte by byte: PNGs whose
// data inflate far past what their header declares, SVGs that draw for seconds or name
// local files, JPEGs of hundreds of scans, and plain pictures far larger than shown.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QSize>
#include <QString>
#include <algorithm>
#include <zlib.h>

namespace tarvex::test {

// One PNG chunk: length, type, body and CRC.
inline QByteArray png_chunk(const char* type, const QByteArray& body)
{
    QByteArray chunk;
    const auto be32 = [&chunk](quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            chunk.append(static_cast<char>((v >> shift) & 0xff));
        }
    };
    be32(static_cast<quint32>(body.size()));
    const QByteArray typed = QByteArray(type, 4) + body;
    chunk += typed;
    be32(static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), typed.size())));
    return chunk;
}

// A zlib stream of `size` bytes made by calling `fill` for each piece (at most 1 MiB),
// compressed as it goes, so hundreds of megabytes never sit in memory.
template <class Fill>
QByteArray zlib_stream(qint64 size, Fill fill)
{
    z_stream stream{};
    deflateInit(&stream, 9);
    QByteArray out;
    QByteArray piece;
    QByteArray room(256 * 1024, '\0');
    qint64 done = 0;
    int flush = Z_NO_FLUSH;
    do {
        const qint64 take = std::min<qint64>(1024 * 1024, size - done);
        piece.resize(take);
        fill(piece, done);
        done += take;
        flush = done >= size ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = reinterpret_cast<Bytef*>(piece.data());
        stream.avail_in = static_cast<uInt>(piece.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(room.data());
            stream.avail_out = static_cast<uInt>(room.size());
            deflate(&stream, flush);
            out.append(room.constData(), room.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return out;
}

inline QByteArray zlib_of_zeros(qint64 size)
{
    return zlib_stream(size, [](QByteArray& piece, qint64) { piece.fill('\0'); });
}

inline QByteArray png_header(int width, int height, int depth = 8, int colour = 6, bool interlaced = false)
{
    QByteArray ihdr;
    for (const int v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            ihdr.append(static_cast<char>((v >> shift) & 0xff));
        }
    }
    ihdr.append(static_cast<char>(depth)).append(static_cast<char>(colour)).append('\0').append('\0').append(interlaced ? '\1' : '\0');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr);
}

// A PNG declaring width x height RGBA pixels of `depth` bits whose image data inflate
// to `inflated` zero bytes: the rows' worth is a transparent picture, more is a bomb
// (16 x 16 declared, 200 MB inflated: a 204 KB file).
inline QByteArray png_inflating_to(int width, int height, qint64 inflated, int depth = 8, bool interlaced = false)
{
    return png_header(width, height, depth, 6, interlaced) + png_chunk("IDAT", zlib_of_zeros(inflated)) + png_chunk("IEND", {});
}

// The bytes of the declared rows of an RGBA PNG of 8 bits.
inline qint64 png_rows_bytes(int width, int height, int depth = 8)
{
    return qint64(height) * (1 + qint64(width) * 4 * depth / 8);
}

// A 4 x 4 PNG with a zTXt chunk whose text inflates to `text_inflated` bytes.
inline QByteArray png_with_compressed_text(qint64 text_inflated)
{
    const QByteArray text = QByteArray("Comment", 7) + QByteArray(1, '\0') + QByteArray(1, '\0')
                            + zlib_of_zeros(text_inflated);
    return png_header(4, 4) + png_chunk("zTXt", text) + png_chunk("IDAT", zlib_of_zeros(png_rows_bytes(4, 4)))
           + png_chunk("IEND", {});
}

// A plain, opaque PNG of one colour, made row by row: 4096 x 4096 is 64 MB of pixels
// but a file of tens of kilobytes.
inline QByteArray png_of_colour(int width, int height, const QColor& colour)
{
    const qint64 row = 1 + qint64(width) * 4;
    const char rgba[4] = {static_cast<char>(colour.red()), static_cast<char>(colour.green()),
                          static_cast<char>(colour.blue()), static_cast<char>(255)};
    const QByteArray rows = zlib_stream(row * height, [row, &rgba](QByteArray& piece, qint64 from) {
        for (qsizetype i = 0; i < piece.size(); ++i) {
            const qint64 at = (from + i) % row;
            piece[i] = at == 0 ? '\0' : rgba[(at - 1) % 4];
        }
    });
    return png_header(width, height) + png_chunk("IDAT", rows) + png_chunk("IEND", {});
}

// A 4096 x 4096 SVG of `count` large translucent circles (each a pass over much of it).
inline QByteArray svg_of_circles(int count)
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4096\" height=\"4096\">";
    for (int i = 0; i < count; ++i) {
        svg += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"1500\" fill=\"#%3\" fill-opacity=\"0.3\"/>")
                   .arg(i * 37 % 4096)
                   .arg(i * 91 % 4096)
                   .arg(i * 2654435761U % 0xffffff, 6, 16, QLatin1Char('0'))
                   .toLatin1();
    }
    return svg + "</svg>";
}

// An SVG that draws the file at `path` over the whole of it.
inline QByteArray svg_linking(const QString& path)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "width=\"64\" height=\"64\"><image x=\"0\" y=\"0\" width=\"64\" height=\"64\" "
                          "xlink:href=\"%1\"/></svg>")
        .arg(path.toHtmlEscaped())
        .toUtf8();
}

inline QByteArray picture_bytes(const QImage& image, const char* format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// A progressive JPEG of one colour with its last scan repeated `extra` times: each
// repeat is one more pass over the whole picture for the decoder.
inline QByteArray jpeg_with_extra_scans(const QSize& size, const QColor& colour, int extra)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes = picture_bytes(image, "jpeg", true);
    const qsizetype last_scan = bytes.lastIndexOf(QByteArray("\xff\xda", 2));
    const qsizetype end = bytes.lastIndexOf(QByteArray("\xff\xd9", 2));
    if (last_scan < 0 || end < last_scan) {
        return bytes;
    }
    const QByteArray scan = bytes.mid(last_scan, end - last_scan);
    return bytes.left(end) + scan.repeated(extra) + bytes.mid(end);
}

}  // namespace tarvex::test
