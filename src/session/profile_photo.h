#pragma once
// Decoding of downloaded profile photos.

#include <QByteArray>
#include <QImage>

namespace tarvex {

// The picture of a PNG download, or a null image when it cannot be read. Qt's image
// allocation limit stays in force, so a small file that declares a huge picture is
// refused instead of being allocated.
QImage decode_profile_photo(const QByteArray& png_data);

}  // namespace tarvex
