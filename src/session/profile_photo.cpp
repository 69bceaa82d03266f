#include "session/profile_photo.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>
#include <zlib.h>

namespace tarvex {

namespace {
// A stored photo is a downloaded one or one the photo editor wrote; a file far larger
// than either is no photo of ours.
constexpr qint64 kMaxPhotoFileBytes = 16 * 1024 * 1024;

const uchar kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool begins_with(const QByteArray& data, const char* bytes, qsizetype size, qsizetype at = 0)
{
    return data.size() >= at + size && std::memcmp(data.constData() + at, bytes, static_cast<size_t>(size)) == 0;
}

quint32 big_endian_32(const uchar* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

bool is_cancelled(const std::atomic<bool>* cancelled)
{
    return cancelled && cancelled->load(std::memory_order_relaxed);
}

// Inflates a zlib stream fed in pieces, keeping nothing but the count: a bomb is told
// by what it gives, stopped as soon as that passes the limit.
class InflateCounter {
public:
    InflateCounter(qint64 limit, const std::atomic<bool>* cancelled)
        : limit_(limit), cancelled_(cancelled), out_(64 * 1024)
    {
        open_ = inflateInit(&stream_) == Z_OK;
    }
    ~InflateCounter()
    {
        if (open_) {
            inflateEnd(&stream_);
        }
    }
    InflateCounter(const InflateCounter&) = delete;
    InflateCounter& operator=(const InflateCounter&) = delete;

    // False once the stream gave more than the limit (or the decode was cancelled). A
    // stream that ends or breaks is counted no further: the decoder stops there too.
    bool feed(const uchar* data, qsizetype size)
    {
        if (!open_) {
            return false;
        }
        if (ended_) {
            return true;
        }
        stream_.next_in = const_cast<Bytef*>(data);
        stream_.avail_in = static_cast<uInt>(size);
        for (;;) {
            if (is_cancelled(cancelled_)) {
                return false;
            }
            stream_.next_out = out_.data();
            stream_.avail_out = static_cast<uInt>(out_.size());
            const int result = inflate(&stream_, Z_NO_FLUSH);
            total_ += static_cast<qint64>(out_.size() - stream_.avail_out);
            if (total_ > limit_) {
                return false;
            }
            if (result == Z_STREAM_END || (result != Z_OK && result != Z_BUF_ERROR)) {
                ended_ = true;
                return true;
            }
            if (stream_.avail_in == 0 && stream_.avail_out != 0) {
                return true;  // wants more input
            }
            if (result == Z_BUF_ERROR) {
                return true;
            }
        }
    }
    qint64 total() const { return total_; }

private:
    z_stream stream_{};
    bool open_ = false;
    bool ended_ = false;
    qint64 total_ = 0;
    const qint64 limit_;
    const std::atomic<bool>* cancelled_;
    std::vector<uchar> out_;
};

// The bytes of filtered rows a PNG of this header inflates to; -1 for a header libpng
// would refuse.
qint64 png_row_bytes(quint32 width, quint32 height, int depth, int colour, bool interlaced)
{
    int channels = 0;
    bool depth_ok = false;
    switch (colour) {
    case 0:
        channels = 1;
        depth_ok = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        break;
    case 2:
        channels = 3;
        depth_ok = depth == 8 || depth == 16;
        break;
    case 3:
        channels = 1;
        depth_ok = depth == 1 || depth == 2 || depth == 4 || depth == 8;
        break;
    case 4:
        channels = 2;
        depth_ok = depth == 8 || depth == 16;
        break;
    case 6:
        channels = 4;
        depth_ok = depth == 8 || depth == 16;
        break;
    default:
        break;
    }
    if (!depth_ok) {
        return -1;
    }
    const qint64 bits = qint64(channels) * depth;
    const auto rows = [bits](qint64 w, qint64 h) { return w > 0 && h > 0 ? h * (1 + (w * bits + 7) / 8) : 0; };
    if (!interlaced) {
        return rows(width, height);
    }
    // Adam7: the seven passes' origins and steps.
    static constexpr int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    qint64 total = 0;
    for (const auto& pass : kPasses) {
        const qint64 w = width > quint32(pass[0]) ? (width - pass[0] + pass[2] - 1) / pass[2] : 0;
        const qint64 h = height > quint32(pass[1]) ? (height - pass[1] + pass[3] - 1) / pass[3] : 0;
        total += rows(w, h);
    }
    return total;
}

// Where the compressed part of a zTXt, iTXt or iCCP chunk begins; -1 when the chunk
// holds nothing compressed.
qsizetype compressed_text_start(const QByteArray& type, const uchar* body, qsizetype size)
{
    const auto after_zero = [body, size](qsizetype from) -> qsizetype {
        const void* zero = from < size ? std::memchr(body + from, 0, static_cast<size_t>(size - from)) : nullptr;
        return zero ? static_cast<const uchar*>(zero) - body + 1 : -1;
    };
    qsizetype at = after_zero(0);  // the keyword or profile name
    if (at < 0) {
        return -1;
    }
    if (type != "iTXt") {
        return at + 1 <= size ? at + 1 : -1;  // past the method byte
    }
    if (at + 2 > size || body[at] != 1) {
        return -1;  // an uncompressed text
    }
    at = after_zero(at + 2);  // the language tag
    return at < 0 ? -1 : after_zero(at);  // the translated keyword
}

// Whether a PNG stays within the bounds before the decoder sees it: its header declares
// a picture libpng reads, its image data inflate to no more than those rows need, and
// its compressed texts and colour profile to MAX_PNG_EXTRA_INFLATED_BYTES in all. A
// 204 KB file that declared 16 x 16 pixels and inflated to 200 MB kept libpng busy for
// seconds; here it stops after the first few kilobytes past the rows.
bool png_within_bounds(const QByteArray& data, const std::atomic<bool>* cancelled)
{
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype size = data.size();
    qsizetype at = sizeof(kPngSignature);
    std::unique_ptr<InflateCounter> rows;
    qint64 extra_left = MAX_PNG_EXTRA_INFLATED_BYTES;
    bool header = false;
    while (at + 12 <= size) {
        const quint32 length = big_endian_32(bytes + at);
        if (length > 0x7fffffffU || qint64(length) > size - at - 12) {
            return false;
        }
        const QByteArray type(data.constData() + at + 4, 4);
        const uchar* body = bytes + at + 8;
        if (!header) {
            if (type != "IHDR" || length != 13) {
                return false;
            }
            const quint32 width = big_endian_32(body);
            const quint32 height = big_endian_32(body + 4);
            if (width == 0 || height == 0 || width > quint32(MAX_PICTURE_SIDE) || height > quint32(MAX_PICTURE_SIDE)) {
                return false;
            }
            const qint64 needed = png_row_bytes(width, height, body[8], body[9], body[12] == 1);
            if (needed < 0 || body[10] != 0 || body[11] != 0 || body[12] > 1) {
                return false;
            }
            // A little over the rows: a sloppy encoder's spare bytes, which libpng skips.
            rows = std::make_unique<InflateCounter>(needed + needed / 64 + 1024, cancelled);
            header = true;
        } else if (type == "IDAT") {
            if (!rows->feed(body, length)) {
                return false;
            }
        } else if (type == "zTXt" || type == "iTXt" || type == "iCCP") {
            const qsizetype start = compressed_text_start(type, body, length);
            if (start >= 0) {
                InflateCounter text(extra_left, cancelled);
                if (!text.feed(body + start, length - start)) {
                    return false;
                }
                extra_left -= text.total();
            }
        } else if (type == "IEND") {
            break;
        }
        at += 12 + qsizetype(length);
    }
    return header;
}

bool is_jpeg_frame(uchar marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Whether a JPEG stays within the bounds before the decoder sees it: one frame of a
// declared size within MAX_PICTURE_SIDE, at most MAX_JPEG_SCANS scans, and, when the
// decoder must keep every coefficient (progressive or several scans), a store of them
// within MAX_PICTURE_BYTES.
bool jpeg_within_bounds(const QByteArray& data)
{
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype n = data.size();
    qsizetype at = 2;  // past SOI
    int scans = 0;
    bool frame = false;
    bool progressive = false;
    qint64 coefficient_bytes = 0;
    while (at < n) {
        if (p[at] != 0xFF) {
            // Stray bytes before a marker, which the decoder skips too.
            const void* marker = std::memchr(p + at, 0xFF, static_cast<size_t>(n - at));
            if (!marker) {
                break;
            }
            at = static_cast<const uchar*>(marker) - p;
        }
        while (at < n && p[at] == 0xFF) {
            ++at;  // fill bytes
        }
        if (at >= n) {
            break;
        }
        const uchar marker = p[at++];
        if (marker == 0xD9) {
            break;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            continue;
        }
        if (at + 2 > n) {
            return false;
        }
        const int length = (p[at] << 8) | p[at + 1];
        if (length < 2 || at + length > n) {
            return false;
        }
        const uchar* body = p + at + 2;
        const int body_size = length - 2;
        if (is_jpeg_frame(marker)) {
            if (frame || body_size < 6) {
                return false;
            }
            const int height = (body[1] << 8) | body[2];
            const int width = (body[3] << 8) | body[4];
            const int components = body[5];
            if (width == 0 || height == 0 || width > MAX_PICTURE_SIDE || height > MAX_PICTURE_SIDE
                || components < 1 || components > 4 || body_size < 6 + 3 * components) {
                return false;
            }
            int h_max = 1;
            int v_max = 1;
            for (int c = 0; c < components; ++c) {
                const int h = body[7 + 3 * c] >> 4;
                const int v = body[7 + 3 * c] & 0x0f;
                if (h < 1 || h > 4 || v < 1 || v > 4) {
                    return false;
                }
                h_max = std::max(h_max, h);
                v_max = std::max(v_max, v);
            }
            for (int c = 0; c < components; ++c) {
                const int h = body[7 + 3 * c] >> 4;
                const int v = body[7 + 3 * c] & 0x0f;
                // Blocks of the component, padded to whole MCUs as the decoder keeps them.
                const qint64 across = (qint64(width) * h + 8 * h_max - 1) / (8 * h_max);
                const qint64 down = (qint64(height) * v + 8 * v_max - 1) / (8 * v_max);
                coefficient_bytes += ((across + h - 1) / h * h) * ((down + v - 1) / v * v) * 64 * 2;
            }
            progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            frame = true;
        }
        at += length;
        if (marker == 0xDA) {
            if (!frame || ++scans > MAX_JPEG_SCANS) {
                return false;
            }
            // The entropy-coded data runs to the next marker that is neither a stuffed
            // zero nor a restart.
            for (;;) {
                const void* found = at < n ? std::memchr(p + at, 0xFF, static_cast<size_t>(n - at)) : nullptr;
                if (!found) {
                    at = n;
                    break;
                }
                at = static_cast<const uchar*>(found) - p;
                if (at + 1 >= n) {
                    at = n;
                    break;
                }
                const uchar next = p[at + 1];
                if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) {
                    break;
                }
                at += 2;
            }
        }
    }
    if (!frame) {
        return false;
    }
    return !(progressive || scans > 1) || coefficient_bytes <= MAX_PICTURE_BYTES;
}

// A buffer whose reads fail once the decode is cancelled: every decoder here reads its
// input in pieces and gives up at a failed read.
class CancellableBuffer final : public QBuffer {
public:
    CancellableBuffer(const QByteArray& data, const std::atomic<bool>* cancelled) : cancelled_(cancelled)
    {
        setData(data);
    }

protected:
    qint64 readData(char* out, qint64 size) override
    {
        return is_cancelled(cancelled_) ? -1 : QBuffer::readData(out, size);
    }

private:
    const std::atomic<bool>* cancelled_;
};

const char* qt_format_of(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Png:
        return "png";
    case PictureFormat::Jpeg:
        return "jpeg";
    case PictureFormat::WebP:
        return "webp";
    case PictureFormat::Bmp:
        return "bmp";
    }
    return nullptr;
}
}  // namespace

PictureFormats picture_format_of(const QByteArray& data)
{
    if (begins_with(data, reinterpret_cast<const char*>(kPngSignature), sizeof(kPngSignature))) {
        return PictureFormat::Png;
    }
    if (begins_with(data, "\xff\xd8\xff", 3)) {
        return PictureFormat::Jpeg;
    }
    if (begins_with(data, "RIFF", 4) && begins_with(data, "WEBP", 4, 8)) {
        return PictureFormat::WebP;
    }
    if (begins_with(data, "BM", 2)) {
        return PictureFormat::Bmp;
    }
    return {};
}

QImage decode_bounded_image(const QByteArray& data, PictureFormats accepted, const std::atomic<bool>* cancelled)
{
    const PictureFormats found = picture_format_of(data);
    if (!found || !(accepted & found)) {
        return QImage();
    }
    const auto format = static_cast<PictureFormat>(found.toInt());
    if (format == PictureFormat::Png && !png_within_bounds(data, cancelled)) {
        return QImage();
    }
    if (format == PictureFormat::Jpeg && !jpeg_within_bounds(data)) {
        return QImage();
    }
    CancellableBuffer buffer(data, cancelled);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return QImage();
    }
    // The format named and nothing else: no plugin is asked what the bytes might be.
    QImageReader reader(&buffer, qt_format_of(format));
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty() || declared.width() > MAX_PICTURE_SIDE
        || declared.height() > MAX_PICTURE_SIDE) {
        return QImage();
    }
    // What the decoder will allocate, from the pixel format its header declares (a
    // 16-bit PNG takes 8 bytes a pixel), at least what the pixmap will take.
    const int bits = std::max(32, int(QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel()));
    if (qint64(declared.width()) * declared.height() * bits / 8 > MAX_PICTURE_BYTES) {
        return QImage();
    }
    QImage image;
    if (!reader.read(&image) || is_cancelled(cancelled)) {
        return QImage();
    }
    return image;
}

QImage decode_profile_photo(const QByteArray& png_data)
{
    return decode_bounded_image(png_data, PictureFormat::Png);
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPhotoFileBytes) {
        return QImage();
    }
    return decode_bounded_image(file.read(kMaxPhotoFileBytes), PHOTO_FILE_FORMATS);
}

}  // namespace tarvex
