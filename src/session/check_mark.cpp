#include "session/check_mark.h"

#include <QHash>
#include <QResource>
#include <QtEndian>

namespace tarvex {

namespace {

const QString kRoot = QStringLiteral("/tarvex");
const QString kFileName = QStringLiteral("check-mark.svg");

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

// A binary resource bundle (the layout rcc writes, format version 1, uncompressed)
// holding one file at the top of its tree.
QByteArray single_file_bundle(const QString& name, const QByteArray& payload)
{
    constexpr quint32 kHeaderSize = 20;
    constexpr quint16 kDirectory = 0x02;
    constexpr quint16 kLanguageC = 1;  // QLocale::C with any territory: found for every locale

    QByteArray names;
    put16(names, static_cast<quint16>(name.size()));
    put32(names, qt_hash(name));
    for (const QChar c : name) {
        put16(names, c.unicode());
    }

    QByteArray data;
    put32(data, static_cast<quint32>(payload.size()));
    data += payload;

    // Node 0 is the root folder with node 1, the file, as its only child.
    QByteArray tree;
    put32(tree, 0);
    put16(tree, kDirectory);
    put32(tree, 1);
    put32(tree, 1);
    put32(tree, 0);  // the file's name at the start of the names
    put16(tree, 0);
    put16(tree, 0);  // any territory
    put16(tree, kLanguageC);
    put32(tree, 0);  // the file's data at the start of the data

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

}  // namespace

QString check_mark_url()
{
    return QStringLiteral(":") + kRoot + QLatin1Char('/') + kFileName;
}

QByteArray check_mark_svg()
{
    // Short stroke down to the corner, long stroke up to the right; the stroke is an
    // eighth of the box so the tick reads at 11 px and stays light at 40.
    struct Point {
        double x;
        double y;
    };
    constexpr Point kTick[] = {{3.6, 8.4}, {6.6, 11.4}, {12.4, 4.8}};
    constexpr double kStroke = 2.0;
    QByteArray path = "M";
    for (const Point& p : kTick) {
        path += ' ' + QByteArray::number(p.x) + ' ' + QByteArray::number(p.y);
    }
    return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
                      "<path d=\"")
           + path
           + QByteArray("\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"") + QByteArray::number(kStroke)
           + QByteArray("\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>\n");
}

bool register_check_mark()
{
    // The bundle must outlive every reader: it lives as long as the process.
    static const bool registered = [] {
        static const QByteArray bundle = single_file_bundle(kFileName, check_mark_svg());
        return QResource::registerResource(reinterpret_cast<const uchar*>(bundle.constData()), kRoot);
    }();
    return registered;
}

}  // namespace tarvex
