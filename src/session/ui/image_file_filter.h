#pragma once
// The "Images (...)" filter of the picture file dialogs. A pattern is listed only when
// this Qt can read its format, so the dialog never offers a file that cannot open
// (WebP needs the Qt image formats plugins).

#include <QByteArrayList>
#include <QString>
#include <QStringList>

namespace tarvex {

// The suffixes of the profile photo dialog, in the order shown.
inline const QStringList PROFILE_PHOTO_IMAGE_SUFFIXES = {
    QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
    QStringLiteral("bmp"), QStringLiteral("webp")};

// "Images (*.png *.jpg ...)" of the suffixes QImageReader reads here.
QString image_file_filter(const QStringList& suffixes = PROFILE_PHOTO_IMAGE_SUFFIXES);
// The same against a given list of readable formats (lower case, as Qt names them).
QString image_file_filter(const QStringList& suffixes, const QByteArrayList& readable_formats);

}  // namespace tarvex
