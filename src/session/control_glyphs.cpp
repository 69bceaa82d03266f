#include "session/control_glyphs.h"

#include <QList>
#include <QResource>
#include <QtEndian>
#include <algorithm>

namespace tarvex {

namespace {

const QString kRoot = QStringLiteral("/tarvex");
const QString kCheckMark = QStringLiteral("check-mark.svg");
const QString kArrowDown = QStringLiteral("arrow-down.svg");
const QString kArrowUp = QStringLiteral("arrow-up.svg");

QString url_of(const QString& name)
{
    return QStringLiteral(":") + kRoot + QLatin1Char('/') + name;
}

void put16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToBigEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

struct BundleFile {
    QString name;
    QByteArray payload;
};

// A binary resource bundle (the layout rcc writes, format version 1, uncompressed) with
// the files at the top of its tree. Readers find a name by binary search over the
// children's name hashes, so the children go in hash order.
QByteArray resource_bundle(QList<BundleFile> files)
{
    constexpr quint32 kHeaderSize = 20;
    constexpr quint16 kDirectory = 0x02;
    constexpr quint16 kLanguageC = 1;  // QLocale::C with any territory: found for every locale
    std::sort(files.begin(), files.end(),
              [](const BundleFile& a, const BundleFile& b) { return qt_hash(a.name) < qt_hash(b.name); });

    QByteArray names;
    QByteArray data;
    // Node 0 is the root folder; nodes 1..n are the files.
    QByteArray tree;
    put32(tree, 0);
    put16(tree, kDirectory);
    put32(tree, static_cast<quint32>(files.size()));
    put32(tree, 1);
    for (const BundleFile& file : std::as_const(files)) {
        put32(tree, static_cast<quint32>(names.size()));
        put16(tree, 0);
        put16(tree, 0);  // any territory
        put16(tree, kLanguageC);
        put32(tree, static_cast<quint32>(data.size()));

        put16(names, static_cast<quint16>(file.name.size()));
        put32(names, qt_hash(file.name));
        for (const QChar c : file.name) {
            put16(names, c.unicode());
        }
        put32(data, static_cast<quint32>(file.payload.size()));
        data += file.payload;
    }

    const quint32 tree_offset = kHeaderSize;
    const quint32 data_offset = tree_offset + static_cast<quint32>(tree.size());
    const quint32 names_offset = data_offset + static_cast<quint32>(data.size());
    QByteArray bundle("qres");
    put32(bundle, 1);
    put32(bundle, tree_offset);
    put32(bundle, data_offset);
    put32(bundle, names_offset);
    return bundle + tree + data + names;
}

struct Point {
    double x;
    double y;
};

// One open polyline of round-capped strokes on the 16 x 16 box.
QByteArray stroked_svg(std::initializer_list<Point> points, const char* colour, double width)
{
    QByteArray path = "M";
    for (const Point& p : points) {
        path += ' ' + QByteArray::number(p.x) + ' ' + QByteArray::number(p.y);
    }
    return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
                      "<path d=\"")
           + path + QByteArray("\" fill=\"none\" stroke=\"") + colour + QByteArray("\" stroke-width=\"")
           + QByteArray::number(width)
           + QByteArray("\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>\n");
}

}  // namespace

QString check_mark_url()
{
    return url_of(kCheckMark);
}

QString arrow_down_url()
{
    return url_of(kArrowDown);
}

QString arrow_up_url()
{
    return url_of(kArrowUp);
}

QByteArray check_mark_svg()
{
    // Short stroke down to the corner, long stroke up to the right; the stroke is an
    // eighth of the box so the tick reads at 11 px and stays light at 40.
    return stroked_svg({{3.6, 8.4}, {6.6, 11.4}, {12.4, 4.8}}, "#ffffff", 2.0);
}

QByteArray arrow_svg(bool up)
{
    // A wide open chevron across the middle, pointing down or up; a heavier stroke than
    // the tick's, as arrows are drawn smaller.
    if (up) {
        return stroked_svg({{3.5, 10.5}, {8, 6}, {12.5, 10.5}}, ARROW_COLOUR, 2.6);
    }
    return stroked_svg({{3.5, 5.5}, {8, 10}, {12.5, 5.5}}, ARROW_COLOUR, 2.6);
}

bool register_control_glyphs()
{
    // The bundle must outlive every reader: it lives as long as the process.
    static const bool registered = [] {
        static const QByteArray bundle = resource_bundle({{kCheckMark, check_mark_svg()},
                                                          {kArrowDown, arrow_svg(false)},
                                                          {kArrowUp, arrow_svg(true)}});
        return QResource::registerResource(reinterpret_cast<const uchar*>(bundle.constData()), kRoot);
    }();
    return registered;
}

}  // namespace tarvex
